// Image masks on the canvas cut their own slice only, as the output cuts it:
// a canvas on a real GL widget under Xvfb, with its compositor made in its
// context as the main window makes it, checked by reading pixels back and
// against a frame of an output compositor over the same project.
#include "tests/editor/CanvasFixture.h"
#include "tests/support/TestMain.h"

#include "app/SettingsStore.h"
#include "model/AreaSource.h"
#include "model/GroupPrimitives.h"
#include "model/ImageMask.h"
#include "model/PolygonRecord.h"
#include "model/VectorMask.h"
#include "render/GLFramebuffer.h"
#include "render/KorboOpenGLFunctions.h"
#include "render/MasterRender.h"
#include "render/ProjectRenderScene.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>
#include <vector>

void korboInitResources();

namespace {

const QSize targetSize(320, 240);
const QColor orange(255, 128, 0);

// Slice A (masked) on the left of the output, slice B on the right, both
// below the middle: a part read upside down would miss them.
const QRectF placeA(0.1, 0.2, 0.35, 0.35);
const QRectF placeB(0.55, 0.2, 0.35, 0.35);
// The white disc of the mask picture, stretched over the whole map, radius
// 0.1 of the map: centred in A on the output, or in A's half of the source
// picture (x 0..0.5) for an input-side mask.
const QPointF discCentre(0.275, 0.375);
const QPointF inputDiscCentre(0.25, 0.5);
const double discRadius = 0.1;

// Inside A and the disc; inside A, outside the disc; inside B (two places).
const QPointF aInDisc(0.275, 0.375);
const QPointF aOutOfDisc(0.16, 0.45);
const QPointF bMiddle(0.725, 0.375);
const QPointF bLow(0.62, 0.28);

bool sameColour(const QColor &a, const QColor &b, int tolerance = 4)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// A source that shows one texture of a single colour.
class ColourSource : public AreaSource
{
public:
    explicit ColourSource(unsigned texture)
        : AreaSource(nullptr, QStringLiteral("colour"), QString())
        , m_texture(texture)
    {
    }
    QString caption() const override { return QStringLiteral("colour"); }
    QString typeName() const override { return QStringLiteral("Test colour"); }
    unsigned texture() override { return m_texture; }
    float fadeLevel() const override { return 1.0f; }
    bool isVFlipped() const override { return false; }
    // The input map shows the picture over the map's unit square.
    void drawTexture() override { WorkContext::drawTextureRect(QRectF(QPointF(0, 1), QPointF(1, 0)), m_texture); }

private:
    unsigned m_texture;
};

// A map rectangle as corners in the primitives' order (y up).
QPolygonF corners(const QRectF &r)
{
    return QPolygonF({QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()), QPointF(r.right(), r.top()),
                      QPointF(r.left(), r.top())});
}

} // namespace

class TestCanvasMasks : public QObject
{
    Q_OBJECT

    std::unique_ptr<CanvasFixture> f;
    std::unique_ptr<ColourSource> source; // outlives the project, which keeps it as a ghost
    QTemporaryDir dir;
    Area *a = nullptr;
    Area *b = nullptr;
    GLuint texture = 0;

    // A canvas whose compositor is made on its first pass, in its context,
    // as the main window makes it; two slices of an orange source.
    void makeCanvas()
    {
        makeCanvasOnly();
        a = f->slice(0);
        a->setOutputCorners(corners(placeA));
        a->invalidateGeometry();
        b = f->addSlice(corners(placeB));
        // On the input map A takes the left half of the picture, B the right.
        a->setInputCorners(corners(QRectF(0, 0, 0.5, 1)));
        b->setInputCorners(corners(QRectF(0.5, 0, 0.5, 1)));
        for (Area *slice : {a, b}) {
            slice->setSource(source.get());
            slice->invalidateGeometry();
        }
    }

    // The canvas and its compositor, the orange source, and the project's
    // first slice.
    void makeCanvasOnly()
    {
        f = std::make_unique<CanvasFixture>(640, 480);
        Canvas *canvas = f->canvas;
        WorkContext *context = &f->fixture.context;
        Project *project = f->fixture.project.get();
        connect(canvas, &Canvas::initializeOpenGLContext, canvas, [canvas, context, project](QOpenGLContext *gl) {
            auto *scene = new ProjectRenderScene(project, canvas);
            auto *render = new MasterRender(scene, canvas);
            render->initializeGL(gl, MasterRender::OpenGLWidget, canvas->glCanvas());
            context->setCanvasRender(render);
            connect(render, &QObject::destroyed, context, [context, render] {
                if (context->canvasRender() == render)
                    context->setCanvasRender(nullptr);
            });
        });
        f->project().setTargetSize(targetSize);
        f->project().setOption(Project::ShowLabels, false);
        QVERIFY(f->showAndPaint());
        QVERIFY(context->canvasRender());

        f->canvas->glCanvas()->makeCurrent();
        QOpenGLFunctions *gl = f->canvas->glCanvas()->context()->functions();
        gl->glGenTextures(1, &texture);
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        QImage filled(4, 4, QImage::Format_RGBA8888);
        filled.fill(orange);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, filled.constBits());
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        source = std::make_unique<ColourSource>(texture);
    }

    // A slice of the orange source with its corners on both maps.
    Area *sliceAt(const QPolygonF &output, const QPolygonF &input, bool first = false)
    {
        Area *slice = first ? f->slice(0) : f->addSlice(output);
        slice->setOutputCorners(output);
        slice->setInputCorners(input);
        slice->setSource(source.get());
        slice->invalidateGeometry();
        return slice;
    }

    // A vector mask of that side over the figure (unit coordinates of the
    // slice's polygon on that side's map, or map coordinates when absolute).
    static void addVectorMask(Area *slice, bool inputSide, const QPolygonF &figure, bool inverted,
                              bool absolute = false)
    {
        auto *mask = new VectorMask(slice, inputSide ? VectorMask::InputSide : VectorMask::OutputSide);
        mask->absoluteCoordinates.setBoolValue(absolute);
        for (const QPointF &p : figure) {
            VectorFigureNode node;
            node.point = p;
            mask->appendNode(node);
        }
        mask->invert.setBoolValue(inverted);
        slice->addMask(mask);
        slice->changed(false);
    }

    // An image mask of that side on the item: white discs (centre, radius in
    // map units) on black, stretched over the map.
    void addImageMask(MapPrimitive *owner, bool inputSide, const QVector<QPair<QPointF, double>> &discs)
    {
        static int made = 0;
        const QString file = dir.filePath(QStringLiteral("discs%1.png").arg(++made));
        QImage picture(200, 200, QImage::Format_RGB32);
        picture.fill(Qt::black);
        {
            QPainter painter(&picture);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            for (const auto &disc : discs)
                painter.drawEllipse(QPointF(disc.first.x() * 200, (1 - disc.first.y()) * 200), disc.second * 200,
                                    disc.second * 200);
        }
        QVERIFY(picture.save(file));
        f->canvas->glCanvas()->makeCurrent();
        auto *mask = new ImageMask(&f->fixture.context, file);
        mask->setFill(true);
        mask->setInputSide(inputSide);
        owner->addImageMask(mask);
        owner->refreshImageMasks();
        QVERIFY(mask->texture() != 0);
        owner->changed(false);
    }

    // An image mask on A, or on a group that holds A alone: a white disc on
    // black, stretched over the map.
    void maskA(bool inputSide, bool onGroup = false)
    {
        const QString file = dir.filePath("disc.png");
        QImage picture(200, 200, QImage::Format_RGB32);
        picture.fill(Qt::black);
        {
            QPainter painter(&picture);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            const QPointF c = inputSide ? inputDiscCentre : discCentre;
            painter.drawEllipse(QPointF(c.x() * 200, (1 - c.y()) * 200), discRadius * 200, discRadius * 200);
        }
        QVERIFY(picture.save(file));
        f->canvas->glCanvas()->makeCurrent();
        auto *mask = new ImageMask(&f->fixture.context, file);
        mask->setFill(true);
        mask->setInputSide(inputSide);
        MapPrimitive *owner = a;
        if (onGroup) {
            auto *group = new GroupPrimitives(&f->fixture.context);
            f->project().addPrimitive(group);
            a->setParentId(group->id());
            owner = group;
        }
        owner->addImageMask(mask);
        owner->refreshImageMasks();
        QVERIFY(mask->texture() != 0);
        owner->changed(false);
        QCOMPARE(a->parentGroup(), onGroup ? owner : nullptr);
    }

    // An output-side vector mask on A cutting its left part (x 0..0.35 of
    // its own square, where aOutOfDisc lies; aInDisc is kept).
    void vectorMaskA()
    {
        addVectorMask(a, false, QPolygonF({QPointF(0, 0), QPointF(0.35, 0), QPointF(0.35, 1), QPointF(0, 1)}), false);
    }

    // A frame of an output compositor over the project, in the canvas's
    // context, as an image with its top row first.
    QImage outputFrame()
    {
        f->canvas->glCanvas()->makeCurrent();
        f->project().updateAllPrimitives();
        for (Area *area : f->project().areas())
            area->updateSourceLayers();
        ProjectRenderScene scene(f->fixture.project.get());
        MasterRender render(&scene);
        render.initializeGL(f->canvas->glCanvas()->context(), MasterRender::OpenGLWidget, f->canvas->glCanvas());
        GLFramebuffer target(targetSize, GL_RGBA8);
        render.render(targetSize, target.handle());
        KorboOpenGLFunctions *gl = BaseRender::gl();
        target.bind();
        QImage image(targetSize, QImage::Format_RGBA8888);
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl->glReadPixels(0, 0, targetSize.width(), targetSize.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        gl->glBindFramebuffer(GL_FRAMEBUFFER, f->canvas->glCanvas()->defaultFramebufferObject());
        scene.releaseGL();
        return image.mirrored();
    }

    static QColor at(const QImage &image, const QPointF &map)
    {
        const QPoint p(int(map.x() * image.width()), int((1 - map.y()) * image.height()));
        return QColor(image.pixel(p));
    }

    QColor onCanvas(const QImage &image, const QPointF &map) const
    {
        const QPointF v = f->view(map);
        return QColor(image.pixel(int(v.x()), int(v.y())));
    }

private slots:
    void initTestCase() { korboInitResources(); }

    void cleanup()
    {
        f.reset();
        source.reset();
        a = b = nullptr;
        SettingsStore::instance()->remove("MASKCACHE");
    }

    // Slice and mask editing, either slice current (the current one is drawn
    // last), an image mask on either side of A or of its group, or a vector
    // mask of A: the canvas shows A cut and B whole, as the output does.
    void maskCutsItsSliceOnly_data();
    void maskCutsItsSliceOnly();
    // On the input map an image mask darkens the picture inside its own
    // slice's input polygon only.
    void inputMapMaskStaysInItsSlice_data();
    void inputMapMaskStaysInItsSlice();
    // The half-dark veil over what a vector mask cuts stays in its slice:
    // the default mask (the inverted unit square) leaves the other cells of
    // a 2 x 2 grid as the output shows them, whichever cell is current and
    // drawn after which; inside the masked slice the veil still shows.
    void vectorVeilStaysInItsSlice_data();
    void vectorVeilStaysInItsSlice();
    void vectorVeilMarksTheCutInsideItsSlice();
    // Slices that share part of the picture: a slice's cut shows on the
    // input map only where no other slice takes that part uncut.
    void inputMapCutOnlyWhereNoSliceTakesItUncut_data();
    void inputMapCutOnlyWhereNoSliceTakesItUncut();
    // The input map shows a slice's input mask as the output composes it,
    // vector masks included.
    void inputMapShowsTheComposedInputMask();
    // Random projects (seeded): slices of random shapes whose input polygons
    // overlap, vector masks inverted or not and image masks on slices and
    // groups on either side, masks cached or not; every slice current in
    // turn on both maps in slice and mask editing: inside every slice the
    // canvas shows what the output shows (half dark where the veil marks a
    // vector mask's cut), and on the input map a part of the picture as the
    // most open of the slices that take it.
    void matchesTheOutputForRandomProjects_data();
    void matchesTheOutputForRandomProjects();
    // With the mask cache on, the canvas reads a copy of the kept masks
    // that it keeps between passes: a kept mask composed again (another
    // image mask added, one taken away) shows its new picture on the next
    // pass, as the output does.
    void keptMaskChangesShowOnTheNextPass();
    // Kept masks of a 3 x 3 grid, each slice's disc on its own side, read
    // packed together: every slice shows its own disc as the output does,
    // and a mask composed anew for one slice (one amid the others, or the
    // current one, drawn last) changes that slice only.
    void keptMasksOfManySlicesChangeOneByOne_data();
    void keptMasksOfManySlicesChangeOneByOne();
    // Kept input masks of more slices than the compositor has gathered
    // targets, each slice taking the whole picture (as a new slice does),
    // so that each mask fills a target alone: every slice shows its own
    // disc as the output does, on every pass, and once the masks are kept,
    // a pass copies none of them again.
    void keptWholePictureMasksOfManySlices();
    // On the input map, the input masks of a 3 x 3 grid of slices, each
    // taking its own cell of the picture with its disc on its own side,
    // composed or kept: every cell shows its own cut.
    void inputMapCutsOfManySlices_data();
    void inputMapCutsOfManySlices();
    // Veils of two masks over one another darken twice; the veil follows
    // its slice when the slice moves, a mask taken away takes its veil, and
    // a mask fixed on the map veils only the part the slice covers now.
    void vectorVeilsStackAndFollowTheirSlice();
    // The veils of a row of slices, kept from one pass to the next: when
    // one slice's veil changes size, a slice is deleted, a slice comes, or a
    // mask turns inverted, every slice still shows its own veil and the
    // deleted slice none.
    void keptVeilsOfManySlicesAfterChanges();
    // Seeded runs of random edits on one canvas (slices added, deleted,
    // moved on either map; vector masks added, taken away, moved, inverted;
    // image masks on either side of slices and of a group; the current
    // slice, the map and the editing mode changed), with passes at random
    // moments: after each pass the canvas shows, pixel for pixel, what a
    // canvas made anew for the project shows at that moment, and inside
    // every slice on the output map what the output shows.
    void keptStateFollowsRandomEdits_data();
    void keptStateFollowsRandomEdits();
};

void TestCanvasMasks::maskCutsItsSliceOnly_data()
{
    QTest::addColumn<int>("editMode");
    QTest::addColumn<bool>("maskedCurrent");
    QTest::addColumn<bool>("inputSide");
    QTest::addColumn<bool>("cached");
    QTest::addColumn<bool>("onGroup");
    QTest::addColumn<bool>("vector");
    QTest::addColumn<bool>("solo");
    QTest::newRow("slice mode, masked slice current") << 0 << true << false << false << false << false << false;
    QTest::newRow("slice mode, other slice current") << 0 << false << false << false << false << false << false;
    QTest::newRow("mask mode, masked slice current") << 1 << true << false << false << false << false << false;
    QTest::newRow("mask mode, other slice current") << 1 << false << false << false << false << false << false;
    QTest::newRow("masks cached, masked slice current") << 0 << true << false << true << false << false << false;
    QTest::newRow("input side, masked slice current") << 0 << true << true << false << false << false << false;
    QTest::newRow("group mask, masked slice current") << 0 << true << false << false << true << false << false;
    QTest::newRow("group mask, input side") << 0 << true << true << false << true << false << false;
    QTest::newRow("vector mask, masked slice current") << 1 << true << false << false << false << true << false;
    QTest::newRow("solo editing, masked slice current") << 0 << true << false << false << false << false << true;
}

void TestCanvasMasks::maskCutsItsSliceOnly()
{
    QFETCH(int, editMode);
    QFETCH(bool, maskedCurrent);
    QFETCH(bool, inputSide);
    QFETCH(bool, cached);
    QFETCH(bool, onGroup);
    QFETCH(bool, vector);
    QFETCH(bool, solo);
    SettingsStore::instance()->setValue("MASKCACHE", cached);
    makeCanvas();
    f->project().setOption(Project::SoloEdit, solo);
    if (vector)
        vectorMaskA();
    else
        maskA(inputSide, onGroup);
    f->project().setEditMode(editMode);
    f->makeCurrent(maskedCurrent ? a : b);
    f->project().updateAllPrimitives();

    const QImage output = outputFrame();
    QVERIFY(!output.isNull());
    // The output: A orange inside the disc and black outside it, B orange.
    const QVector<QPair<QPointF, QColor>> shown{{aInDisc, orange}, {aOutOfDisc, Qt::black}, {bMiddle, orange},
                                                {bLow, orange}};
    for (const auto &p : shown)
        QVERIFY2(sameColour(at(output, p.first), p.second), qPrintable(describe(at(output, p.first))));

    for (int pass = 0; pass < 2; ++pass) { // the second may read cached masks
        const QImage canvas = f->paintAndGrab();
        QVERIFY(!canvas.isNull());
        for (const auto &p : shown) {
            // Other slices are darker by lowering their "Bright", which is at
            // its least here: the canvas shows the output's colours.
            const QColor expected = at(output, p.first);
            const QColor c = onCanvas(canvas, p.first);
            QVERIFY2(sameColour(c, expected),
                     qPrintable(QStringLiteral("at %1, %2: %3 on the canvas, %4 expected")
                                    .arg(p.first.x())
                                    .arg(p.first.y())
                                    .arg(describe(c), describe(expected))));
        }
    }
}

void TestCanvasMasks::inputMapMaskStaysInItsSlice_data()
{
    QTest::addColumn<bool>("maskedCurrent");
    QTest::newRow("masked slice current") << true;
    QTest::newRow("other slice current") << false;
}

void TestCanvasMasks::inputMapMaskStaysInItsSlice()
{
    QFETCH(bool, maskedCurrent);
    makeCanvas();
    f->project().setOption(Project::ShowSliceContent, true);
    f->makeCurrent(maskedCurrent ? a : b);
    f->project().setInputMode(true);
    f->canvas->fitRect(QRectF(0, 0, 1, 1), 10);
    const QImage before = f->paintAndGrab();
    maskA(true);
    f->project().updateAllPrimitives();
    const QImage after = f->paintAndGrab();
    QVERIFY(!before.isNull() && !after.isNull());

    // The disc lies in A's half (its centre at x 0.25); B's half, and the
    // disc, show the picture as before; A's half outside the disc is black.
    const QPointF inDisc = inputDiscCentre;
    const QPointF aOutside(0.1, 0.3);
    const QPointF bPlaces[] = {QPointF(0.75, 0.5), QPointF(0.6, 0.3), QPointF(0.9, 0.8)};
    QVERIFY2(sameColour(onCanvas(before, inDisc), orange), qPrintable(describe(onCanvas(before, inDisc))));
    QVERIFY2(sameColour(onCanvas(after, inDisc), onCanvas(before, inDisc)),
             qPrintable(describe(onCanvas(after, inDisc))));
    QVERIFY2(sameColour(onCanvas(after, aOutside), Qt::black), qPrintable(describe(onCanvas(after, aOutside))));
    for (const QPointF &p : bPlaces) {
        const QColor c = onCanvas(after, p);
        QVERIFY2(sameColour(c, onCanvas(before, p)),
                 qPrintable(QStringLiteral("at %1, %2: %3, was %4")
                                .arg(p.x())
                                .arg(p.y())
                                .arg(describe(c), describe(onCanvas(before, p)))));
    }
}

void TestCanvasMasks::vectorVeilStaysInItsSlice_data()
{
    QTest::addColumn<bool>("inputMap");
    QTest::addColumn<int>("maskedCell");
    QTest::addColumn<int>("currentCell");
    QTest::newRow("output map, masked cell current") << false << 0 << 0;
    QTest::newRow("output map, masked cell drawn after others") << false << 3 << 0;
    QTest::newRow("input map, masked cell current") << true << 0 << 0;
}

void TestCanvasMasks::vectorVeilStaysInItsSlice()
{
    QFETCH(bool, inputMap);
    QFETCH(int, maskedCell);
    QFETCH(int, currentCell);
    makeCanvasOnly();
    f->project().setOption(Project::ShowSliceContent, true);
    QVector<Area *> cells;
    for (int i = 0; i < 4; ++i) {
        const QRectF cell((i % 2) * 0.5, (i / 2) * 0.5, 0.5, 0.5);
        cells << sliceAt(corners(cell), corners(cell), i == 0);
    }
    f->project().setEditMode(1);
    f->project().setInputMode(inputMap);
    // What the Vector tool's "Add default mask" makes on the shown map.
    addVectorMask(cells[maskedCell], inputMap, QPolygonF({{0, 1}, {1, 1}, {1, 0}, {0, 0}}), true);
    f->makeCurrent(cells[currentCell]);
    f->canvas->fitRect(QRectF(0, 0, 1, 1), 10);
    f->project().updateAllPrimitives();

    const QImage output = outputFrame();
    const QImage canvas = f->paintAndGrab();
    QVERIFY(!output.isNull() && !canvas.isNull());
    for (int i = 0; i < 4; ++i) {
        if (i == maskedCell)
            continue;
        for (const QPointF &at : {QPointF(0.25, 0.25), QPointF(0.3, 0.2)}) {
            const QPointF p(at.x() + (i % 2) * 0.5, at.y() + (i / 2) * 0.5);
            // Output map: the output's colour; input map: the picture.
            const QColor expected = inputMap ? orange : this->at(output, p);
            const QColor c = onCanvas(canvas, p);
            QVERIFY2(sameColour(c, expected), qPrintable(QStringLiteral("cell %1: %2 on the canvas, %3 expected")
                                                             .arg(i)
                                                             .arg(describe(c), describe(expected))));
        }
    }
}

void TestCanvasMasks::vectorVeilMarksTheCutInsideItsSlice()
{
    makeCanvasOnly();
    f->project().setOption(Project::ShowSliceContent, true);
    // U lies under A (drawn first) and reaches past it; A's output vector
    // mask cuts its left 40 %, where the output shows U.
    const QRectF placeU(0.05, 0.1, 0.6, 0.6);
    Area *u = sliceAt(corners(placeU), corners(QRectF(0, 0, 1, 1)), true);
    Area *sa = sliceAt(corners(placeA), corners(QRectF(0, 0, 0.5, 1)));
    addVectorMask(sa, false, QPolygonF({{0, 0}, {0.4, 0}, {0.4, 1}, {0, 1}}), false);
    f->project().setEditMode(1);
    f->makeCurrent(sa);
    f->canvas->fitRect(QRectF(0, 0, 1, 1), 10);
    f->project().updateAllPrimitives();
    QVERIFY(u != sa);

    const QImage output = outputFrame();
    const QImage canvas = f->paintAndGrab();
    QVERIFY(!output.isNull() && !canvas.isNull());
    const QPointF cutPart(placeA.left() + 0.2 * placeA.width(), placeA.center().y());
    const QPointF keptPart(placeA.left() + 0.7 * placeA.width(), placeA.center().y());
    const QPointF uAlone(0.6, 0.65);
    for (const QPointF &p : {cutPart, keptPart, uAlone})
        QVERIFY2(sameColour(at(output, p), orange), qPrintable(describe(at(output, p))));
    const QVector<QPair<QPointF, QColor>> shown{
        {cutPart, QColor(orange.red() / 2, orange.green() / 2, orange.blue() / 2)},
        {keptPart, orange},
        {uAlone, orange}};
    for (const auto &p : shown) {
        const QColor c = onCanvas(canvas, p.first);
        QVERIFY2(sameColour(c, p.second, 5), qPrintable(QStringLiteral("at %1, %2: %3, %4 expected")
                                                            .arg(p.first.x())
                                                            .arg(p.first.y())
                                                            .arg(describe(c), describe(p.second))));
    }
}

void TestCanvasMasks::inputMapCutOnlyWhereNoSliceTakesItUncut_data()
{
    QTest::addColumn<bool>("maskedCurrent");
    QTest::newRow("masked slice current") << true;
    QTest::newRow("other slice current") << false;
}

void TestCanvasMasks::inputMapCutOnlyWhereNoSliceTakesItUncut()
{
    QFETCH(bool, maskedCurrent);
    makeCanvasOnly();
    f->project().setOption(Project::ShowSliceContent, true);
    // A takes x 0-0.6 of the picture, B x 0.4-1; A's input mask is black:
    // it cuts all of A.
    Area *sa = sliceAt(corners(placeA), corners(QRectF(0, 0, 0.6, 1)), true);
    Area *sb = sliceAt(corners(placeB), corners(QRectF(0.4, 0, 0.6, 1)));
    addImageMask(sa, true, {});
    f->makeCurrent(maskedCurrent ? sa : sb);
    f->project().setInputMode(true);
    f->canvas->fitRect(QRectF(0, 0, 1, 1), 10);
    f->project().updateAllPrimitives();

    // The output shows A cut and B whole.
    const QImage output = outputFrame();
    QVERIFY(sameColour(at(output, aOutOfDisc), Qt::black));
    for (const QPointF &p : {bMiddle, bLow, QPointF(0.58, 0.5)})
        QVERIFY2(sameColour(at(output, p), orange), qPrintable(describe(at(output, p))));

    const QImage canvas = f->paintAndGrab();
    QVERIFY(!canvas.isNull());
    const QVector<QPair<QPointF, QColor>> shown{{QPointF(0.2, 0.5), Qt::black},  {QPointF(0.3, 0.3), Qt::black},
                                                {QPointF(0.5, 0.5), orange},     {QPointF(0.45, 0.7), orange},
                                                {QPointF(0.55, 0.3), orange},    {QPointF(0.8, 0.5), orange}};
    for (const auto &p : shown) {
        const QColor c = onCanvas(canvas, p.first);
        QVERIFY2(sameColour(c, p.second), qPrintable(QStringLiteral("at %1, %2: %3, %4 expected")
                                                         .arg(p.first.x())
                                                         .arg(p.first.y())
                                                         .arg(describe(c), describe(p.second))));
    }
}

void TestCanvasMasks::inputMapShowsTheComposedInputMask()
{
    makeCanvas();
    f->project().setOption(Project::ShowSliceContent, true);
    // A takes x 0-0.5 of the picture; its input vector mask cuts the left
    // 40 % of it (x 0-0.2 of the picture).
    addVectorMask(a, true, QPolygonF({{0, 0}, {0.4, 0}, {0.4, 1}, {0, 1}}), false);
    f->makeCurrent(b);
    f->project().setInputMode(true);
    f->canvas->fitRect(QRectF(0, 0, 1, 1), 10);
    f->project().updateAllPrimitives();

    // On the output A's left 40 % is black, the rest orange.
    const QImage output = outputFrame();
    const QPointF cutOnOutput(placeA.left() + 0.2 * placeA.width(), placeA.center().y());
    const QPointF keptOnOutput(placeA.left() + 0.7 * placeA.width(), placeA.center().y());
    QVERIFY2(sameColour(at(output, cutOnOutput), Qt::black), qPrintable(describe(at(output, cutOnOutput))));
    QVERIFY2(sameColour(at(output, keptOnOutput), orange), qPrintable(describe(at(output, keptOnOutput))));

    // The same parts of the picture on the input map.
    const QImage canvas = f->paintAndGrab();
    QVERIFY(!canvas.isNull());
    const QColor cut = onCanvas(canvas, QPointF(0.1, 0.5));
    const QColor kept = onCanvas(canvas, QPointF(0.35, 0.5));
    const QColor other = onCanvas(canvas, QPointF(0.75, 0.5));
    QVERIFY2(sameColour(cut, at(output, cutOnOutput)), qPrintable(describe(cut)));
    QVERIFY2(sameColour(kept, at(output, keptOnOutput)), qPrintable(describe(kept)));
    QVERIFY2(sameColour(other, orange), qPrintable(describe(other)));
}

namespace {

// A slice of a random project: its parallelogram on the output (corner lb,
// edges ab and bb), its rectangle on the input map, and what it carries.
struct RandomSlice
{
    Area *slice = nullptr;
    QPointF origin;
    QPointF across;
    QPointF up;
    QRectF input;
    bool outputMaskWork = false; // output-side masks of its own or its group's
    bool inputVectorMask = false;
    bool outputVectorMask = false;

    QPolygonF outputCorners() const
    {
        return QPolygonF({origin + up, origin + across + up, origin + across, origin});
    }
    // The output point that shows the picture's point p (inside the input).
    QPointF outputOf(const QPointF &p) const
    {
        const double u = (p.x() - input.left()) / input.width();
        const double v = (p.y() - input.top()) / input.height();
        return origin + u * across + v * up;
    }
};

bool uniformAround(const QImage &image, const QPoint &centre, int radius, int tolerance = 3)
{
    if (!QRect(QPoint(radius, radius), image.size() - QSize(2 * radius, 2 * radius)).contains(centre))
        return false;
    const QColor c(image.pixel(centre));
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (!sameColour(QColor(image.pixel(centre + QPoint(dx, dy))), c, tolerance))
                return false;
    return true;
}

QColor half(const QColor &c)
{
    return QColor(c.red() / 2, c.green() / 2, c.blue() / 2);
}

// True when the point lies in what the vector masks of the records cut
// (each record: inside its figure, or outside it when inverted).
bool inVectorCut(const QList<PolygonRecord> &records, const QPointF &p)
{
    for (const PolygonRecord &record : records) {
        const bool inside = record.polygon.containsPoint(p, Qt::OddEvenFill);
        if (inside != record.inverted)
            return true;
    }
    return false;
}

// True when the point lies in what several vector masks of one slice cut
// together: inside a mask's figure, or outside every inverted mask's figure
// (the inverted masks keep what any of them holds).
bool inCutOfAll(const QList<PolygonRecord> &records, const QPointF &p)
{
    bool anyInverted = false;
    bool keptByInverted = false;
    for (const PolygonRecord &record : records) {
        if (record.polygon.isEmpty())
            continue;
        const bool inside = record.polygon.containsPoint(p, Qt::OddEvenFill);
        if (!record.inverted && inside)
            return true;
        anyInverted = anyInverted || record.inverted;
        keptByInverted = keptByInverted || (record.inverted && inside);
    }
    return anyInverted && !keptByInverted;
}

} // namespace

void TestCanvasMasks::matchesTheOutputForRandomProjects_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {11u, 23u, 37u, 41u, 59u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void TestCanvasMasks::matchesTheOutputForRandomProjects()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    auto uniform = [&random](double low, double high) { return low + (high - low) * random.generateDouble(); };
    SettingsStore::instance()->setValue("MASKCACHE", random.bounded(2) == 1);
    makeCanvasOnly();
    f->project().setOption(Project::ShowSliceContent, true);

    // Three or four slices, each in its own cell of a 2 x 2 grid on the
    // output; their rectangles on the input map overlap.
    std::vector<RandomSlice> made;
    const int count = 3 + int(random.bounded(2));
    for (int i = 0; i < count; ++i) {
        RandomSlice r;
        const QPointF cell((i % 2) * 0.5, (i / 2) * 0.5);
        const double skew = uniform(-0.06, 0.06);
        r.across = QPointF(uniform(0.28, 0.36), uniform(-0.03, 0.03));
        r.up = QPointF(skew, uniform(0.28, 0.36));
        r.origin = cell + QPointF(0.04 + qMax(0.0, -skew), 0.07);
        const double x = uniform(0, 0.45);
        const double y = uniform(0, 0.45);
        r.input = QRectF(x, y, uniform(0.35, 1 - x), uniform(0.35, 1 - y));
        r.slice = sliceAt(r.outputCorners(), corners(r.input), i == 0);
        made.push_back(r);
    }
    auto randomDiscs = [&] {
        QVector<QPair<QPointF, double>> discs;
        for (int k = int(random.bounded(2)); k < 2; ++k)
            discs << qMakePair(QPointF(uniform(0, 1), uniform(0, 1)), uniform(0.12, 0.35));
        return discs;
    };
    for (RandomSlice &r : made) {
        const int vector = int(random.bounded(3)); // none, output side, input side
        if (vector) {
            const double x = uniform(0.1, 0.5);
            const double y = uniform(0.1, 0.5);
            const QRectF figure(x, y, uniform(0.25, 0.9 - x), uniform(0.25, 0.9 - y));
            addVectorMask(r.slice, vector == 2, corners(figure), random.bounded(2) == 1);
            r.outputVectorMask = vector == 1;
            r.inputVectorMask = vector == 2;
        }
        const int image = int(random.bounded(3)); // none, output side, input side
        if (image)
            addImageMask(r.slice, image == 2, randomDiscs());
        r.outputMaskWork = vector == 1 || image == 1;
    }
    if (random.bounded(2) == 1) {
        auto *group = new GroupPrimitives(&f->fixture.context);
        f->project().addPrimitive(group);
        const bool inputSide = random.bounded(2) == 1;
        for (RandomSlice &r : made) {
            if (random.bounded(2) == 0)
                continue;
            r.slice->setParentId(group->id());
            r.outputMaskWork = r.outputMaskWork || !inputSide;
        }
        addImageMask(group, inputSide, randomDiscs());
    }
    f->project().updateAllPrimitives();
    const QImage output = outputFrame();
    QVERIFY(!output.isNull());
    auto outputPixel = [&output](const QPointF &map) {
        return QPoint(int(map.x() * output.width()), int((1 - map.y()) * output.height()));
    };

    int checkedOutput = 0;
    int checkedInput = 0;
    for (const bool inputMap : {false, true}) {
        for (const int editMode : {0, 1}) {
            for (int currentIndex = 0; currentIndex < int(made.size()); ++currentIndex) {
                const RandomSlice &current = made[size_t(currentIndex)];
                f->project().setInputMode(inputMap);
                f->project().setEditMode(editMode);
                f->makeCurrent(current.slice);
                f->canvas->fitRect(QRectF(0, 0, 1, 1), 10);
                f->project().updateAllPrimitives();
                const QImage canvas = f->paintAndGrab();
                QVERIFY(!canvas.isNull());
                const QString state = QStringLiteral("%1 map, %2 editing, slice %3 current")
                                          .arg(inputMap ? "input" : "output", editMode ? "mask" : "slice")
                                          .arg(currentIndex);

                // Corner and mask-node markers and their glows are no part
                // of the comparison: points near them are left out.
                auto clearOfMarkers = [&](const QPointF &map) {
                    const QPointF v = f->view(map);
                    for (const RandomSlice &r : std::as_const(made)) {
                        const QPolygonF shownCorners = inputMap ? corners(r.input) : r.outputCorners();
                        for (const QPointF &c : shownCorners)
                            if (QLineF(v, f->view(c)).length() < 80)
                                return false;
                        const QList<PolygonRecord> &records =
                            inputMap ? r.slice->inputMaskPolygons() : r.slice->outputMaskPolygons();
                        for (const PolygonRecord &record : records)
                            for (const QPointF &node : record.polygon)
                                if (QLineF(v, f->view(node)).length() < 16)
                                    return false;
                    }
                    const QPointF vp = f->view(map);
                    return uniformAround(canvas, QPoint(int(vp.x()), int(vp.y())), 2);
                };
                auto check = [&](const QPointF &map, QColor expected, bool veiled) {
                    if (veiled)
                        expected = half(expected);
                    const QColor c = onCanvas(canvas, map);
                    QVERIFY2(sameColour(c, expected, 5),
                             qPrintable(QStringLiteral("%1, at %2, %3: %4 on the canvas, %5 expected%6")
                                            .arg(state)
                                            .arg(map.x())
                                            .arg(map.y())
                                            .arg(describe(c), describe(expected), veiled ? " (veiled)" : "")));
                };

                if (!inputMap) {
                    for (const RandomSlice &r : std::as_const(made)) {
                        for (const double u : {0.3, 0.5, 0.7}) {
                            for (const double v : {0.3, 0.5, 0.7}) {
                                const QPointF q = r.origin + u * r.across + v * r.up;
                                if (!uniformAround(output, outputPixel(q), 2) || !clearOfMarkers(q))
                                    continue;
                                // Every slice with output vector masks veils its own cut.
                                const bool veiled = r.outputVectorMask
                                                    && inVectorCut(r.slice->outputMaskPolygons(), q);
                                check(q, at(output, q), veiled);
                                if (QTest::currentTestFailed())
                                    return;
                                ++checkedOutput;
                            }
                        }
                    }
                    continue;
                }
                for (int i = 1; i < 12; ++i) {
                    for (int j = 1; j < 12; ++j) {
                        const QPointF p(i / 12.0, j / 12.0);
                        QVector<const RandomSlice *> takers;
                        bool clear = true;
                        for (const RandomSlice &r : std::as_const(made)) {
                            const QRectF grown = r.input.adjusted(-0.02, -0.02, 0.02, 0.02);
                            const QRectF shrunk = r.input.adjusted(0.02, 0.02, -0.02, -0.02);
                            if (shrunk.contains(p))
                                takers << &r;
                            else if (grown.contains(p))
                                clear = false; // on an edge
                        }
                        if (!clear || !clearOfMarkers(p))
                            continue;
                        // What each slice that takes the point shows of it on
                        // the output is its input mask there, when it has no
                        // output-side masks.
                        QColor expected = orange;
                        bool known = true;
                        if (!takers.isEmpty()) {
                            expected = Qt::black;
                            for (const RandomSlice *r : std::as_const(takers)) {
                                const QPointF q = r->outputOf(p);
                                if (r->outputMaskWork || !uniformAround(output, outputPixel(q), 2)) {
                                    known = false;
                                    break;
                                }
                                const QColor shown = at(output, q);
                                expected = QColor(qMax(expected.red(), shown.red()),
                                                  qMax(expected.green(), shown.green()),
                                                  qMax(expected.blue(), shown.blue()));
                            }
                        }
                        if (!known)
                            continue;
                        // The current slice veils its own input vector masks' cut.
                        const bool veiled = takers.contains(&current) && current.inputVectorMask
                                            && inVectorCut(current.slice->inputMaskPolygons(), p);
                        check(p, expected, veiled);
                        if (QTest::currentTestFailed())
                            return;
                        ++checkedInput;
                    }
                }
            }
        }
    }
    // Enough of each map was compared to mean something.
    QVERIFY2(checkedOutput >= 30, qPrintable(QString::number(checkedOutput)));
    QVERIFY2(checkedInput >= 20, qPrintable(QString::number(checkedInput)));
}

KORBO_TEST_GL_MAIN(TestCanvasMasks)
#include "tst_canvasmasks.moc"

void TestCanvasMasks::keptMaskChangesShowOnTheNextPass()
{
    SettingsStore::instance()->setValue("MASKCACHE", true);
    makeCanvas();
    maskA(false);
    f->makeCurrent(a);
    f->project().updateAllPrimitives();
    auto compare = [this](const QString &step, const QVector<QPair<QPointF, QColor>> &shown) {
        const QImage output = outputFrame();
        QVERIFY(!output.isNull());
        for (const auto &p : shown)
            QVERIFY2(sameColour(at(output, p.first), p.second),
                     qPrintable(step + QStringLiteral(": output ") + describe(at(output, p.first))));
        for (int pass = 0; pass < 2; ++pass) { // the second reads the kept copy
            const QImage canvas = f->paintAndGrab();
            QVERIFY(!canvas.isNull());
            for (const auto &p : shown) {
                const QColor c = onCanvas(canvas, p.first);
                QVERIFY2(sameColour(c, p.second),
                         qPrintable(QStringLiteral("%1, pass %2, at %3, %4: %5 on the canvas, %6 expected")
                                        .arg(step)
                                        .arg(pass)
                                        .arg(p.first.x())
                                        .arg(p.first.y())
                                        .arg(describe(c), describe(p.second))));
            }
        }
    };
    compare(QStringLiteral("one mask"), {{aInDisc, orange}, {aOutOfDisc, Qt::black}, {bMiddle, orange}});
    if (QTest::currentTestFailed())
        return;

    // A second mask whose disc leaves out the middle of the first: A's
    // middle is cut now.
    addImageMask(a, false, {qMakePair(QPointF(0.2, 0.3), 0.05)});
    f->project().updateAllPrimitives();
    compare(QStringLiteral("two masks"), {{aInDisc, Qt::black}, {aOutOfDisc, Qt::black}, {bMiddle, orange}});
    if (QTest::currentTestFailed())
        return;

    // Taken away again: the first mask alone.
    f->canvas->glCanvas()->makeCurrent();
    delete a->removeImageMask(a->imageMaskCount() - 1);
    a->refreshImageMasks();
    a->changed(false);
    f->project().updateAllPrimitives();
    compare(QStringLiteral("second mask removed"), {{aInDisc, orange}, {aOutOfDisc, Qt::black}, {bMiddle, orange}});
}

void TestCanvasMasks::keptMasksOfManySlicesChangeOneByOne_data()
{
    QTest::addColumn<int>("changedCell");
    QTest::newRow("middle cell") << 4;
    QTest::newRow("current cell") << 0;
}

void TestCanvasMasks::keptMasksOfManySlicesChangeOneByOne()
{
    QFETCH(int, changedCell);
    SettingsStore::instance()->setValue("MASKCACHE", true);
    makeCanvasOnly();
    f->project().setOption(Project::ShowSliceContent, true);
    const double w = 1.0 / 3;
    QVector<Area *> cells;
    // Per cell: the points left and right of its middle, the disc on the
    // left for even cells and on the right for odd ones.
    QVector<QPair<QPointF, QPointF>> sides;
    for (int i = 0; i < 9; ++i) {
        const QRectF cell((i % 3) * w, (i / 3) * w, w, w);
        cells << sliceAt(corners(cell), corners(cell), i == 0);
        sides << qMakePair(cell.center() - QPointF(0.2 * w, 0), cell.center() + QPointF(0.2 * w, 0));
    }
    auto discOf = [&sides](int i) { return i % 2 == 0 ? sides[i].first : sides[i].second; };
    auto otherSideOf = [&sides](int i) { return i % 2 == 0 ? sides[i].second : sides[i].first; };
    for (int i = 0; i < 9; ++i)
        addImageMask(cells[i], false, {qMakePair(discOf(i), 0.05)});
    f->makeCurrent(cells[0]);
    f->canvas->fitRect(QRectF(0, 0, 1, 1), 10);
    f->project().updateAllPrimitives();

    // The colours expected at every cell's two points, and the canvas
    // compared with them on two passes (the second reads the kept copies).
    auto compare = [&](const QString &step, int changed) -> QImage {
        const QImage output = outputFrame();
        QImage last;
        for (int pass = 0; pass < 2; ++pass) {
            last = f->paintAndGrab();
            if (last.isNull())
                return QImage();
            for (int i = 0; i < 9; ++i) {
                for (const QPointF &p : {sides[i].first, sides[i].second}) {
                    const bool open = i != changed && p == discOf(i);
                    const QColor expected = open ? orange : QColor(Qt::black);
                    const QColor shownOut = at(output, p);
                    const QColor shown = onCanvas(last, p);
                    if (!sameColour(shownOut, expected) || !sameColour(shown, expected)) {
                        qWarning("%s, pass %d, cell %d at %g, %g: output %s, canvas %s, expected %s",
                                 qPrintable(step), pass, i, p.x(), p.y(), qPrintable(describe(shownOut)),
                                 qPrintable(describe(shown)), qPrintable(describe(expected)));
                        return QImage();
                    }
                }
            }
        }
        return last;
    };
    const QImage before = compare(QStringLiteral("a disc each"), -1);
    QVERIFY(!before.isNull());

    // The cell gets a second mask whose disc lies on its other side: the
    // two discs meet nowhere, and the cell is cut whole.
    Area *cell = cells[changedCell];
    addImageMask(cell, false, {qMakePair(otherSideOf(changedCell), 0.05)});
    f->project().updateAllPrimitives();
    const QImage changed = compare(QStringLiteral("second mask"), changedCell);
    QVERIFY(!changed.isNull());
    // Nothing else changed on the canvas: every other cell, outline and
    // marker shows as it did.
    for (int i = 0; i < 9; ++i) {
        if (i == changedCell)
            continue;
        const QRectF place((i % 3) * w, (i / 3) * w, w, w);
        const QPointF corner = f->view(place.topLeft());
        const QPointF across = f->view(place.bottomRight());
        const QRect shown = QRectF(corner, across).normalized().toAlignedRect().adjusted(4, 4, -4, -4);
        for (int y = shown.top(); y <= shown.bottom(); y += 3)
            for (int x = shown.left(); x <= shown.right(); x += 3)
                QVERIFY2(before.pixel(x, y) == changed.pixel(x, y),
                         qPrintable(QStringLiteral("cell %1 changed at %2, %3").arg(i).arg(x).arg(y)));
    }

    // Taken away again: the cell shows its own disc as before.
    f->canvas->glCanvas()->makeCurrent();
    delete cell->removeImageMask(cell->imageMaskCount() - 1);
    cell->refreshImageMasks();
    cell->changed(false);
    f->project().updateAllPrimitives();
    QVERIFY(!compare(QStringLiteral("second mask removed"), -1).isNull());
}

void TestCanvasMasks::keptWholePictureMasksOfManySlices()
{
    SettingsStore::instance()->setValue("MASKCACHE", true);
    makeCanvasOnly();
    f->project().setOption(Project::ShowSliceContent, true);
    constexpr int Columns = 4;
    constexpr int Rows = 3;
    constexpr int Count = Columns * Rows;
    QVERIFY(Count > MasterRender::GatheredTargets);
    const double w = 1.0 / Columns;
    const double h = 1.0 / Rows;
    // Disc i lies in the middle of the picture's cell i; slice i shows the
    // whole picture in its output cell i.
    auto cellOf = [&](int i) { return QRectF((i % Columns) * w, (i / Columns) * h, w, h); };
    auto shown = [&](int slice, const QPointF &picture) {
        const QRectF cell = cellOf(slice);
        return QPointF(cell.left() + picture.x() * w, cell.top() + picture.y() * h);
    };
    QVector<Area *> slices;
    for (int i = 0; i < Count; ++i)
        slices << sliceAt(corners(cellOf(i)), corners(QRectF(0, 0, 1, 1)), i == 0);
    for (int i = 0; i < Count; ++i)
        addImageMask(slices[i], true, {qMakePair(cellOf(i).center(), 0.04)});
    f->makeCurrent(slices[0]);
    f->canvas->fitRect(QRectF(0, 0, 1, 1), 10);
    f->project().updateAllPrimitives();

    auto *compositor = f->fixture.context.canvasRender();
    QVERIFY(compositor);
    const QImage output = outputFrame();
    quint64 copies = 0;
    for (int pass = 0; pass < 3; ++pass) {
        const QImage canvas = f->paintAndGrab();
        QVERIFY(!canvas.isNull());
        for (int i = 0; i < Count; ++i) {
            // Its own disc open, the next slice's disc place cut.
            const QPointF open = shown(i, cellOf(i).center());
            const QPointF cut = shown(i, cellOf((i + 1) % Count).center());
            for (const auto &[p, expected] : {std::pair(open, orange), std::pair(cut, QColor(Qt::black))}) {
                const QColor c = onCanvas(canvas, p);
                const QColor o = at(output, p);
                QVERIFY2(sameColour(c, expected) && sameColour(o, expected),
                         qPrintable(QStringLiteral("pass %1, slice %2 at %3, %4: canvas %5, output %6, %7 expected")
                                        .arg(pass)
                                        .arg(i)
                                        .arg(p.x())
                                        .arg(p.y())
                                        .arg(describe(c), describe(o), describe(expected))));
            }
        }
        // The first pass keeps the masks; the next ones read them as kept.
        if (pass > 0)
            QCOMPARE(compositor->gatheredCopies(), copies);
        copies = compositor->gatheredCopies();
    }
}

void TestCanvasMasks::vectorVeilsStackAndFollowTheirSlice()
{
    makeCanvasOnly();
    f->project().setOption(Project::ShowSliceContent, true);
    // U, drawn first, shows through wherever A's masks cut A.
    sliceAt(corners(QRectF(0, 0, 1, 1)), corners(QRectF(0, 0, 1, 1)), true);
    Area *sa = sliceAt(corners(placeA), corners(QRectF(0, 0, 0.5, 1)));
    addVectorMask(sa, false, QPolygonF({{0, 0}, {0.6, 0}, {0.6, 1}, {0, 1}}), false);
    addVectorMask(sa, false, QPolygonF({{0.4, 0}, {0.8, 0}, {0.8, 1}, {0.4, 1}}), false);
    f->project().setEditMode(1);
    f->makeCurrent(sa);
    f->canvas->fitRect(QRectF(0, 0, 1, 1), 10);
    f->project().updateAllPrimitives();

    // Points of A's middle row at x (of A's own square) in the place given.
    auto pointIn = [](const QRectF &place, double x) {
        return QPointF(place.left() + x * place.width(), place.center().y());
    };
    const QColor halfOrange(orange.red() / 2, orange.green() / 2, orange.blue() / 2);
    const QColor quarterOrange(orange.red() / 4, orange.green() / 4, orange.blue() / 4);
    auto check = [&](const QString &step, const QVector<QPair<QPointF, QColor>> &shown) {
        const QImage canvas = f->paintAndGrab();
        QVERIFY(!canvas.isNull());
        for (const auto &p : shown) {
            const QColor c = onCanvas(canvas, p.first);
            QVERIFY2(sameColour(c, p.second, 5), qPrintable(QStringLiteral("%1, at %2, %3: %4, %5 expected")
                                                                .arg(step)
                                                                .arg(p.first.x())
                                                                .arg(p.first.y())
                                                                .arg(describe(c), describe(p.second))));
        }
    };
    check(QStringLiteral("two masks"), {{pointIn(placeA, 0.2), halfOrange},
                                        {pointIn(placeA, 0.5), quarterOrange},
                                        {pointIn(placeA, 0.7), halfOrange},
                                        {pointIn(placeA, 0.9), orange}});
    if (QTest::currentTestFailed())
        return;

    // A moved to B's place: the veil goes with it.
    sa->setOutputCorners(corners(placeB));
    sa->invalidateGeometry();
    f->project().updateAllPrimitives();
    check(QStringLiteral("slice moved"), {{pointIn(placeA, 0.2), orange},
                                          {pointIn(placeA, 0.5), orange},
                                          {pointIn(placeB, 0.2), halfOrange},
                                          {pointIn(placeB, 0.5), quarterOrange},
                                          {pointIn(placeB, 0.9), orange}});
    if (QTest::currentTestFailed())
        return;

    // The second mask taken away: one veil where the two met.
    VectorMask *second = sa->outputMasks().last();
    QVERIFY(sa->takeMask(second));
    delete second;
    sa->changed(false);
    f->project().updateAllPrimitives();
    check(QStringLiteral("second mask taken away"), {{pointIn(placeB, 0.2), halfOrange},
                                                     {pointIn(placeB, 0.5), halfOrange},
                                                     {pointIn(placeB, 0.7), orange}});
    if (QTest::currentTestFailed())
        return;

    // In place of the first mask, one of a band of the map (x 0.5 .. 0.7)
    // that stays where it is as the slice moves: the veil covers only the
    // part of the band that the slice covers now.
    VectorMask *first = sa->outputMasks().last();
    QVERIFY(sa->takeMask(first));
    delete first;
    addVectorMask(sa, false, QPolygonF({QPointF(0.5, 0), QPointF(0.7, 0), QPointF(0.7, 1), QPointF(0.5, 1)}), false,
                  true);
    f->project().updateAllPrimitives();
    check(QStringLiteral("band"), {{pointIn(placeB, 0.2), halfOrange}, {pointIn(placeB, 0.7), orange}});
    if (QTest::currentTestFailed())
        return;
    sa->setOutputCorners(corners(placeA));
    sa->invalidateGeometry();
    f->project().updateAllPrimitives();
    check(QStringLiteral("slice moved off the band"),
          {{pointIn(placeB, 0.2), orange}, {pointIn(placeA, 0.2), orange}, {pointIn(placeA, 0.8), orange}});
}

void TestCanvasMasks::inputMapCutsOfManySlices_data()
{
    QTest::addColumn<bool>("cached");
    QTest::newRow("composed") << false;
    QTest::newRow("kept") << true;
}

void TestCanvasMasks::inputMapCutsOfManySlices()
{
    QFETCH(bool, cached);
    SettingsStore::instance()->setValue("MASKCACHE", cached);
    makeCanvasOnly();
    f->project().setOption(Project::ShowSliceContent, true);
    const double w = 1.0 / 3;
    QVector<Area *> cells;
    QVector<QPair<QPointF, QPointF>> sides; // left and right of each cell's middle
    for (int i = 0; i < 9; ++i) {
        const QRectF cell((i % 3) * w, (i / 3) * w, w, w);
        cells << sliceAt(corners(cell), corners(cell), i == 0);
        sides << qMakePair(cell.center() - QPointF(0.2 * w, 0), cell.center() + QPointF(0.2 * w, 0));
    }
    // The disc on the left for even cells, on the right for odd ones.
    auto discOf = [&sides](int i) { return i % 2 == 0 ? sides[i].first : sides[i].second; };
    for (int i = 0; i < 9; ++i)
        addImageMask(cells[i], true, {qMakePair(discOf(i), 0.05)});
    f->project().setInputMode(true);
    f->makeCurrent(cells[0]);
    f->canvas->fitRect(QRectF(0, 0, 1, 1), 10);
    f->project().updateAllPrimitives();

    for (int pass = 0; pass < 2; ++pass) { // the second reads kept copies
        const QImage canvas = f->paintAndGrab();
        QVERIFY(!canvas.isNull());
        for (int i = 0; i < 9; ++i) {
            for (const QPointF &p : {sides[i].first, sides[i].second}) {
                const QColor expected = p == discOf(i) ? orange : QColor(Qt::black);
                const QColor c = onCanvas(canvas, p);
                QVERIFY2(sameColour(c, expected),
                         qPrintable(QStringLiteral("pass %1, cell %2 at %3, %4: %5, %6 expected")
                                        .arg(pass)
                                        .arg(i)
                                        .arg(p.x())
                                        .arg(p.y())
                                        .arg(describe(c), describe(expected))));
            }
        }
    }
}

void TestCanvasMasks::keptVeilsOfManySlicesAfterChanges()
{
    makeCanvasOnly();
    f->project().setOption(Project::ShowSliceContent, true);
    f->project().setEditMode(1);
    // U, drawn first, shows through wherever a slice's masks cut it.
    sliceAt(corners(QRectF(0, 0, 1, 1)), corners(QRectF(0, 0, 1, 1)), true);
    const QRectF places[4] = {
        {0.05, 0.3, 0.2, 0.4}, {0.3, 0.3, 0.2, 0.4}, {0.55, 0.3, 0.2, 0.4}, {0.8, 0.3, 0.15, 0.4}};
    auto band = [](double from, double to) { return QPolygonF({{from, 0}, {to, 0}, {to, 1}, {from, 1}}); };
    QVector<Area *> row;
    for (int i = 0; i < 3; ++i)
        row << sliceAt(corners(places[i]), corners(QRectF(0, 0, 1, 1)));
    // The first with two masks over one another, the others one each.
    addVectorMask(row[0], false, band(0, 0.6), false);
    addVectorMask(row[0], false, band(0.4, 0.8), false);
    addVectorMask(row[1], false, band(0, 0.4), false);
    addVectorMask(row[2], false, band(0.6, 1), false);
    f->makeCurrent(row[2]);
    f->canvas->fitRect(QRectF(0, 0, 1, 1), 10);
    f->project().updateAllPrimitives();

    const QColor halfOrange(orange.red() / 2, orange.green() / 2, orange.blue() / 2);
    const QColor quarterOrange(orange.red() / 4, orange.green() / 4, orange.blue() / 4);
    // Per place, the colour at x = 0.1, 0.3, 0.5, 0.7, 0.9 of its own
    // square (middle row), clear of the masks' edges and outlines.
    struct Expected
    {
        int place;
        QVector<QColor> colours;
    };
    auto check = [&](const QString &step, const QVector<Expected> &shown) {
        const QImage canvas = f->paintAndGrab();
        QVERIFY(!canvas.isNull());
        for (const Expected &e : shown) {
            for (int k = 0; k < e.colours.size(); ++k) {
                const QRectF &place = places[e.place];
                const QPointF p(place.left() + (0.1 + 0.2 * k) * place.width(), place.center().y());
                const QColor c = onCanvas(canvas, p);
                QVERIFY2(sameColour(c, e.colours[k], 5),
                         qPrintable(QStringLiteral("%1, place %2 at %3: %4, %5 expected")
                                        .arg(step)
                                        .arg(e.place)
                                        .arg(0.1 + 0.2 * k)
                                        .arg(describe(c), describe(e.colours[k]))));
            }
        }
    };
    const QColor o = orange;
    const QColor h = halfOrange;
    const QColor q = quarterOrange;
    check(QStringLiteral("three slices"),
          {{0, {h, h, q, h, o}}, {1, {h, h, o, o, o}}, {2, {o, o, o, h, h}}, {3, {o, o, o, o, o}}});
    if (QTest::currentTestFailed())
        return;

    // The first slice's second mask taken away: its veil shrinks, and those
    // after it in the kept vertices move.
    VectorMask *second = row[0]->outputMasks().last();
    QVERIFY(row[0]->takeMask(second));
    delete second;
    row[0]->changed(false);
    f->project().updateAllPrimitives();
    check(QStringLiteral("mask taken away"),
          {{0, {h, h, h, o, o}}, {1, {h, h, o, o, o}}, {2, {o, o, o, h, h}}});
    if (QTest::currentTestFailed())
        return;

    // The middle slice deleted: U shows there unveiled.
    f->project().deletePrimitives({row[1]->id()});
    row.remove(1);
    f->project().updateAllPrimitives();
    check(QStringLiteral("slice deleted"),
          {{0, {h, h, h, o, o}}, {1, {o, o, o, o, o}}, {2, {o, o, o, h, h}}});
    if (QTest::currentTestFailed())
        return;

    // A slice added at the end, and the last one's mask inverted.
    Area *added = sliceAt(corners(places[3]), corners(QRectF(0, 0, 1, 1)));
    addVectorMask(added, false, band(0, 0.4), false);
    row[1]->outputMasks().last()->invert.setBoolValue(true);
    row[1]->changed(false);
    f->makeCurrent(row[1]);
    f->project().updateAllPrimitives();
    check(QStringLiteral("slice added, mask inverted"),
          {{0, {h, h, h, o, o}}, {1, {o, o, o, o, o}}, {2, {h, h, h, o, o}}, {3, {h, h, o, o, o}}});
}

void TestCanvasMasks::keptStateFollowsRandomEdits_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {5u, 17u, 29u, 43u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void TestCanvasMasks::keptStateFollowsRandomEdits()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    auto uniform = [&random](double low, double high) { return low + (high - low) * random.generateDouble(); };
    auto chance = [&random](int in) { return random.bounded(in) == 0; };
    // The setting is read when the program starts: one per run.
    SettingsStore::instance()->setValue("MASKCACHE", random.bounded(2) == 1);
    makeCanvasOnly();
    f->project().setOption(Project::ShowSliceContent, true);
    WorkContext *context = &f->fixture.context;
    Project *project = f->fixture.project.get();

    // Slices in cells of a 3 x 2 grid on the output, one slice a cell, so
    // that they never meet there; their rectangles on the input map overlap.
    constexpr int Cells = 6;
    struct Live
    {
        Area *slice = nullptr;
        int cell = 0;
        QPointF origin;
        QPointF across;
        QPointF up;
        QPolygonF outputCorners() const
        {
            return QPolygonF({origin + up, origin + across + up, origin + across, origin});
        }
    };
    std::vector<Live> live;
    auto placeIn = [&](Live &l) {
        const QPointF cell((l.cell % 3) / 3.0, (l.cell / 3) * 0.5);
        const double skew = uniform(-0.04, 0.04);
        l.across = QPointF(uniform(0.18, 0.25), uniform(-0.02, 0.02));
        l.up = QPointF(skew, uniform(0.28, 0.36));
        l.origin = cell + QPointF(0.04 + qMax(0.0, -skew), 0.07);
    };
    auto randomInput = [&] {
        // Now and then the whole picture, as a new slice takes it: its
        // input masks then fill a mask target alone.
        if (chance(4))
            return corners(QRectF(0, 0, 1, 1));
        const double x = uniform(0, 0.5);
        const double y = uniform(0, 0.5);
        return corners(QRectF(x, y, uniform(0.3, 1 - x), uniform(0.3, 1 - y)));
    };
    auto randomFigure = [&] {
        const double x = uniform(0.05, 0.5);
        const double y = uniform(0.05, 0.5);
        return corners(QRectF(x, y, uniform(0.2, 0.9 - x), uniform(0.2, 0.9 - y)));
    };
    auto randomDiscs = [&] {
        QVector<QPair<QPointF, double>> discs;
        for (int k = int(random.bounded(2)); k < 2; ++k)
            discs << qMakePair(QPointF(uniform(0, 1), uniform(0, 1)), uniform(0.12, 0.35));
        return discs;
    };
    auto group = new GroupPrimitives(context);
    project->addPrimitive(group);
    auto addLive = [&](bool first) {
        QVector<int> free;
        for (int c = 0; c < Cells; ++c)
            if (std::none_of(live.begin(), live.end(), [c](const Live &l) { return l.cell == c; }))
                free << c;
        Live l;
        l.cell = free.at(int(random.bounded(free.size())));
        placeIn(l);
        l.slice = sliceAt(l.outputCorners(), randomInput(), first);
        if (chance(3))
            project->dropInside(group->id(), l.slice->id(), {l.slice->id()});
        live.push_back(l);
    };
    for (int i = 0; i < 3; ++i)
        addLive(i == 0);

    // What a canvas made anew shows now: a second canvas of the same size
    // with a compositor of its own, made in its context on its first pass,
    // while the canvas under test waits with its compositor put aside. The
    // second canvas takes the work context's canvas GL (where the items
    // upload their meshes) as it comes and goes: the first one's is put back.
    auto anewPicture = [&]() -> QImage {
        MasterRender *kept = context->canvasRender();
        QWidget *keptCanvas = context->canvas();
        QOpenGLWidget *keptWidget = context->canvasGLWidget();
        QOpenGLContext *keptContext = context->canvasGLContext();
        KorboOpenGLFunctions *keptFunctions = context->canvasGLFunctions();
        QWidget window;
        window.resize(f->window.size());
        auto *fresh = new Canvas(context, &window);
        fresh->setGeometry(f->canvas->geometry());
        fresh->layout()->invalidate();
        fresh->layout()->activate();
        connect(fresh, &Canvas::initializeOpenGLContext, fresh, [fresh, context, project](QOpenGLContext *gl) {
            auto *render = new MasterRender(new ProjectRenderScene(project, fresh), fresh);
            render->initializeGL(gl, MasterRender::OpenGLWidget, fresh->glCanvas());
            context->setCanvasRender(render);
        });
        f->canvas->glCanvas()->setUpdatesEnabled(false);
        QImage image;
        window.show();
        if (ProgressWait::waitForWindowExposed(&window)
            && ProgressWait::waitFor([fresh] { return !fresh->firstPaintPending(); }, 30000)) {
            fresh->fitRect(QRectF(0, 0, 1, 1), 10);
            QSignalSpy painted(fresh, &Canvas::endPaint);
            fresh->glCanvas()->update();
            if (ProgressWait::waitFor([&] { return !painted.isEmpty(); }, 30000))
                image = fresh->glCanvas()->grabFramebuffer();
        }
        delete fresh;
        context->setCanvasRender(kept);
        context->setCanvas(keptCanvas);
        context->setCanvasGLWidget(keptWidget);
        context->setCanvasGLContext(keptContext);
        context->setCanvasGLFunctions(keptFunctions);
        f->canvas->glCanvas()->setUpdatesEnabled(true);
        return image;
    };

    int passes = 0;
    int comparedAnew = 0;
    int comparedOutput = 0;
    QString last = QStringLiteral("start");
    auto passAndCompare = [&]() {
        f->canvas->fitRect(QRectF(0, 0, 1, 1), 10);
        project->updateAllPrimitives();
        QImage shown;
        // Sometimes two passes: the second reads what the first kept.
        for (int n = chance(2) ? 2 : 1; n > 0; --n)
            shown = f->paintAndGrab();
        QVERIFY(!shown.isNull());
        ++passes;
        const QImage anew = anewPicture();
        QVERIFY(!anew.isNull());
        QCOMPARE(anew.size(), shown.size());
        const bool inputMap = project->inputMode();
        const QString state = QStringLiteral("pass %1 after %2 (%3 map, %4 editing, %5 slices)")
                                  .arg(passes)
                                  .arg(last, inputMap ? "input" : "output", project->editMode() ? "mask" : "slice")
                                  .arg(live.size());
        // The corner and node markers and the masks' outlines show what the
        // canvas keeps of the editing (points hovered, selected, current),
        // no part of the masks: pixels near them are left out.
        QImage hidden(shown.size(), QImage::Format_Grayscale8);
        hidden.fill(0);
        {
            QPainter painter(&hidden);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            auto around = [&](const QPointF &map, double radius) {
                painter.drawEllipse(f->view(map), radius, radius);
            };
            for (const Live &l : live) {
                for (const QPointF &c : l.slice->editorPolygon(inputMap))
                    around(c, 36);
                const QList<PolygonRecord> &records =
                    inputMap ? l.slice->inputMaskPolygons() : l.slice->outputMaskPolygons();
                for (const PolygonRecord &record : records) {
                    QPolygonF outline;
                    for (const QPointF &node : record.polygon) {
                        around(node, 20);
                        outline << f->view(node);
                    }
                    painter.setPen(QPen(Qt::white, 8));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawPolygon(outline);
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(Qt::white);
                }
            }
            for (const QPointF &c : group->editorPolygon(inputMap))
                around(c, 36);
        }
        auto clearOfMarkers = [&hidden](const QPointF &v) {
            const QPoint p = v.toPoint();
            return hidden.rect().contains(p) && qGray(hidden.pixel(p)) == 0;
        };
        int comparedPixels = 0;
        for (int y = 0; y < shown.height(); y += 2) {
            for (int x = 0; x < shown.width(); x += 2) {
                if (!clearOfMarkers(QPointF(x, y)))
                    continue;
                ++comparedPixels;
                if (shown.pixel(x, y) != anew.pixel(x, y)) {
                    QFAIL(qPrintable(QStringLiteral("%1: at %2, %3 the canvas shows %4, a new canvas %5")
                                         .arg(state)
                                         .arg(x)
                                         .arg(y)
                                         .arg(describe(QColor(shown.pixel(x, y))),
                                              describe(QColor(anew.pixel(x, y))))));
                }
            }
        }
        comparedAnew += comparedPixels;
        if (inputMap)
            return;
        // Inside every slice, clear of edges and markers, the output's
        // colour, half dark where the slice's output vector masks cut.
        const QImage output = outputFrame();
        QVERIFY(!output.isNull());
        for (const Live &l : live) {
            for (const double u : {0.3, 0.5, 0.7}) {
                for (const double v : {0.3, 0.5, 0.7}) {
                    const QPointF q = l.origin + u * l.across + v * l.up;
                    const QPoint o(int(q.x() * output.width()), int((1 - q.y()) * output.height()));
                    const QPointF vp = f->view(q);
                    if (!uniformAround(output, o, 2) || !uniformAround(shown, vp.toPoint(), 2)
                        || !clearOfMarkers(vp))
                        continue;
                    QColor expected = at(output, q);
                    if (inCutOfAll(l.slice->outputMaskPolygons(), q))
                        expected = half(expected);
                    const QColor c = onCanvas(shown, q);
                    QVERIFY2(sameColour(c, expected, 5),
                             qPrintable(QStringLiteral("%1: at %2, %3 the canvas shows %4, the output %5")
                                            .arg(state)
                                            .arg(q.x())
                                            .arg(q.y())
                                            .arg(describe(c), describe(expected))));
                    ++comparedOutput;
                }
            }
        }
    };

    auto randomLive = [&]() -> Live & { return live[size_t(random.bounded(int(live.size())))]; };
    auto withVectorMasks = [&] {
        QVector<VectorMask *> masks;
        for (const Live &l : live)
            masks << l.slice->outputMasks().toVector() << l.slice->inputMasks().toVector();
        return masks;
    };
    auto withImageMasks = [&] {
        QVector<MapPrimitive *> owners;
        for (const Live &l : live)
            if (l.slice->imageMaskCount() > 0)
                owners << l.slice;
        if (group->imageMaskCount() > 0)
            owners << group;
        return owners;
    };
    for (int event = 0; event < 60; ++event) {
        switch (random.bounded(14)) {
        case 0:
            if (int(live.size()) == Cells)
                continue;
            addLive(false);
            last = QStringLiteral("slice added");
            break;
        case 1: {
            if (live.size() <= 1)
                continue;
            const size_t gone = size_t(random.bounded(int(live.size())));
            project->deletePrimitives({live[gone].slice->id()});
            live.erase(live.begin() + std::ptrdiff_t(gone));
            last = QStringLiteral("slice deleted");
            break;
        }
        case 2: {
            Live &l = randomLive();
            placeIn(l);
            l.slice->setOutputCorners(l.outputCorners());
            l.slice->invalidateGeometry();
            last = QStringLiteral("slice moved");
            break;
        }
        case 3: {
            Area *slice = randomLive().slice;
            slice->setInputCorners(randomInput());
            slice->invalidateGeometry();
            last = QStringLiteral("input corners changed");
            break;
        }
        case 4: {
            const bool inputSide = chance(2);
            addVectorMask(randomLive().slice, inputSide, randomFigure(), chance(2));
            last = QStringLiteral("%1 vector mask added").arg(inputSide ? "input" : "output");
            break;
        }
        case 5: {
            const QVector<VectorMask *> masks = withVectorMasks();
            if (masks.isEmpty())
                continue;
            VectorMask *mask = masks.at(int(random.bounded(masks.size())));
            auto *slice = static_cast<Area *>(mask->owner());
            QVERIFY(slice->takeMask(mask));
            delete mask;
            slice->changed(false);
            last = QStringLiteral("vector mask taken away");
            break;
        }
        case 6: {
            const QVector<VectorMask *> masks = withVectorMasks();
            if (masks.isEmpty())
                continue;
            VectorMask *mask = masks.at(int(random.bounded(masks.size())));
            const QPolygonF figure = randomFigure();
            for (int i = 0; i < mask->nodes.size() && i < figure.size(); ++i) {
                VectorFigureNode node = mask->nodes.at(i);
                node.point = figure.at(i);
                mask->setNode(i, node);
            }
            mask->owner()->changed(false);
            last = QStringLiteral("vector mask's figure moved");
            break;
        }
        case 7: {
            const QVector<VectorMask *> masks = withVectorMasks();
            if (masks.isEmpty())
                continue;
            VectorMask *mask = masks.at(int(random.bounded(masks.size())));
            mask->invert.setBoolValue(!mask->invert.toBool());
            mask->owner()->changed(false);
            last = QStringLiteral("vector mask inverted");
            break;
        }
        case 8: {
            const bool inputSide = chance(2);
            const bool onGroup = chance(3);
            addImageMask(onGroup ? static_cast<MapPrimitive *>(group) : randomLive().slice, inputSide,
                         randomDiscs());
            last = QStringLiteral("%1 image mask added to a %2").arg(inputSide ? "input" : "output",
                                                                     onGroup ? "group" : "slice");
            break;
        }
        case 9: {
            const QVector<MapPrimitive *> owners = withImageMasks();
            if (owners.isEmpty())
                continue;
            MapPrimitive *owner = owners.at(int(random.bounded(owners.size())));
            f->canvas->glCanvas()->makeCurrent();
            delete owner->removeImageMask(int(random.bounded(owner->imageMaskCount())));
            owner->refreshImageMasks();
            owner->changed(false);
            last = QStringLiteral("image mask taken away from a %1").arg(owner == group ? "group" : "slice");
            break;
        }
        case 10:
            f->makeCurrent(randomLive().slice);
            last = QStringLiteral("current slice changed");
            break;
        case 11:
            project->setInputMode(!project->inputMode());
            last = QStringLiteral("map switched");
            break;
        case 12:
            // As the tools panel switches it.
            project->setEditMode(1 - project->editMode());
            emit project->editModeChanged(project->editMode() == 0);
            last = QStringLiteral("editing mode switched");
            break;
        default: {
            // A slice joins or leaves the group, as dropped on the list.
            const int id = randomLive().slice->id();
            if (project->primitiveById(id)->parentGroup())
                project->dropAfter(group->id(), id, {id});
            else
                project->dropInside(group->id(), id, {id});
            last = QStringLiteral("slice joined or left the group");
            break;
        }
        }
        if (QTest::currentTestFailed())
            return;
        project->updateAllPrimitives();
        if (chance(2)) {
            passAndCompare();
            if (QTest::currentTestFailed())
                return;
        }
    }
    // The last pass on the output map, compared with the output too.
    if (project->inputMode())
        project->setInputMode(false);
    passAndCompare();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(passes >= 10, qPrintable(QString::number(passes)));
    // Enough of the view and of the slices was compared to mean something.
    QVERIFY2(comparedAnew >= passes * 5000, qPrintable(QString::number(comparedAnew)));
    QVERIFY2(comparedOutput >= 10, qPrintable(QString::number(comparedOutput)));
}
