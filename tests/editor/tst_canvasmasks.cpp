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
#include "model/VectorMask.h"
#include "render/GLFramebuffer.h"
#include "render/KorboOpenGLFunctions.h"
#include "render/MasterRender.h"
#include "render/ProjectRenderScene.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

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
        auto *mask = new VectorMask(a, VectorMask::OutputSide);
        for (const QPointF &p : {QPointF(0, 0), QPointF(0.35, 0), QPointF(0.35, 1), QPointF(0, 1)}) {
            VectorFigureNode node;
            node.point = p;
            mask->appendNode(node);
        }
        a->addMask(mask);
        a->changed(false);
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

KORBO_TEST_GL_MAIN(TestCanvasMasks)
#include "tst_canvasmasks.moc"
