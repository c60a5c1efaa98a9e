// The canvas paint pass on a real GL widget under Xvfb, checked by reading
// pixels back: live mode, the switch to GL points above 100 primitives, the
// corner markers, and the layout of the name labels.
#include "tests/editor/CanvasFixture.h"
#include "tests/support/TestMain.h"

#include "editor/LabelGraphic.h"
#include "editor/OutlineOverdraw.h"

#include "app/UiColors.h"
#include "model/AreaSource.h"
#include "model/Parameter.h"
#include "model/VectorMask.h"

#include <QApplication>
#include <QPainter>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <memory>
#include <thread>

void korboInitResources();

namespace {

// Colours of the default scheme.
const QColor Background(17, 29, 42);
const QColor Activepoint(36, 138, 63);
const QColor Selected(169, 51, 38);

bool sameColour(const QColor &a, const QColor &b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

QColor pixel(const QImage &image, const QPointF &at)
{
    return QColor(image.pixel(int(std::floor(at.x())), int(std::floor(at.y()))));
}

QString describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// A source that shows one texture.
class TextureSource : public AreaSource
{
public:
    explicit TextureSource(unsigned texture)
        : AreaSource(nullptr, QStringLiteral("texture"), QString())
        , m_texture(texture)
    {
    }
    QString caption() const override { return QStringLiteral("texture"); }
    QString typeName() const override { return QStringLiteral("Test texture"); }
    unsigned texture() override { return m_texture; }
    float fadeLevel() const override { return 1.0f; }
    bool isVFlipped() const override { return false; }

private:
    unsigned m_texture;
};

// Slices drawn as outlines and markers only.
void plainDrawing(Project &project)
{
    project.setOption(Project::ShowSliceContent, false);
    project.setOption(Project::ShowLabels, false);
}

// A source showing a 4 x 4 picture of one colour, made in the canvas's
// context (the canvas must have painted once).
std::unique_ptr<TextureSource> solidSource(CanvasFixture &f, const QColor &colour)
{
    f.canvas->glCanvas()->makeCurrent();
    QOpenGLFunctions *gl = f.canvas->glCanvas()->context()->functions();
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    QImage filled(4, 4, QImage::Format_RGBA8888);
    filled.fill(colour);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, filled.constBits());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    f.canvas->glCanvas()->doneCurrent();
    return std::make_unique<TextureSource>(texture);
}

} // namespace

class TestCanvasPaint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        korboInitResources();
        qRegisterMetaType<QPainter *>();
    }
    void liveModeShowsOnlyTheText();
    void pointsSwitchToGlAbove100_data();
    void pointsSwitchToGlAbove100();
    void otherSlicesDarkerAndSourceCaption();
    void sliceEdgesAsTheOutputDrawsThem();
    void outlineBetweenItsSliceAndTheNext();
    void sharedOutlineSegmentsDrawnOnce();
    void cornerMarkerRadii_data();
    void cornerMarkerRadii();
    void currentSliceCornerMarks();
    void cornerEdgeLinesBlendPerEdge();
    void maskNodeMarkers();
    void guideLines_data();
    void guideLines();
    void inputMapFrame();
    void workZoneEdgesAsAFilledRectangle_data();
    void workZoneEdgesAsAFilledRectangle();
    void labelLineBreaks_data();
    void labelLineBreaks();
    void paintAfterDeletePrimitive_data();
    void paintAfterDeletePrimitive();
    void everyPassHoldsTheRenderLock_data();
    void everyPassHoldsTheRenderLock();
};

void TestCanvasPaint::liveModeShowsOnlyTheText()
{
    CanvasFixture f;
    f.project().setOption(Project::LiveMode, true);
    QSignalSpy begin(f.canvas, &Canvas::beginPaint);
    QSignalSpy end(f.canvas, &Canvas::endPaint);
    QSignalSpy prepare(f.canvas, &Canvas::preparePaint);
    QSignalSpy down(f.canvas, &Canvas::paintDownLayer);
    QSignalSpy top(f.canvas, &Canvas::paintTopLayer);
    QVERIFY(f.showAndPaint());
    const QImage image = f.paintAndGrab();
    QVERIFY(!image.isNull());
    QVERIFY(begin.count() >= 1);
    QVERIFY(end.count() >= 1);
    QCOMPARE(prepare.count(), 0);
    QCOMPARE(down.count(), 0);
    QCOMPARE(top.count(), 0);

    // Background everywhere but a box around the centre, where the text is.
    const QRect textBox(400 - 250, 300 - 60, 500, 120);
    int textPixels = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c(image.pixel(x, y));
            if (textBox.contains(x, y)) {
                textPixels += sameColour(c, Background) ? 0 : 1;
            } else if (!sameColour(c, Background)) {
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(describe(c))));
            }
        }
    }
    QVERIFY(textPixels > 50);

    // Out of live mode the frame is drawn again.
    f.project().setOption(Project::LiveMode, false);
    const QImage normal = f.paintAndGrab();
    QCOMPARE(pixel(normal, f.view(QPointF(0.5, 0.05))), QColor(Qt::black));
    QVERIFY(prepare.count() >= 1);
}

void TestCanvasPaint::pointsSwitchToGlAbove100_data()
{
    QTest::addColumn<int>("primitives");
    QTest::newRow("100: painter markers") << 100;
    QTest::newRow("101: GL points") << 101;
}

void TestCanvasPaint::pointsSwitchToGlAbove100()
{
    QFETCH(int, primitives);
    CanvasFixture f;
    plainDrawing(f.project());
    f.slice(0)->setOutputCorners(mapSquare(0.1, 0.1, 0.2));
    f.slice(0)->invalidateGeometry();
    while (f.project().primitiveCount() < primitives)
        f.addSlice(mapSquare(0.6, 0.6, 0.2));
    QCOMPARE(f.project().manyPrimitives(), primitives > 100);
    QVERIFY(f.showAndPaint());
    QImage image = f.paintAndGrab();
    QVERIFY(!image.isNull());

    // The first slice is not current: its markers are the point colour darkened.
    const QColor dark = Activepoint.darker(200);
    const QPointF corner = f.view(QPointF(0.1, 0.3));
    const QColor centre = pixel(image, corner);
    const QColor ring = pixel(image, corner + QPointF(-15, 0));
    if (primitives > 100) {
        // A 5-pixel point on the corner, nothing 15 pixels away.
        QVERIFY2(sameColour(centre, dark), qPrintable(describe(centre)));
        QVERIFY2(sameColour(ring, Qt::black), qPrintable(describe(ring)));
    } else {
        // A ring of radius 15 around the corner.
        QVERIFY2(sameColour(ring, dark), qPrintable(describe(ring)));
        QVERIFY2(!sameColour(pixel(image, corner + QPointF(-8, 0)), dark), "inside the ring");
    }
}

void TestCanvasPaint::otherSlicesDarkerAndSourceCaption()
{
    // Outlives the project, which keeps it as a ghost once its slices let it go.
    std::unique_ptr<TextureSource> source;
    CanvasFixture f;
    f.project().setOption(Project::ShowLabels, false);
    QVERIFY(f.showAndPaint());
    source = solidSource(f, QColor(64, 64, 64));

    Area *other = f.slice(0);
    other->setOutputCorners(mapSquare(0.1, 0.1, 0.3));
    other->invalidateGeometry();
    Area *current = f.addSlice(mapSquare(0.6, 0.6, 0.3));
    for (Area *a : {other, current}) {
        a->setSource(source.get());
        // "Bright" 0.75 adds 0.5 to the picture.
        a->brightParameter()->setValue(0.75);
    }
    f.makeCurrent(current);
    const QImage image = f.paintAndGrab();
    QVERIFY(!image.isNull());
    // 64 / 255 + 0.5 for the current slice; 0.25 less for the other one.
    const QColor lit = pixel(image, f.view(QPointF(0.75, 0.75)));
    const QColor dimmed = pixel(image, f.view(QPointF(0.25, 0.25)));
    QVERIFY2(sameColour(lit, QColor(191, 191, 191), 4), qPrintable(describe(lit)));
    QVERIFY2(sameColour(dimmed, QColor(128, 128, 128), 4), qPrintable(describe(dimmed)));

    // On the input map the current slice's source names itself in a label
    // 26 pixels high on the frame's top edge, from its left corner.
    f.project().setInputMode(true);
    f.canvas->fitRect(QRectF(0, 0, 1, 1), 10);
    const QImage input = f.paintAndGrab();
    const QPointF topLeft = f.view(QPointF(0, 1));
    QVERIFY(topLeft.y() > 40);
    const QColor label = pixel(input, topLeft + QPointF(2, -24));
    QVERIFY2(sameColour(label, Selected), qPrintable(describe(label)));
    QVERIFY(sameColour(pixel(input, topLeft + QPointF(2, -29)), Background));
    QVERIFY(sameColour(pixel(input, topLeft + QPointF(-8, -24)), Background));

    // Back to the output map with the switch animated: the slices are drawn as
    // textured fans over their moving corners until the new map shows.
    f.canvas->setAnimateMapSwitch(true);
    f.project().setInputMode(false);
    QVERIFY(f.canvas->isAnimating());
    int frames = 0;
    while (f.canvas->isAnimating() && frames < 200) {
        QVERIFY(!f.paintAndGrab().isNull());
        ++frames;
    }
    QVERIFY(!f.canvas->isAnimating());
    const QImage after = f.paintAndGrab();
    QVERIFY2(sameColour(pixel(after, f.view(QPointF(0.75, 0.75))), QColor(191, 191, 191), 4),
             qPrintable(describe(pixel(after, f.view(QPointF(0.75, 0.75))))));
}

void TestCanvasPaint::sliceEdgesAsTheOutputDrawsThem()
{
    // The output draws a slice single-sampled: every pixel of its edge is the
    // slice's or the one beneath, never a mix. Above 100 primitives a slice
    // that is not current has no outline over its edge, so the canvas shows
    // its content's edge as drawn.
    std::unique_ptr<TextureSource> source;
    CanvasFixture f;
    f.project().setOption(Project::ShowLabels, false);
    QVERIFY(f.showAndPaint());
    source = solidSource(f, QColor(64, 64, 64));

    // A tilted quad: none of its edges runs along a row or a column.
    const QPolygonF tilted({QPointF(0.15, 0.85), QPointF(0.55, 0.75), QPointF(0.5, 0.3), QPointF(0.1, 0.4)});
    Area *other = f.slice(0);
    other->setOutputCorners(tilted);
    other->setSource(source.get());
    // "Bright" 0.75 and 0.25 less for a slice that is not current: 64 / 255 + 0.25.
    other->brightParameter()->setValue(0.75);
    other->invalidateGeometry();
    while (f.project().primitiveCount() <= 100)
        f.addSlice(mapSquare(0.8, 0.05, 0.1));
    QVERIFY(f.project().manyPrimitives());
    const QImage image = f.paintAndGrab();
    QVERIFY(!image.isNull());

    const QColor grey(128, 128, 128);
    QPolygonF view;
    for (const QPointF &p : tilted)
        view << f.view(p);
    const QRect box = view.boundingRect().toAlignedRect().adjusted(-3, -3, 3, 3);
    int inside = 0;
    int edge = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            // Corner points (5 pixels) aside.
            bool nearCorner = false;
            for (const QPointF &c : std::as_const(view))
                nearCorner = nearCorner || QLineF(c, QPointF(x + 0.5, y + 0.5)).length() < 6;
            if (nearCorner)
                continue;
            const QColor c(image.pixel(x, y));
            if (sameColour(c, grey, 4)) {
                ++inside;
                continue;
            }
            if (sameColour(c, Qt::black, 0))
                continue;
            ++edge;
            if (edge <= 3)
                qWarning().noquote() << QStringLiteral("mixed edge pixel %1,%2: %3").arg(x).arg(y).arg(describe(c));
        }
    }
    QVERIFY2(inside > 20000, qPrintable(QString::number(inside)));
    QCOMPARE(edge, 0);
}

// A slice's outline is drawn right after its content: over its own picture,
// under the picture of a slice drawn after it. A slice that is not current
// has a grey outline, the current one (drawn last) a white one.
void TestCanvasPaint::outlineBetweenItsSliceAndTheNext()
{
    std::unique_ptr<TextureSource> source;
    CanvasFixture f;
    f.project().setOption(Project::ShowLabels, false);
    f.canvas->setShowPointMarkers(false);
    QVERIFY(f.showAndPaint());
    // Pure blue: no red from the pictures, so red near an edge is the outline's.
    source = solidSource(f, QColor(0, 0, 200));

    // The first slice's top edge (y 0.6) runs outside the second slice for
    // x < 0.4 and across its picture for 0.4 < x < 0.8.
    Area *first = f.slice(0);
    first->setOutputCorners(mapSquare(0.1, 0.1, 0.5));
    first->invalidateGeometry();
    Area *second = f.addSlice(mapSquare(0.4, 0.4, 0.4));
    for (Area *a : {first, second})
        a->setSource(source.get());
    f.makeCurrent(second);

    // The pixels of a column a few pixels either side of an edge.
    auto across = [&f](const QImage &image, double x, double edgeY) {
        const QPointF at = f.view(QPointF(x, edgeY));
        QList<QColor> colours;
        for (int dy = -3; dy <= 3; ++dy)
            colours << pixel(image, at + QPointF(0, dy));
        return colours;
    };
    auto maxRed = [](const QList<QColor> &colours) {
        int red = 0;
        for (const QColor &c : colours)
            red = std::max(red, c.red());
        return red;
    };
    auto maxWhite = [](const QList<QColor> &colours) {
        int white = 0;
        for (const QColor &c : colours)
            white = std::max(white, std::min({c.red(), c.green(), c.blue()}));
        return white;
    };

    const QImage image = f.paintAndGrab();
    QVERIFY(!image.isNull());
    // Outside the second slice the first one's grey outline shows (a line
    // across two rows of pixels shows at half its colour in each).
    const int shown = maxRed(across(image, 0.25, 0.6));
    QVERIFY2(shown >= 60 && shown <= 130, qPrintable(QString::number(shown)));
    // Across the second slice's picture it is covered.
    const QList<QColor> covered = across(image, 0.6, 0.6);
    QVERIFY2(maxRed(covered) <= 2, qPrintable(describe(covered.at(3))));
    // The second slice's own outline is white (its top edge, y 0.8).
    const int white = maxWhite(across(image, 0.6, 0.8));
    QVERIFY2(white >= 120, qPrintable(QString::number(white)));

    // The first slice current: it is drawn last, its white outline over the
    // second slice's picture, the second slice's outline grey.
    f.makeCurrent(first);
    const QImage swapped = f.paintAndGrab();
    QVERIFY(!swapped.isNull());
    const int over = maxWhite(across(swapped, 0.6, 0.6));
    QVERIFY2(over >= 120, qPrintable(QString::number(over)));
    const int grey = maxRed(across(swapped, 0.6, 0.8));
    QVERIFY2(grey >= 60 && grey <= 130, qPrintable(QString::number(grey)));
}

// Slices on a grid share their edges: of each shared segment only the copy
// drawn last (the later slice's, the current slice's over all) is drawn,
// and the frame is the same, byte for byte, as with every outline drawn
// whole, pictures, masks' veils and markers included. On the input map
// every outline is drawn whole.
void TestCanvasPaint::sharedOutlineSegmentsDrawnOnce()
{
    std::unique_ptr<TextureSource> source;
    CanvasFixture f;
    f.project().setOption(Project::ShowLabels, false);
    QVERIFY(f.showAndPaint());
    source = solidSource(f, QColor(30, 90, 200));

    // A 3 x 3 grid of squares whose corners are exact binary fractions, so
    // that neighbours compute the very same points along a shared edge.
    const double side = 0.25;
    QVector<Area *> slices;
    for (int i = 0; i < 9; ++i) {
        const QPolygonF cell = mapSquare(0.125 + (i % 3) * side, 0.125 + (i / 3) * side, side);
        Area *a = i == 0 ? f.slice(0) : f.addSlice(cell);
        a->setOutputCorners(cell);
        a->setSource(source.get());
        a->invalidateGeometry();
        slices << a;
    }
    // The middle one current, with an output vector mask (its veil lies
    // under its outline).
    auto *mask = new VectorMask(slices[4], VectorMask::OutputSide);
    for (const QPointF &p : {QPointF(0.2, 0.2), QPointF(0.8, 0.3), QPointF(0.6, 0.9)}) {
        VectorFigureNode node;
        node.point = p;
        mask->appendNode(node);
    }
    slices[4]->addMask(mask);
    slices[4]->changed(false);
    f.makeCurrent(slices[4]);

    const QImage once = f.paintAndGrab();
    QVERIFY(!once.isNull());
    // Twelve shared edges, each of as many segments as the mesh has steps.
    QCOMPARE(f.canvas->outlineSegmentsLeftOut(), 12 * slices[0]->subdivisions());

    OutlineOverdraw::setEnabled(false);
    const QImage whole = f.paintAndGrab();
    OutlineOverdraw::setEnabled(true);
    QVERIFY(!whole.isNull());
    QCOMPARE(f.canvas->outlineSegmentsLeftOut(), 0);
    QVERIFY(once == whole);

    // The current slice's white outline lies over its neighbours' edges.
    const QPointF leftEdge = f.view(QPointF(0.375, 0.5));
    int white = 0;
    for (int dx = -2; dx <= 2; ++dx) {
        const QColor c = pixel(once, leftEdge + QPointF(dx, 0));
        white = std::max(white, std::min({c.red(), c.green(), c.blue()}));
    }
    QVERIFY2(white >= 120, qPrintable(QString::number(white)));

    // Every slice takes the whole picture: on the input map all outlines
    // are the same square, drawn whole.
    f.project().setInputMode(true);
    QVERIFY(!f.paintAndGrab().isNull());
    QCOMPARE(f.canvas->outlineSegmentsLeftOut(), 0);
    f.project().setInputMode(false);
}

void TestCanvasPaint::cornerMarkerRadii_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QList<int>>("coloured");
    QTest::addColumn<QList<int>>("clear");
    // Pixels left of the corner (outside the slice), by distance.
    QTest::newRow("plain: 2-pixel ring of radius 15") << "plain" << Activepoint << QList<int>{15}
                                                      << QList<int>{11, 19};
    QTest::newRow("hovered: filled, radius 14") << "hovered" << Selected << QList<int>{9, 12} << QList<int>{17};
    QTest::newRow("selected: filled, radius 11") << "selected" << Activepoint << QList<int>{9} << QList<int>{14};
}

void TestCanvasPaint::cornerMarkerRadii()
{
    QFETCH(QString, state);
    QFETCH(QColor, colour);
    QFETCH(QList<int>, coloured);
    QFETCH(QList<int>, clear);

    CanvasFixture f;
    plainDrawing(f.project());
    QVERIFY(f.showAndPaint());
    // The current slice's left top corner at the pixel centre (300.5, 200.5).
    Area *slice = f.slice(0);
    QPolygonF corners;
    for (const QPointF &v : {QPointF(300.5, 200.5), QPointF(500.5, 200.5), QPointF(500.5, 400.5),
                             QPointF(300.5, 400.5)})
        corners << f.canvas->viewToMap(v);
    slice->setOutputCorners(corners);
    slice->invalidateGeometry();
    f.makeCurrent(slice);
    f.rebuild();
    CanvasPointCache &c = f.cache();
    const int e = f.entryOf(slice);
    // The current point (drawn with a white ring) elsewhere.
    c.currentPoint = CanvasPointIndex{e, 0, 2};
    if (state == QLatin1String("hovered")) {
        c.hoverList = {CanvasPointIndex{e, 0, 0}};
        c.updateHighlights();
    } else if (state == QLatin1String("selected")) {
        c.selection = {CanvasPointIndex{e, 0, 0}};
        c.updateSelectedFlags();
    }
    const QImage image = f.paintAndGrab();
    QVERIFY(!image.isNull());
    const QPointF p(300.5, 200.5);
    for (int d : coloured) {
        const QColor got = pixel(image, p - QPointF(d, 0));
        QVERIFY2(sameColour(got, colour), qPrintable(QStringLiteral("%1 px: %2").arg(d).arg(describe(got))));
    }
    for (int d : clear) {
        const QColor got = pixel(image, p - QPointF(d, 0));
        QVERIFY2(sameColour(got, Qt::black), qPrintable(QStringLiteral("%1 px: %2").arg(d).arg(describe(got))));
    }
}

void TestCanvasPaint::currentSliceCornerMarks()
{
    CanvasFixture f;
    plainDrawing(f.project());
    QVERIFY(f.showAndPaint());
    Area *slice = f.slice(0);
    const QPointF corners[] = {QPointF(300.5, 200.5), QPointF(500.5, 200.5), QPointF(500.5, 400.5),
                               QPointF(300.5, 400.5)};
    QPolygonF map;
    for (const QPointF &v : corners)
        map << f.canvas->viewToMap(v);
    slice->setOutputCorners(map);
    slice->invalidateGeometry();
    f.makeCurrent(slice);
    f.rebuild();
    f.cache().currentPoint = CanvasPointIndex{}; // no white ring of a current point
    const QImage image = f.paintAndGrab();
    QVERIFY(!image.isNull());

    // Corner i shows its own orientation mark, 16 x 16 and centred on the
    // corner: every opaque white pixel of the mark is white on the canvas,
    // and where only the next corner's mark would be white, the canvas is not.
    const char *const marks[] = {":/img/cor_tl.png", ":/img/cor_tr.png", ":/img/cor_dr.png", ":/img/cor_dl.png"};
    auto opaqueWhite = [](const QImage &mark, int x, int y) {
        const QRgb c = mark.pixel(x, y);
        return qAlpha(c) == 255 && qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 255;
    };
    for (int i = 0; i < 4; ++i) {
        const QImage own = QImage(QString::fromLatin1(marks[i])).convertToFormat(QImage::Format_ARGB32);
        const QImage next = QImage(QString::fromLatin1(marks[(i + 1) % 4])).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(own.size(), QSize(16, 16));
        const QPoint origin(int(corners[i].x() - 8), int(corners[i].y() - 8));
        int white = 0;
        int otherOnly = 0;
        int otherOnlyWhite = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QColor got(image.pixel(origin + QPoint(x, y)));
                if (opaqueWhite(own, x, y)) {
                    ++white;
                    QVERIFY2(sameColour(got, Qt::white), qPrintable(QStringLiteral("corner %1 at %2, %3: %4")
                                                                        .arg(i).arg(x).arg(y).arg(describe(got))));
                } else if (qAlpha(own.pixel(x, y)) == 0 && opaqueWhite(next, x, y)) {
                    ++otherOnly;
                    otherOnlyWhite += sameColour(got, Qt::white) ? 1 : 0;
                }
            }
        }
        QVERIFY2(white >= 12, qPrintable(QString::number(white)));
        QVERIFY(otherOnly >= 6);
        QCOMPARE(otherOnlyWhite, 0);
    }

    // Another slice made current: the first one's corners carry no marks.
    QPolygonF away;
    for (const QPointF &v : {QPointF(600.5, 450.5), QPointF(700.5, 450.5), QPointF(700.5, 550.5),
                             QPointF(600.5, 550.5)})
        away << f.canvas->viewToMap(v);
    Area *other = f.addSlice(away);
    f.makeCurrent(other);
    f.rebuild();
    f.cache().currentPoint = CanvasPointIndex{};
    const QImage after = f.paintAndGrab();
    const QImage tl = QImage(QString::fromLatin1(marks[0])).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (opaqueWhite(tl, x, y))
                QVERIFY(!sameColour(QColor(after.pixel(QPoint(292 + x, 192 + y))), Qt::white));
}

void TestCanvasPaint::guideLines_data()
{
    QTest::addColumn<bool>("halves");
    QTest::addColumn<bool>("thirds");
    QTest::addColumn<bool>("quarters");
    QTest::addColumn<QList<double>>("lines");
    // The centre line comes only from the halves rule.
    QTest::newRow("all three: 10 lines") << true << true << true
                                         << QList<double>{0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75};
    QTest::newRow("quarters only") << false << false << true << QList<double>{0.25, 0.75};
    QTest::newRow("none") << false << false << false << QList<double>{};
}

void TestCanvasPaint::guideLines()
{
    QFETCH(bool, halves);
    QFETCH(bool, thirds);
    QFETCH(bool, quarters);
    QFETCH(QList<double>, lines);
    CanvasFixture f;
    plainDrawing(f.project());
    f.slice(0)->setOutputCorners(mapSquare(0.9, 0.9, 0.05));
    f.slice(0)->invalidateGeometry();
    f.project().setOption(Project::GuideHalves, halves);
    f.project().setOption(Project::GuideThirds, thirds);
    f.project().setOption(Project::GuideQuarters, quarters);
    QVERIFY(f.showAndPaint());
    const QImage image = f.paintAndGrab();
    QVERIFY(!image.isNull());
    // Along a row and a column through the frame: a one-pixel grey line at
    // each guide, black elsewhere.
    auto brightest = [&image](const QPointF &at, bool alongX) {
        int best = 0;
        for (int d = -1; d <= 1; ++d) {
            const QPointF p = at + (alongX ? QPointF(d, 0) : QPointF(0, d));
            best = std::max(best, pixel(image, p).green());
        }
        return best;
    };
    const QList<double> candidates{0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75};
    for (double v : candidates) {
        const bool drawn = lines.contains(v);
        const int vertical = brightest(f.view(QPointF(v, 0.1)), true);
        const int horizontal = brightest(f.view(QPointF(0.1, v)), false);
        QVERIFY2(drawn ? vertical > 20 : vertical < 5, qPrintable(QStringLiteral("x = %1: %2").arg(v).arg(vertical)));
        QVERIFY2(drawn ? horizontal > 20 : horizontal < 5,
                 qPrintable(QStringLiteral("y = %1: %2").arg(v).arg(horizontal)));
    }
}

void TestCanvasPaint::inputMapFrame()
{
    CanvasFixture f;
    plainDrawing(f.project());
    QVERIFY(f.showAndPaint());
    // On the output map the frame has no border.
    const QPointF leftEdge = f.view(QPointF(0, 0.5));
    QImage image = f.paintAndGrab();
    QVERIFY(sameColour(pixel(image, leftEdge - QPointF(2, 0)), Background));
    // On the input map a 4-pixel border of the accent colour surrounds it.
    f.project().setInputMode(true);
    image = f.paintAndGrab();
    const QPointF left = f.view(QPointF(0, 0.5));
    const QColor border = pixel(image, left - QPointF(2, 0));
    QVERIFY2(sameColour(border, Selected), qPrintable(describe(border)));
    QVERIFY(sameColour(pixel(image, left - QPointF(6, 0)), Background));
}

void TestCanvasPaint::workZoneEdgesAsAFilledRectangle_data()
{
    QTest::addColumn<QRectF>("fitted");
    QTest::newRow("whole map") << QRectF(0, 0, 1, 1);
    QTest::newRow("edges inside pixels") << QRectF(-0.0313, -0.0471, 1.0737, 1.0911);
    QTest::newRow("zoomed in past the view") << QRectF(-0.2093, 0.3017, 0.6121, 0.5033);
}

void TestCanvasPaint::workZoneEdgesAsAFilledRectangle()
{
    // The map's frame on the output map: the view in the background colour,
    // the frame filled black over it with the painter's antialiasing (the
    // view's samples), the picture drawn here the same way as reference.
    QFETCH(QRectF, fitted);
    CanvasFixture f(320, 240);
    plainDrawing(f.project());
    f.canvas->setShowPointMarkers(false);
    f.slice(0)->setOutputCorners(mapSquare(0.45, 0.45, 0.1));
    f.slice(0)->invalidateGeometry();
    QVERIFY(f.showAndPaint());
    f.canvas->fitRect(fitted, 0);
    const QImage shown = f.paintAndGrab().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY(!shown.isNull());

    GLCanvas *view = f.canvas->glCanvas();
    view->makeCurrent();
    QOpenGLFramebufferObjectFormat format;
    format.setSamples(GLCanvas::Samples);
    QOpenGLFramebufferObject target(view->size(), format);
    QOpenGLFramebufferObject resolved(view->size());
    QVERIFY(target.bind());
    {
        QOpenGLPaintDevice device(view->size());
        QPainter painter(&device);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.fillRect(QRect(QPoint(), view->size()), Background);
        painter.translate(f.canvas->viewOffset());
        painter.scale(f.canvas->viewScale().x(), f.canvas->viewScale().y());
        painter.fillRect(QRectF(0, 0, 1, 1).normalized(), Qt::black);
    }
    QOpenGLFramebufferObject::blitFramebuffer(&resolved, &target);
    const QImage reference = resolved.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    view->doneCurrent();
    QCOMPARE(shown.size(), reference.size());

    // Every pixel but those of the slice's outline in the middle.
    const QRectF slice = QRectF(f.view(QPointF(0.45, 0.45)), f.view(QPointF(0.55, 0.55))).normalized();
    const QRect skip = slice.toAlignedRect().adjusted(-3, -3, 3, 3);
    int differ = 0;
    QString first;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (skip.contains(x, y) || shown.pixel(x, y) == reference.pixel(x, y))
                continue;
            if (differ++ == 0)
                first = QStringLiteral("(%1, %2): %3 against %4")
                            .arg(x)
                            .arg(y)
                            .arg(describe(QColor(shown.pixel(x, y))), describe(QColor(reference.pixel(x, y))));
        }
    }
    QVERIFY2(differ == 0, qPrintable(QStringLiteral("%1 pixels differ, first %2").arg(differ).arg(first)));
}

void TestCanvasPaint::labelLineBreaks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("longest");
    // A space breaks the line once the count (from 1, one up per character)
    // has reached 8; after a break the count restarts at 1 with the space.
    QTest::newRow("first word of 7") << "Sevench name" << "Sevench\nname" << 2 << 8;
    QTest::newRow("first word of 6") << "Sixsix name" << "Sixsix name" << 1 << 11;
    QTest::newRow("three words") << "Abcdefg hijklmn o" << "Abcdefg\nhijklmn\no" << 3 << 9;
}

void TestCanvasPaint::labelLineBreaks()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, lines);
    QFETCH(int, longest);
    const LabelGraphic label(40, QColor(33, 33, 33, 99), Qt::white, name);
    QCOMPARE(label.text(), text);
    QCOMPARE(label.lines(), lines);
    QCOMPARE(label.longest(), longest);
    QCOMPARE(label.size(), QSize(80, 80));
    // Painted: a disc of the background with its opaque rim, the text inside.
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        LabelGraphic copy = label;
        copy.paint(&painter);
    }
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(40, 1)), 255);
}


void TestCanvasPaint::paintAfterDeletePrimitive_data()
{
    QTest::addColumn<int>("doomed");
    QTest::newRow("another slice") << 1;
    QTest::newRow("the current slice") << 2;
}

// A slice deleted through Project::deletePrimitive alone (no projectChanged
// follows) leaves the canvas nothing that names it: the next pass draws the
// slices that remain and nothing where the deleted one was.
void TestCanvasPaint::paintAfterDeletePrimitive()
{
    QFETCH(int, doomed);
    std::unique_ptr<TextureSource> source;
    CanvasFixture f;
    plainDrawing(f.project());
    f.project().setOption(Project::ShowSliceContent, true);
    QVERIFY(f.showAndPaint());
    source = solidSource(f, QColor(64, 64, 64));

    // Three slices apart, the last current; "Bright" 0.75 lifts the 64 grey
    // picture to 128 and more, far above the background.
    f.slice(0)->setOutputCorners(mapSquare(0.05, 0.05, 0.25));
    f.slice(0)->invalidateGeometry();
    f.addSlice(mapSquare(0.4, 0.4, 0.2));
    f.addSlice(mapSquare(0.7, 0.7, 0.25));
    const QList<QPointF> middles{QPointF(0.175, 0.175), QPointF(0.5, 0.5), QPointF(0.825, 0.825)};
    QList<Area *> slices;
    for (int i = 0; i < 3; ++i) {
        slices << f.slice(i);
        slices[i]->setSource(source.get());
        slices[i]->brightParameter()->setValue(0.75);
    }
    f.makeCurrent(slices[2]);
    const QImage before = f.paintAndGrab();
    QVERIFY(!before.isNull());
    for (const QPointF &m : middles)
        QVERIFY2(pixel(before, f.view(m)).red() > 100, qPrintable(describe(pixel(before, f.view(m)))));

    const int doomedId = slices[doomed]->id();
    f.project().deletePrimitive(slices[doomed]);
    QVERIFY(!f.project().primitiveById(doomedId));
    // No current slice is kept that is gone.
    QCOMPARE(f.project().currentPrimitive(), doomed == 2 ? nullptr : slices[2]);

    const QImage after = f.paintAndGrab();
    QVERIFY(!after.isNull());
    QCOMPARE(f.cache().count(), 2);
    QCOMPARE(f.canvas->entryIndexOfId(doomedId), -1);
    // Where the deleted slice was, the map shows as where no slice ever was.
    const QColor empty = pixel(after, f.view(QPointF(0.85, 0.2)));
    for (int i = 0; i < 3; ++i) {
        const QColor c = pixel(after, f.view(middles[i]));
        if (i == doomed)
            QVERIFY2(sameColour(c, empty), qPrintable(describe(c) + QStringLiteral(" for ") + describe(empty)));
        else
            QVERIFY2(c.red() > 100, qPrintable(QStringLiteral("slice %1: ").arg(i) + describe(c)));
    }
}

void TestCanvasPaint::everyPassHoldsTheRenderLock_data()
{
    QTest::addColumn<bool>("grab");
    QTest::newRow("a paint event") << false;
    QTest::newRow("a grab of the widget") << true;
}

// The canvas draws with shader programs it shares with the output loop,
// which sets their uniforms on its own thread under the render lock: a
// frame composed in the middle of a canvas pass would leave the pass
// drawing with the frame's settings (a vector mask drawn as the loop's
// coverage, which leaves the slice uncut). However a pass is asked for,
// another thread cannot take the lock until the pass is over.
void TestCanvasPaint::everyPassHoldsTheRenderLock()
{
    QFETCH(bool, grab);
    CanvasFixture f;
    QVERIFY(f.showAndPaint());
    QRecursiveMutex *lock = f.fixture.context.renderLock();
    int passes = 0;
    int lockFree = 0;
    const QMetaObject::Connection probe = connect(f.canvas, &Canvas::beginPaint, [&] {
        ++passes;
        bool taken = false;
        std::thread other([&] {
            taken = lock->try_lock();
            if (taken)
                lock->unlock();
        });
        other.join();
        lockFree += taken ? 1 : 0;
    });
    if (grab) {
        QVERIFY(!f.canvas->glCanvas()->grabFramebuffer().isNull());
    } else {
        QSignalSpy painted(f.canvas, &Canvas::endPaint);
        f.canvas->glCanvas()->update();
        QVERIFY(ProgressWait::waitFor([&] { return !painted.isEmpty(); }, 30000));
    }
    disconnect(probe);
    QVERIFY(passes >= 1);
    QCOMPARE(lockFree, 0);
}

KORBO_TEST_GL_MAIN(TestCanvasPaint)
void TestCanvasPaint::cornerEdgeLinesBlendPerEdge()
{
    // The edge lines of a slice's corner markers: one pixel of half-transparent
    // dimmed text over whatever lies under them, blended once along an edge
    // and twice at a corner, where the square caps of its two edges meet.
    CanvasFixture f;
    plainDrawing(f.project());
    QVERIFY(f.showAndPaint());
    Area *slice = f.slice(0);
    QPolygonF map;
    for (const QPointF &v : {QPointF(300.5, 200.5), QPointF(500.5, 200.5), QPointF(500.5, 400.5),
                             QPointF(300.5, 400.5)})
        map << f.canvas->viewToMap(v);
    slice->setOutputCorners(map);
    slice->invalidateGeometry();
    // Another slice is current, so that this one shows no corner pictures.
    f.makeCurrent(f.addSlice(mapSquare(0.85, 0.05, 0.1)));
    f.rebuild();
    f.canvas->setShowPointMarkers(false);
    const QImage under = f.paintAndGrab();
    f.canvas->setShowPointMarkers(true);
    const QImage image = f.paintAndGrab();
    QVERIFY(!under.isNull() && !image.isNull());

    const QColor line = UiColors::color(UiColor::DimmedTextHalf);
    auto blended = [&line](QColor below, int times) {
        const double a = line.alphaF();
        double rgb[3] = {below.redF(), below.greenF(), below.blueF()};
        const double top[3] = {line.redF(), line.greenF(), line.blueF()};
        for (int t = 0; t < times; ++t) {
            for (int k = 0; k < 3; ++k)
                rgb[k] = rgb[k] * (1 - a) + top[k] * a;
        }
        return QColor::fromRgbF(rgb[0], rgb[1], rgb[2]);
    };
    const struct
    {
        QPoint at;
        int times;
    } probes[] = {
        {{400, 200}, 1}, {{500, 300}, 1}, {{400, 400}, 1}, {{300, 300}, 1}, // edge middles
        {{300, 200}, 2}, {{500, 200}, 2}, {{500, 400}, 2}, {{300, 400}, 2}, // corners
        {{400, 198}, 0}, {{400, 202}, 0}, {{498, 300}, 0}, {{302, 300}, 0}, // beside the edges
    };
    for (const auto &probe : probes) {
        const QColor want = blended(QColor(under.pixel(probe.at)), probe.times);
        const QColor got(image.pixel(probe.at));
        QVERIFY2(sameColour(got, want), qPrintable(QStringLiteral("%1, %2: %3, wanted %4")
                                                       .arg(probe.at.x())
                                                       .arg(probe.at.y())
                                                       .arg(describe(got), describe(want))));
    }
}

void TestCanvasPaint::maskNodeMarkers()
{
    // In MASK mode each node of the current slice's mask is a 2-pixel ring of
    // radius 8 in the active-point colour; a selected node's disc inside it
    // is half-transparent active point over whatever lies under it (blended
    // once), and the current node has a white 2-pixel ring of radius 10.
    CanvasFixture f;
    plainDrawing(f.project());
    QVERIFY(f.showAndPaint());
    Area *slice = f.slice(0);
    slice->setOutputCorners(mapSquare(0.1, 0.1, 0.8));
    slice->invalidateGeometry();
    auto *mask = new VectorMask(slice, VectorMask::OutputSide);
    for (const QPointF &unit : {QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.5, 0.9)}) {
        VectorFigureNode node;
        node.point = unit;
        mask->appendNode(node);
    }
    slice->addMask(mask);
    slice->changed(false);
    f.project().setEditMode(1);
    f.makeCurrent(slice);
    emit f.project().editModeChanged(false);
    f.rebuild();
    CanvasPointCache &c = f.cache();
    const int e = f.entryOf(slice);
    const CanvasPrimitive *entry = c.at(e);
    QVERIFY(entry && entry->points.size() == entry->cornerCount + 3);
    const int first = entry->cornerCount;
    // The nodes' places, kept by value: a pass may rebuild the cache (a late
    // change notice), which replaces its entries.
    QVector<QPointF> nodes;
    for (int k = 0; k < 3; ++k)
        nodes << entry->points[first + k].pos;
    entry = nullptr;
    // Node 0 current, node 1 selected, node 2 plain.
    c.currentPoint = CanvasPointIndex{e, 0, first};
    c.selection = {CanvasPointIndex{e, 0, first + 1}};
    c.updateSelectedFlags();
    c.hoverList.clear();
    c.updateHighlights();

    f.canvas->setShowPointMarkers(false);
    const QImage under = f.paintAndGrab();
    f.canvas->setShowPointMarkers(true);
    const QImage image = f.paintAndGrab();
    QVERIFY(!under.isNull() && !image.isNull());

    const QColor half = UiColors::color(UiColor::ActivepointHalf);
    auto overHalf = [&half](const QColor &below) {
        const double a = half.alphaF();
        return QColor::fromRgbF(below.redF() * (1 - a) + half.redF() * a, below.greenF() * (1 - a) + half.greenF() * a,
                                below.blueF() * (1 - a) + half.blueF() * a);
    };
    // Away from the node along a line that leaves the mask's figure at once:
    // up from the top node, down from the two lower ones (view pixels).
    const double topY = std::min({f.view(nodes[0]).y(), f.view(nodes[1]).y(), f.view(nodes[2]).y()});
    for (int k = 0; k < 3; ++k) {
        const QPointF centre = f.view(nodes[k]);
        const double away = centre.y() <= topY + 1 ? -1.0 : 1.0;
        auto at = [&](double d) { return QPoint(int(std::floor(centre.x())), int(std::floor(centre.y() + away * d))); };
        struct Probe
        {
            double distance;
            QColor want;
        };
        QVector<Probe> probes;
        const QColor inside(under.pixel(at(4)));
        probes << Probe{4, k == 1 ? overHalf(inside) : inside} << Probe{8, Activepoint}
               << Probe{14, QColor(under.pixel(at(14)))};
        probes << Probe{10, k == 0 ? QColor(Qt::white) : QColor(under.pixel(at(10)))};
        for (const Probe &probe : probes) {
            const QColor got(image.pixel(at(probe.distance)));
            QVERIFY2(sameColour(got, probe.want), qPrintable(QStringLiteral("node %1 at %2 px: %3, wanted %4")
                                                                 .arg(k)
                                                                 .arg(probe.distance)
                                                                 .arg(describe(got), describe(probe.want))));
        }
    }
}

#include "tst_canvaspaint.moc"
