/*
 * Draws small scenes through the compositor into an offscreen target and compares the pixels,
 * covering masks and their caches, edge blends, draw order, highlight mode, the adjusting pattern
 * and the editor overlay. A test fills a SliceFixture, puts its view() into the FakeScene, draws
 * with frame() and reads the target back. The fixture owns what the view points to, so it must
 * outlive the frame. Changes to its blocks, curves and caches reach the next frame through those
 * pointers, while changed quads, flags or mask lists need a new view.
 */
#include "app/SettingsStore.h"
#include "render/MasterRender.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestMesh.h"

#include <QOpenGLWidget>

#include <cmath>
#include <limits>
#include <vector>

void korboInitResources();

namespace {

// Normalised coordinates times 64 give pixels, so 0.25 falls on 16 and 0.5 on 32. The size is also
// small enough for automatic supersampling, which makes the masks 128 by 128.
const QSize renderSize(64, 64);

// Answers the compositor's questions straight from public fields, so a test can change them
// between two frames. Setting a field announces nothing: a test that changes targetSize has to
// emit targetSizeChanged() itself.
class FakeScene : public RenderScene
{
public:
    RenderSceneState sceneState;
    QVector<RenderSlice> sliceList;
    RenderCurrent current;
    QVector<RenderOverlayMark> marks;
    QVector<QPair<int, int>> hover;

    RenderSceneState state() const override { return sceneState; }
    QVector<RenderSlice> slices() const override { return sliceList; }
    RenderCurrent currentElement() const override { return current; }
    QVector<RenderOverlayMark> overlayMarks() const override { return marks; }
    QVector<QPair<int, int>> hoverMarks() const override { return hover; }
};

// One slice's records as the slice would keep them.
struct SliceFixture
{
    // Tests with several slices give each one its own id; highlight mode finds the current slice
    // by it.
    int id = 1;
    AreaShaderData block;
    MaskPolygonBuffers buffers;
    EdgeBlendCurves curves;
    // The view carries the addresses of these two caches, so what one frame composes stays here
    // for the next frame and for the test to inspect or invalidate.
    MaskCache inCache;
    MaskCache outCache;
    QVector<MaskShaderData> inMasks;
    QVector<MaskShaderData> outMasks;
    BlendQuads blendQuads;
    BlendQuads guideQuads;
    bool inVector = false;
    bool outVector = false;
    bool flipped = false;
    RenderGroup *group = nullptr;

    // Copies the id, quads and flags but takes the addresses of the block, buffers, curves, caches
    // and masks. Adding to or clearing a mask list after this call can leave the view with
    // dangling pointers, so the view has to be taken again.
    RenderSlice view()
    {
        RenderSlice s;
        s.id = id;
        s.block = &block;
        s.maskBuffers = &buffers;
        s.blendCurves = &curves;
        s.blendQuads = blendQuads;
        s.guideQuads = guideQuads;
        s.hasInputVectorMasks = inVector;
        s.hasOutputVectorMasks = outVector;
        // The loop variable must be a reference: the address of a copy would be dead as soon as
        // the loop moved on.
        for (const MaskShaderData &m : inMasks)
            s.inputImageMasks << &m;
        for (const MaskShaderData &m : outMasks)
            s.outputImageMasks << &m;
        s.inputCache = &inCache;
        s.outputCache = &outCache;
        s.group = group;
        s.sourceVFlipped = flipped;
        return s;
    }
};

// Sets the texture and leaves the other fields at their defaults. With these solid textures the
// mask acts as one factor over the whole picture: white keeps the slice, grey 128 halves it and
// black removes it.
MaskShaderData imageMask(GLuint texture)
{
    MaskShaderData m;
    m.texture = texture;
    return m;
}

} // namespace

class TstMasterRender : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
    GlTestContext m_gl;
    MeshBufferInfo m_fullMesh;
    MeshBufferInfo m_leftMesh;
    MeshBufferInfo m_rightMesh;
    GLuint m_white = 0;
    GLuint m_red = 0;
    // Grey 128 stands for a factor of 128 / 255, about 0.5. White through one such mask reads 128,
    // through two 128 * 128 / 255, about 64; most expected values below come from these two
    // products.
    GLuint m_half = 0;
    GLuint m_zero = 0;

    // Uploads mask triangles or quads as tightly packed floats, three per vertex: x, y and the
    // edge value. The caller owns the returned name and deletes it after the last frame that draws
    // from it.
    GLuint makeBuffer(const QVector<float> &floats)
    {
        auto *f = m_gl.gl();
        GLuint buffer = 0;
        f->glGenBuffers(1, &buffer);
        f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        f->glBufferData(GL_ARRAY_BUFFER, floats.size() * 4, floats.constData(), GL_STATIC_DRAW);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        return buffer;
    }

    // Gives the fixture one opaque layer on the given mesh and leaves its masks, blends and caches
    // as they are. Call it before view(), because the orientation flag is copied into the view.
    void slice(SliceFixture &s, const MeshBufferInfo &mesh, GLuint texture, bool flipped = false)
    {
        s.block.mesh = mesh;
        s.block.layerCount = 1;
        s.block.layers[0].texture = texture;
        s.block.layers[0].opacity = 1.0f;
        s.block.layers[0].flipped = flipped ? 1 : 0;
        // The orientation is kept twice: the layer's flag turns the picture, and this one reaches
        // the compositor as sourceVFlipped so that the input masks can turn with it.
        s.flipped = flipped;
    }

    // Draws one frame into the test target, then binds the target again so that the pixel reads
    // that follow do not depend on which framebuffer the compositor left bound.
    void frame(MasterRender &render)
    {
        render.render(renderSize, m_gl.targetFramebuffer());
        m_gl.bindTarget();
    }

    // The scene's size is set before initializeGL(), which takes it over as the compositor's first
    // size. The compositor goes on asking the scene for its state, so the scene must be declared
    // before the returned pointer and so be destroyed after it.
    std::unique_ptr<MasterRender> makeRender(FakeScene &scene)
    {
        scene.sceneState.targetSize = renderSize;
        auto render = std::make_unique<MasterRender>(&scene);
        render->initializeGL(m_gl.context(), MasterRender::ContextWithSurface, m_gl.surface());
        return render;
    }

private slots:
    void initTestCase()
    {
        // The compositor's shader programs are built from the registered resources, so this has to
        // run before the first makeRender().
        korboInitResources();
        QVERIFY(m_gl.isValid());
        m_gl.createTarget(renderSize);
        m_fullMesh = TestMesh::create(0);
        // The mesh polygons use y upwards, like pixel(): y 0 is the bottom row of the target. The
        // left and right meshes share the edge at x 0.5, which is pixel 32.
        m_leftMesh = TestMesh::create(0, QPolygonF({{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}}));
        m_rightMesh = TestMesh::create(0, QPolygonF({{0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}}));
        m_white = m_gl.solidTexture(Qt::white);
        m_red = m_gl.solidTexture(Qt::red);
        m_half = m_gl.solidTexture(QColor(128, 128, 128));
        m_zero = m_gl.solidTexture(QColor(0, 0, 0));
    }

    void cleanupTestCase()
    {
        TestMesh::free(m_fullMesh);
        TestMesh::free(m_leftMesh);
        TestMesh::free(m_rightMesh);
        GLuint textures[4] = {m_white, m_red, m_half, m_zero};
        m_gl.gl()->glDeleteTextures(4, textures);
    }

    // In automatic mode (0) the longer side decides and not the area: 1908 x 1908 with over 3.6
    // million pixels is still supersampled, while 1909 x 100 with fewer than 200,000 is not.
    // Setting 1 forces it on whatever the size, and 2 or a negative value turns it off.
    void supersamplingRule_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("msaa");
        QTest::addColumn<bool>("on");
        QTest::newRow("auto, full HD") << QSize(1920, 1080) << 0 << false;
        QTest::newRow("auto, 1600 x 1200") << QSize(1600, 1200) << 0 << true;
        QTest::newRow("auto, just under") << QSize(1908, 1908) << 0 << true;
        QTest::newRow("auto, 1909") << QSize(1909, 100) << 0 << false;
        QTest::newRow("auto, portrait full HD") << QSize(1080, 1920) << 0 << false;
        QTest::newRow("on, any size") << QSize(4000, 3000) << 1 << true;
        QTest::newRow("off") << QSize(640, 480) << 2 << false;
        QTest::newRow("negative is off") << QSize(640, 480) << -1 << false;
    }

    void supersamplingRule()
    {
        QFETCH(QSize, size);
        QFETCH(int, msaa);
        QFETCH(bool, on);
        QCOMPARE(MasterRender::maskSupersampling(size, msaa), on);
    }

    void resizeReadsTheSettingAndSizesMaskTargets()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        // 64 x 64 is below the automatic limit, so the factor is 2 and the mask targets are twice
        // as wide and high as the output.
        QCOMPARE(render->supersamplingFactor(), 2.0f);
        QCOMPARE(render->maskSize(), QSize(128, 128));
        QVERIFY(render->smoothMasks());

        // A side of 1920 is over the automatic limit, so the masks fall back to the output's own
        // size and smoothing goes off with the factor.
        render->resize(QSize(1920, 1080));
        QCOMPARE(render->supersamplingFactor(), 1.0f);
        QVERIFY(!render->smoothMasks());
        QCOMPARE(render->maskSize(), QSize(1920, 1080));

        SettingsStore::instance()->setValue("MSAA", 1);
        render->resize(QSize(1920, 1080)); // unchanged size: nothing re-read
        QCOMPARE(render->supersamplingFactor(), 1.0f);
        // A new size makes resize() read the setting again: MSAA is now 1, so 200 x 100 gets masks
        // of 400 x 200.
        render->resize(QSize(200, 100));
        QCOMPARE(render->supersamplingFactor(), 2.0f);
        QCOMPARE(render->maskSize(), QSize(400, 200));

        SettingsStore::instance()->setValue("MSAA", 2);
        render->resize(QSize(100, 100));
        QCOMPARE(render->supersamplingFactor(), 1.0f);
        QVERIFY(!render->smoothMasks());
        // The settings store is shared by the whole run. Left at 2, the key would switch
        // supersampling off for the tests that follow.
        SettingsStore::instance()->remove("MSAA");
    }

    void targetSizeChangeArrivesQueued()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        scene.sceneState.targetSize = QSize(40, 30);
        emit scene.targetSizeChanged();
        QCOMPARE(render->size(), renderSize); // not yet: queued
        // Delivers the queued resize. Between the signal and this call the compositor must go on
        // reporting its old size.
        QCoreApplication::processEvents();
        QCOMPARE(render->size(), QSize(40, 30));
    }

    // With a null context initializeGL() must leave the compositor uninitialised, and the later
    // calls must answer with 0, an empty array or no drawing at all, rather than reach for GL.
    void nothingHappensWithoutAContext()
    {
        FakeScene scene;
        MasterRender render(&scene);
        render.initializeGL(nullptr, MasterRender::ContextWithSurface, nullptr);
        QVERIFY(!render.isGLInitialised());
        QCOMPARE(render.patternTexture(QSize(8, 8)), GLuint(0));
        QCOMPARE(render.readBackPattern(), QByteArray());
        m_gl.bindTarget();
        // Blue is the witness: a frame that ran without slices would leave black, so blue
        // afterwards shows that render() did not even clear the target.
        m_gl.gl()->glClearColor(0, 0, 1, 1);
        m_gl.gl()->glClear(GL_COLOR_BUFFER_BIT);
        render.render(renderSize, m_gl.targetFramebuffer());
        QCOMPARE(m_gl.pixel(10, 10), QColor(Qt::blue));
    }

    void initialisesThroughAnOpenGLWidget()
    {
        QOpenGLWidget widget;
        widget.resize(64, 64);
        // A QOpenGLWidget gets its context and framebuffer when it is first shown, so it has to be
        // exposed before its context can be handed over.
        widget.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&widget));
        QVERIFY(widget.context());
        FakeScene scene;
        scene.sceneState.targetSize = QSize(32, 16);
        auto render = std::make_unique<MasterRender>(&scene);
        render->initializeGL(widget.context(), MasterRender::OpenGLWidget, &widget);
        QVERIFY(render->isGLInitialised());
        QCOMPARE(QOpenGLContext::currentContext(), widget.context());
        QCOMPARE(render->size(), QSize(32, 16));

        // A size change arrives queued and resizes through the widget's context.
        // Which context is current afterwards is not checked: the widget may
        // repaint (and compose through its window's context) in the same pass.
        QVERIFY(m_gl.makeCurrent());
        // The test's own context is current when the signal goes out, so the compositor has to
        // switch to the widget's context by itself in order to resize.
        scene.sceneState.targetSize = renderSize;
        emit scene.targetSizeChanged();
        QTRY_COMPARE(render->size(), renderSize);

        // A mask cached by a compositor of another context is not bound here
        // (framebuffer objects are per context): it is made anew.
        QVERIFY(m_gl.makeCurrent());
        FakeScene other;
        auto first = makeRender(other);
        SliceFixture s;
        slice(s, m_fullMesh, m_white);
        // An output mask with caching allowed makes the first compositor keep a framebuffer in the
        // fixture's cache. That framebuffer belongs to the test's own context.
        s.outMasks << imageMask(m_half);
        other.sliceList = {s.view()};
        frame(*first);
        const GLFramebuffer *fromFirst = s.outCache.framebuffer.get();
        QVERIFY(fromFirst && s.outCache.valid);

        widget.makeCurrent();
        // The same fixture is now drawn in the widget's context. Its mesh and textures were made
        // in the test's context, so this works only because the two contexts share such objects;
        // framebuffer objects are not shared.
        scene.sliceList = {s.view()};
        // The widget draws into a framebuffer of its own, so its name is passed here instead of 0.
        render->render(renderSize, widget.defaultFramebufferObject());
        // The cache was still marked valid, so validity alone must not be enough for reuse: the
        // compositor also has to see that the framebuffer is of no use in this context.
        QVERIFY(s.outCache.framebuffer.get() != fromFirst);
        QVERIFY(s.outCache.framebuffer->isUsableHere());
        auto *f = widget.context()->versionFunctions<QOpenGLFunctions_2_1>();
        unsigned char pixel[4] = {0, 0, 0, 0};
        f->glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        // White through the grey 128 mask must read 128, which shows that the mask composed anew
        // is complete and was applied, not merely allocated.
        QVERIFY2(std::abs(int(pixel[0]) - 128) <= 2, qPrintable(QString::number(pixel[0])));

        // Each renderer frees its framebuffers in its own context and hands the
        // caller's context back.
        QVERIFY(m_gl.makeCurrent());
        render.reset();
        QCOMPARE(QOpenGLContext::currentContext(), m_gl.context());
        // The cached framebuffer now belongs to the widget's context, so that context is made
        // current before it is freed. The first compositor is then released with its own context
        // current.
        widget.makeCurrent();
        s.outCache.framebuffer.reset();
        QVERIFY(m_gl.makeCurrent());
        first.reset();
    }

    void sliceWithoutMasksIsDrawnWhole()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        SliceFixture s;
        slice(s, m_fullMesh, m_red);
        scene.sliceList = {s.view()};
        frame(*render);
        QCOMPARE(m_gl.pixel(2, 2), QColor(Qt::red));
        QCOMPARE(m_gl.pixel(61, 61), QColor(Qt::red));
        // With no masks there is nothing to compose, so neither cache may be given a framebuffer.
        QVERIFY(!s.inCache.framebuffer && !s.outCache.framebuffer);
    }

    // Runs each side through the four pairings of cached and uncached, because the slice's mask
    // and its group's mask can each come from a kept framebuffer or be composed for the frame, and
    // the product must not depend on which.
    void imageMaskTimesGroupMask_data()
    {
        QTest::addColumn<bool>("inputSide");
        QTest::addColumn<bool>("groupCached");
        QTest::addColumn<bool>("sliceCached");
        for (bool input : {true, false}) {
            const char *side = input ? "input" : "output";
            QTest::addRow("%s, both cached", side) << input << true << true;
            QTest::addRow("%s, group cached, slice not", side) << input << true << false;
            QTest::addRow("%s, slice cached, group not", side) << input << false << true;
            QTest::addRow("%s, neither cached", side) << input << false << false;
        }
    }

    void imageMaskTimesGroupMask()
    {
        QFETCH(bool, inputSide);
        QFETCH(bool, groupCached);
        QFETCH(bool, sliceCached);
        FakeScene scene;
        auto render = makeRender(scene);
        MaskCache groupIn;
        MaskCache groupOut;
        // The group and the slice set noCache separately, so one may keep its mask while the other
        // has it composed again for each frame.
        groupIn.noCache = groupOut.noCache = !groupCached;
        const MaskShaderData groupMask = imageMask(m_half);
        RenderGroup group;
        (inputSide ? group.inputImageMasks : group.outputImageMasks) << &groupMask;
        group.inputCache = &groupIn;
        group.outputCache = &groupOut;

        SliceFixture s;
        slice(s, m_fullMesh, m_white);
        s.inCache.noCache = s.outCache.noCache = !sliceCached;
        (inputSide ? s.inMasks : s.outMasks) << imageMask(m_half);
        s.group = &group;
        scene.sliceList = {s.view()};
        // Twice: the second frame takes whatever the first one cached.
        for (int i = 0; i < 2; ++i) {
            frame(*render);
            const QRgb got = m_gl.rgba(32, 32);
            // Half times half: 128 * 128 / 255 is about 64. A result near 128 would mean that one
            // of the two masks was lost, and one near 32 that a cached product was multiplied in
            // once more on the second frame.
            QVERIFY2(std::abs(qRed(got) - 64) <= 2, qPrintable(QString("frame %1: %2").arg(i).arg(qRed(got))));
        }
        MaskCache &own = inputSide ? s.inCache : s.outCache;
        MaskCache &groupCache = inputSide ? groupIn : groupOut;
        // valid must follow the cache setting of each owner: a mask composed with noCache set must
        // not mark the cache as holding something to reuse.
        QCOMPARE(own.valid, sliceCached);
        QCOMPARE(groupCache.valid, groupCached);
        if (sliceCached)
            QCOMPARE(own.framebuffer->internalFormat(), GLenum(GL_R8));
    }

    void invertedVectorMaskCutsTheSlice()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        SliceFixture s;
        slice(s, m_fullMesh, m_white);
        // An inverted mask keeps its inside: the tessellated area to remove is
        // the frame around the hole 0.25..0.75, edge value 0.
        const QVector<float> frameQuads = {
            0, 0, 0, 1, 0, 0, 1, 0.25f, 0, 0, 0.25f, 0,          // bottom band
            0, 0.75f, 0, 1, 0.75f, 0, 1, 1, 0, 0, 1, 0,          // top band
            0, 0.25f, 0, 0.25f, 0.25f, 0, 0.25f, 0.75f, 0, 0, 0.75f, 0, // left
            0.75f, 0.25f, 0, 1, 0.25f, 0, 1, 0.75f, 0, 0.75f, 0.75f, 0, // right
        };
        const GLuint buffer = makeBuffer(frameQuads);
        s.buffers.outputBuffer = buffer;
        // The compositor is given the size in bytes: four bands of four vertices with three floats
        // each make 48 floats, or 192 bytes.
        s.buffers.outputBytes = frameQuads.size() * 4;
        s.outVector = true;
        scene.sliceList = {s.view()};
        frame(*render);
        // Pixel 32 lies at about 0.5, inside the hole, and stays white. The other three probes
        // fall in the lower left corner, the right band and the top band, where the slice is cut
        // away to the black background.
        QCOMPARE(m_gl.pixel(32, 32), QColor(Qt::white));
        QCOMPARE(m_gl.pixel(4, 4), QColor(Qt::black));
        QCOMPARE(m_gl.pixel(60, 32), QColor(Qt::black));
        QCOMPARE(m_gl.pixel(32, 60), QColor(Qt::black));
        m_gl.gl()->glDeleteBuffers(1, &buffer);
    }

    void edgeBlendFadesTheSliceEdge()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        SliceFixture s;
        slice(s, m_fullMesh, m_white);
        // Left edge zone: the first two points on the edge, faded to 0 there.
        s.blendQuads[3] = QPolygonF({{0, 0}, {0, 1}, {0.5, 1}, {0.5, 0}});
        // With these values the ramp is close to a straight line, so the brightness follows the
        // distance from the left edge.
        s.curves.gamma = 1.0f;
        s.curves.corr = 0.5f;
        s.curves.curvature = 1.0f;
        scene.sliceList = {s.view()};
        frame(*render);
        // The zone is 0.5 wide. Pixel 2 has its centre at 2.5 / 64 = 0.039, about 8 % into the
        // zone and so near 20 of 255; pixel 16 lies about halfway and reads near 128. Pixel 48 is
        // beyond the zone and must be untouched white.
        const int nearEdge = m_gl.pixel(2, 32).red();
        const int middle = m_gl.pixel(16, 32).red();
        QVERIFY2(nearEdge < 30, qPrintable(QString::number(nearEdge)));
        QVERIFY2(std::abs(middle - 128) < 12, qPrintable(QString::number(middle)));
        QCOMPARE(m_gl.pixel(48, 32), QColor(Qt::white));
        QVERIFY(s.inCache.valid); // blends are input-side masks
    }

    void inputMaskFollowsAFlippedSource_data()
    {
        QTest::addColumn<bool>("flipped");
        QTest::newRow("upright") << false;
        QTest::newRow("stored bottom row first") << true;
    }

    void inputMaskFollowsAFlippedSource()
    {
        QFETCH(bool, flipped);
        FakeScene scene;
        auto render = makeRender(scene);
        SliceFixture s;
        // The picture is plain white, so its own orientation cannot be seen. The black and white
        // halves show solely where the input mask ends up.
        slice(s, m_fullMesh, m_white, flipped);
        // Removes the bottom half of the input picture.
        const QVector<float> quad = {0, 0, 0, 1, 0, 0, 1, 0.5f, 0, 0, 0.5f, 0};
        const GLuint buffer = makeBuffer(quad);
        s.buffers.inputBuffer = buffer;
        s.buffers.inputBytes = quad.size() * 4;
        s.inVector = true;
        // Makes the mask take the uncached path, so the orientation is tested on a mask composed
        // for this very frame.
        s.inCache.noCache = true;
        scene.sliceList = {s.view()};
        frame(*render);
        // The output shows the picture upright either way, so the cut stays
        // with the same half of it.
        QCOMPARE(m_gl.pixel(32, 8), QColor(Qt::black));
        QCOMPARE(m_gl.pixel(32, 56), QColor(Qt::white));
        m_gl.gl()->glDeleteBuffers(1, &buffer);
    }

    void cachedMaskIsReused()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        SliceFixture s;
        slice(s, m_fullMesh, m_white);
        s.outMasks << imageMask(m_zero); // removes everything
        scene.sliceList = {s.view()};
        frame(*render);
        QCOMPARE(m_gl.pixel(32, 32), QColor(Qt::black));
        QVERIFY(s.outCache.valid);
        const GLFramebuffer *cached = s.outCache.framebuffer.get();

        // The mask's picture changes but nobody invalidated the cache.
        s.outMasks[0].texture = m_white;
        // The new texture is in the view, yet the picture must stay black: a valid cache is
        // trusted without comparing its masks. Whoever changes a mask therefore has to clear
        // valid.
        scene.sliceList = {s.view()};
        frame(*render);
        QCOMPARE(m_gl.pixel(32, 32), QColor(Qt::black));
        QCOMPARE(s.outCache.framebuffer.get(), cached);

        // Clearing valid is enough to have the mask composed again. The view holds the cache's
        // address, so no new view is needed, and the framebuffer is kept because its size still
        // fits.
        s.outCache.valid = false;
        frame(*render);
        QCOMPARE(m_gl.pixel(32, 32), QColor(Qt::white));
        QCOMPARE(s.outCache.framebuffer.get(), cached); // same size: kept

        // Without caching every frame draws the mask anew in the shared target.
        s.outCache.noCache = true;
        // The cache still holds the white mask of the frame before. Black below can only come from
        // composing the new mask, so noCache has to win over a cache that looks usable.
        s.outMasks[0].texture = m_zero;
        scene.sliceList = {s.view()};
        frame(*render);
        QCOMPARE(m_gl.pixel(32, 32), QColor(Qt::black));
    }

    // Uncached output masks share a few targets and each is composed only
    // where its slice lies (these two parts overlap by the read margin): the
    // lower slice's mask must not show under the upper one, and a mask that
    // changes between frames is drawn anew.
    void uncachedOutputMasksStayUnderTheirSlices()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        const MeshBufferInfo lower = TestMesh::create(0, QPolygonF({{0, 0}, {1, 0}, {1, 0.5}, {0, 0.5}}));
        const MeshBufferInfo upper = TestMesh::create(0, QPolygonF({{0, 0.5}, {1, 0.5}, {1, 1}, {0, 1}}));
        SliceFixture a;
        SliceFixture b;
        b.id = 2;
        slice(a, lower, m_red);
        slice(b, upper, m_white);
        // Both slices bypass their caches, so their masks go to targets that the compositor shares
        // between slices and reuses between frames.
        a.outCache.noCache = b.outCache.noCache = true;
        a.outMasks << imageMask(m_white);
        b.outMasks << imageMask(m_half);
        auto views = [&] {
            RenderSlice va = a.view();
            RenderSlice vb = b.view();
            // The bounds tell the compositor where each slice lies, and so which part of a shared
            // target its mask needs. They match the two meshes, which meet at row 32.
            va.outputBounds = QRectF(0, 0, 1, 0.5);
            vb.outputBounds = QRectF(0, 0.5, 1, 0.5);
            return QVector<RenderSlice>{va, vb};
        };
        // (lower slice, upper slice) as drawn: the slice's colour times its mask.
        struct Expected
        {
            QColor lower;
            QColor upper;
        };
        // First frame: red times white gives 255 and white times 128 gives 128. In the second the
        // mask strengths are swapped, so a mask left over from the first frame shows as a wrong
        // value in both halves.
        for (const Expected &e : {Expected{QColor(255, 0, 0), QColor(128, 128, 128)},
                                  Expected{QColor(128, 0, 0), QColor(255, 255, 255)}}) {
            scene.sliceList = views();
            frame(*render);
            // Rows 30 here and 33 below lie close to the seam at 32, where a mask reaching past
            // its own slice would show first; columns 1 and 62 do the same for the sides.
            for (int y : {1, 16, 30}) {
                for (int x : {1, 32, 62}) {
                    const QColor got = m_gl.pixel(x, y);
                    QVERIFY2(std::abs(got.red() - e.lower.red()) <= 2 && std::abs(got.green() - e.lower.green()) <= 2,
                             qPrintable(QString("lower (%1, %2): %3").arg(x).arg(y).arg(got.name())));
                }
            }
            for (int y : {33, 48, 62}) {
                for (int x : {1, 32, 62}) {
                    const QColor got = m_gl.pixel(x, y);
                    QVERIFY2(std::abs(got.red() - e.upper.red()) <= 2 && std::abs(got.green() - e.upper.green()) <= 2,
                             qPrintable(QString("upper (%1, %2): %3").arg(x).arg(y).arg(got.name())));
                }
            }
            // The next frame swaps the masks' strengths.
            a.outMasks[0].texture = m_half;
            b.outMasks[0].texture = m_white;
        }
        TestMesh::free(lower);
        TestMesh::free(upper);
    }

    // Slices without masks are drawn one after another with the bindings left
    // between them: each must still show its own layers, a masked slice in
    // between splits the run, and the frame leaves no program or texture bound.
    void consecutiveSlicesShowTheirOwnLayers()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        // The order is lower left, lower right, upper left, upper right, which the probes follow:
        // pixel 16 lies in the first half of an axis and pixel 48 in the second.
        const MeshBufferInfo quarter[4] = {
            TestMesh::create(0, QPolygonF({{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}})),
            TestMesh::create(0, QPolygonF({{0.5, 0}, {1, 0}, {1, 0.5}, {0.5, 0.5}})),
            TestMesh::create(0, QPolygonF({{0, 0.5}, {0.5, 0.5}, {0.5, 1}, {0, 1}})),
            TestMesh::create(0, QPolygonF({{0.5, 0.5}, {1, 0.5}, {1, 1}, {0.5, 1}})),
        };
        SliceFixture s[4];
        // Two layers mixed wholly toward the second (white).
        slice(s[0], quarter[0], m_zero);
        // The first layer is black and mix 1 takes the second one entirely, so white shows that
        // both layers were bound to their own units.
        s[0].block.layerCount = 2;
        s[0].block.layers[1].texture = m_white;
        s[0].block.layers[1].opacity = 1.0f;
        s[0].block.layers[1].mix = 1.0f;
        // One layer on the unit the slice before used for another texture.
        slice(s[1], quarter[1], m_red);
        // White through a half-strength output mask composed this frame.
        slice(s[2], quarter[2], m_white);
        s[2].outCache.noCache = true;
        s[2].outMasks << imageMask(m_half);
        // No layer: the fill colour (bytes B, G, R, A), after the masked slice.
        s[3].block.mesh = quarter[3];
        s[3].block.layerCount = 0;
        // As a little-endian number the bytes are FF, 00, 00, FF, so blue and alpha are full:
        // opaque blue. A value read as R, G, B, A would come out red.
        s[3].block.fillColor = 0xFF0000FFu;
        for (int i = 0; i < 4; ++i)
            s[i].id = i + 1;
        scene.sliceList = {s[0].view(), s[1].view(), s[2].view(), s[3].view()};

        struct Probe
        {
            int x, y;
            QColor want;
        };
        // Second frame: the first slice shows its first layer (red) and the
        // second slice grey on the unit where the first slice had red.
        const QVector<Probe> expected[2] = {
            {{16, 16, QColor(255, 255, 255)}, {48, 16, QColor(255, 0, 0)}, {16, 48, QColor(128, 128, 128)},
             {48, 48, QColor(0, 0, 255)}},
            {{16, 16, QColor(255, 0, 0)}, {48, 16, QColor(128, 128, 128)}, {16, 48, QColor(128, 128, 128)},
             {48, 48, QColor(0, 0, 255)}},
        };
        for (int pass = 0; pass < 2; ++pass) {
            frame(*render);
            for (const Probe &p : expected[pass]) {
                const QColor got = m_gl.pixel(p.x, p.y);
                QVERIFY2(std::abs(got.red() - p.want.red()) <= 2 && std::abs(got.green() - p.want.green()) <= 2
                             && std::abs(got.blue() - p.want.blue()) <= 2,
                         qPrintable(QString("pass %1 (%2, %3): %4").arg(pass).arg(p.x).arg(p.y).arg(got.name())));
            }
            // The same function table that the compositor draws with serves to read back the state
            // the frame has left behind.
            KorboOpenGLFunctions *f = BaseRender::gl();
            GLint program = -1;
            GLint active = 0;
            f->glGetIntegerv(GL_CURRENT_PROGRAM, &program);
            f->glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
            QCOMPARE(program, 0);
            QCOMPARE(active, GLint(GL_TEXTURE0));
            for (int unit = 0; unit < 8; ++unit) {
                // Starts at -1 so that a query that fails cannot pass for an unbound unit.
                GLint texture = -1;
                f->glActiveTexture(GL_TEXTURE0 + unit);
                f->glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
                QVERIFY2(texture == 0, qPrintable(QString("unit %1 keeps texture %2").arg(unit).arg(texture)));
            }
            // The loop above has moved the active unit to 7. It goes back to 0 because later
            // texture calls in the tests and the compositor act on the active unit.
            f->glActiveTexture(GL_TEXTURE0);
            // Prepares the second pass: mix 0 now shows the first layer, red, and the second slice
            // turns grey. If a binding of the first pass were taken for current, the old colour
            // would show.
            s[0].block.layers[0].texture = m_red;
            s[0].block.layers[1].mix = 0.0f;
            s[1].block.layers[0].texture = m_half;
            scene.sliceList = {s[0].view(), s[1].view(), s[2].view(), s[3].view()};
        }
        for (const MeshBufferInfo &mesh : quarter)
            TestMesh::free(mesh);
    }

    // Slices apart from each other have their uncached masks composed before
    // any of them is drawn: the output masks side by side in the shared
    // target, the input masks each in a target of its own. Every slice must
    // still show its own two masks, and the next frame's changed masks.
    void uncachedMasksOfSeparateSlicesComposedTogether()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        const GLuint quarter = m_gl.solidTexture(QColor(64, 64, 64));
        const QRectF place[4] = {QRectF(0, 0, 0.3, 0.3), QRectF(0.6, 0, 0.3, 0.3), QRectF(0, 0.6, 0.3, 0.3),
                                 QRectF(0.6, 0.6, 0.3, 0.3)};
        MeshBufferInfo meshes[4];
        SliceFixture s[4];
        // Each slice gets a place of its own with a gap around it, so the output masks can lie
        // side by side without touching.
        for (int i = 0; i < 4; ++i) {
            const QRectF &r = place[i];
            // QRectF counts y downwards, so bottomLeft() is the corner with the larger y, which is
            // the upper one on this target. The corners still go round the rectangle in order, and
            // with solid textures the direction does not show.
            meshes[i] = TestMesh::create(0, QPolygonF({r.bottomLeft(), r.bottomRight(), r.topRight(), r.topLeft()}));
            slice(s[i], meshes[i], m_white);
            s[i].id = i + 1;
            s[i].inCache.noCache = s[i].outCache.noCache = true;
            // The white masks here are only placeholders that give each list one entry. The loop
            // below sets the real textures before the views are taken.
            s[i].inMasks << imageMask(m_white);
            s[i].outMasks << imageMask(m_white);
        }
        auto views = [&] {
            QVector<RenderSlice> list;
            for (int i = 0; i < 4; ++i) {
                RenderSlice v = s[i].view();
                v.outputBounds = place[i];
                list << v;
            }
            return list;
        };
        // (input mask, output mask) per slice and frame; the slice shows white
        // times both.
        const GLuint masks[2][4][2] = {
            {{quarter, m_white}, {m_white, m_half}, {m_half, m_half}, {m_half, m_white}},
            {{m_half, m_white}, {quarter, m_white}, {m_white, m_white}, {m_half, m_half}},
        };
        // Each value is white times both masks: 64 * 255 / 255 = 64 for quarter and white, 128 for
        // half and white, about 64 for half and half, and 255 for two white masks.
        const int want[2][4] = {{64, 128, 64, 128}, {128, 64, 255, 64}};
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 4; ++i) {
                s[i].inMasks[0].texture = masks[pass][i][0];
                s[i].outMasks[0].texture = masks[pass][i][1];
            }
            scene.sliceList = views();
            frame(*render);
            for (int i = 0; i < 4; ++i) {
                // Probes the middle of each slice: the second one has its centre at (0.75, 0.15),
                // which is pixel (48, 9).
                const QPoint at(int(place[i].center().x() * 64), int(place[i].center().y() * 64));
                const QColor got = m_gl.pixel(at.x(), at.y());
                QVERIFY2(std::abs(got.red() - want[pass][i]) <= 3 && std::abs(got.blue() - want[pass][i]) <= 3,
                         qPrintable(QString("pass %1 slice %2: %3").arg(pass).arg(i).arg(got.name())));
            }
            // The centre lies in the gap between the slices, 0.3 to 0.6 on both axes. It must stay
            // black although masks for the slices around it were composed together.
            QCOMPARE(m_gl.pixel(32, 32), QColor(Qt::black));
        }
        for (const MeshBufferInfo &mesh : meshes)
            TestMesh::free(mesh);
        m_gl.gl()->glDeleteTextures(1, &quarter);
    }

    // The slices of a frame are drawn grouped by the masks they read, but a
    // slice never passes one it meets. The left and the right slice, apart,
    // have their masks composed in one target, the whole one, half
    // transparent through its mask, in another: the right slice must still
    // come over the whole one, drawn before it.
    void slicesThatMeetKeepTheirOrder()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        // The first and third slices are apart from each other, but the second covers both.
        // Grouping by mask target would like to draw the first and third together, and the overlap
        // has to forbid it.
        const QRectF place[3] = {QRectF(0, 0, 0.25, 1), QRectF(0, 0, 1, 1), QRectF(0.5, 0, 0.5, 1)};
        const MeshBufferInfo quarter = TestMesh::create(0, QPolygonF({{0, 0}, {0.25, 0}, {0.25, 1}, {0, 1}}));
        const MeshBufferInfo *meshes[3] = {&quarter, &m_fullMesh, &m_rightMesh};
        const GLuint colours[3] = {m_red, m_white, m_red};
        const GLuint masks[3] = {m_white, m_half, m_white};
        SliceFixture s[3];
        for (int i = 0; i < 3; ++i) {
            slice(s[i], *meshes[i], colours[i]);
            s[i].id = i + 1;
            s[i].outCache.noCache = true;
            s[i].outMasks << imageMask(masks[i]);
        }
        QVector<RenderSlice> list;
        for (int i = 0; i < 3; ++i) {
            RenderSlice v = s[i].view();
            v.outputBounds = place[i];
            list << v;
        }
        scene.sliceList = list;
        frame(*render);
        // Half of the white over red, over the black background, and the last
        // red slice over it all.
        const QColor left = m_gl.pixel(8, 32);
        // The half transparent white over red keeps red full and lifts green to 128. Plain red
        // here would mean that the white slice had been drawn first or not at all.
        QVERIFY2(left.red() >= 252 && std::abs(left.green() - 128) <= 3, qPrintable(left.name()));
        const QColor middle = m_gl.pixel(24, 32);
        // Column 24 is covered by the white slice alone, so white at half strength over black
        // reads 128.
        QVERIFY2(std::abs(middle.red() - 128) <= 3 && std::abs(middle.green() - 128) <= 3, qPrintable(middle.name()));
        const QColor right = m_gl.pixel(48, 32);
        // The third slice is opaque and comes last, so it hides the white completely. Had it been
        // drawn along with the first slice, the white would lie over it and green would read about
        // 128.
        QVERIFY2(right.red() >= 252 && right.green() <= 2 && right.blue() <= 2, qPrintable(right.name()));
        TestMesh::free(quarter);
    }

    // Slices that take the same part of their picture compose their input
    // masks in different targets, though their masks are composed before
    // either is drawn: here the two halves of the output take the whole
    // picture, each cut by its own input mask.
    void inputMasksOfSlicesSharingThePictureStayApart()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        const MeshBufferInfo *meshes[2] = {&m_leftMesh, &m_rightMesh};
        const QRectF outputs[2] = {QRectF(0, 0, 0.5, 1), QRectF(0.5, 0, 0.5, 1)};
        const GLuint masks[2] = {m_white, m_half};
        SliceFixture s[2];
        QVector<RenderSlice> list;
        for (int i = 0; i < 2; ++i) {
            slice(s[i], *meshes[i], m_red);
            s[i].id = i + 1;
            s[i].inCache.noCache = true;
            s[i].inMasks << imageMask(masks[i]);
        }
        for (int i = 0; i < 2; ++i) {
            RenderSlice v = s[i].view();
            v.outputBounds = outputs[i];
            // Both slices claim the whole picture on the input side, so their masks need the same
            // area of a target. Unlike the output bounds, which do not overlap, this forces two
            // targets.
            v.inputBounds = QRectF(0, 0, 1, 1);
            list << v;
        }
        scene.sliceList = list;
        frame(*render);
        const QColor left = m_gl.pixel(16, 32);
        // The left slice must keep the full red of its white mask and the right one must be halved
        // to 128. In a shared target, the mask composed second would disturb the one the left
        // slice reads.
        QVERIFY2(left.red() >= 252 && left.green() <= 2, qPrintable(left.name()));
        const QColor right = m_gl.pixel(48, 32);
        QVERIFY2(std::abs(right.red() - 128) <= 3 && right.green() <= 2, qPrintable(right.name()));
    }

    // Slices whose input mask is only their edge blends, without a cache of
    // their own, read ramps the compositor keeps from frame to frame. Every
    // frame must show what composing each slice's ramp anew shows (here: in
    // element caches invalidated before every frame), after changes to a
    // slice's curves, quads or source orientation too, and with more slices
    // with different ramps in one frame than the compositor keeps.
    void keptBlendRampsMatchRampsComposedAnew()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        FakeScene referenceScene;
        // Two compositors draw the same fixtures: one may keep its ramps between frames, the other
        // composes them again for each frame and sets the expected picture.
        auto reference = makeRender(referenceScene);
        const int columns = 6;
        const int rows = 4;
        const int count = columns * rows;
        std::vector<MeshBufferInfo> meshes;
        // Sized to the full count at once, as are the caches below: the views hold addresses
        // inside the elements, and growing the vector would move them.
        std::vector<SliceFixture> s(count);
        std::vector<MaskCache> freshCaches(count);
        for (int i = 0; i < count; ++i) {
            // Cuts the output into a grid of cells. Slice 7, for example, is in column 1 and row
            // 1, so its cell starts at (1/6, 1/4).
            const QRectF r((i % columns) / double(columns), (i / columns) / double(rows), 1.0 / columns, 1.0 / rows);
            meshes.push_back(
                TestMesh::create(0, QPolygonF({r.bottomLeft(), r.bottomRight(), r.topRight(), r.topLeft()})));
            slice(s[i], meshes.back(), i % 2 ? m_white : m_red);
            s[i].id = i + 1;
            s[i].inCache.noCache = true;
            // A right-hand ramp of a depth of its own, and on every third
            // slice a bottom one as well.
            const double d = 0.2 + 0.025 * i;
            s[i].blendQuads[1] = QPolygonF({{1, 0}, {1, 1}, {1 - d, 1}, {1 - d, 0}});
            if (i % 3 == 0)
                s[i].blendQuads[2] = QPolygonF({{0, 0}, {1, 0}, {1, d}, {0, d}});
            // gamma repeats every four slices and curvature every three, which mixes the curve
            // values as well as the quads.
            s[i].curves.gamma = 1.0f + 0.1f * (i % 4);
            s[i].curves.corr = 0.5f;
            s[i].curves.curvature = 1.0f + 0.25f * (i % 3);
        }
        // The first half of the slices, fewer than the compositor keeps
        // ramps for, while their inputs change; then all of them, twice.
        int shown = count / 2;
        // Takes shown by reference, so raising it in a later pass makes both compositors draw more
        // slices. The target is read into an image before returning, because the next call draws
        // over it.
        auto frameOf = [&](MasterRender &r, FakeScene &sc, bool fresh) {
            sc.sliceList.clear();
            for (int i = 0; i < shown; ++i) {
                RenderSlice v = s[i].view();
                if (fresh) {
                    // Invalidating the cache makes the reference compose this ramp again, while
                    // the substituted cache keeps the kept ramps out of its picture. The fixture's
                    // own cache has noCache set and takes the other path.
                    freshCaches[i].valid = false;
                    v.inputCache = &freshCaches[i];
                }
                sc.sliceList << v;
            }
            frame(r);
            return m_gl.readTarget();
        };
        // Starts out as a null image, so the check that the picture has changed also holds in the
        // first pass.
        QImage previous;
        for (int pass = 0; pass < 6; ++pass) {
            if (pass == 1) {
                // The curves change in place at an unchanged address, so a kept ramp has to be
                // matched by its values and not by the pointer. The slices changed in passes 1 to
                // 3 are all below 12 and so already shown.
                s[0].curves.gamma = 2.2f;
                s[7].curves.corr = 0.3f;
                s[11].curves.curvature = 2.0f;
            } else if (pass == 2) {
                s[3].blendQuads[1].translate(-0.1, 0);
                s[5].blendQuads[2] = QPolygonF();
                s[9].blendQuads[0] = QPolygonF({{0, 1}, {0, 0}, {0.3, 0}, {0.3, 1}});
            } else if (pass == 3) {
                // This turns the masks alone, since the layers keep their own flag. Slice 6 has a
                // bottom ramp, so the turn moves that ramp to the other end and changes the
                // picture.
                s[2].flipped = true;
                s[6].flipped = true;
            } else if (pass == 4) {
                // From here on there are 24 different ramps in a frame, more than are kept, so a
                // ramp may have to be dropped while the frame still needs others.
                shown = count;
            } else if (pass == 5) {
                s[1].curves.gamma = 1.8f;
            }
            const QImage want = frameOf(*reference, referenceScene, true);
            const QImage got = frameOf(*render, scene, false);
            for (int y = 0; y < want.height(); ++y) {
                for (int x = 0; x < want.width(); ++x) {
                    // The comparison is exact, without the tolerance used elsewhere: a kept ramp
                    // has to give the same bits as a new one, not merely a similar shade.
                    QVERIFY2(got.pixel(x, y) == want.pixel(x, y),
                             qPrintable(QString("pass %1 (%2, %3): %4, composed anew %5")
                                            .arg(pass).arg(x).arg(y)
                                            .arg(got.pixelColor(x, y).name(), want.pixelColor(x, y).name())));
                }
            }
            // Each change shows on the picture.
            QVERIFY(want != previous);
            previous = want;
        }
        for (const MeshBufferInfo &mesh : meshes)
            TestMesh::free(mesh);
    }

    void cacheOfAnotherSizeIsReplaced()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        SliceFixture s;
        slice(s, m_fullMesh, m_white);
        s.outMasks << imageMask(m_half);
        scene.sliceList = {s.view()};
        frame(*render);
        // Automatic supersampling makes this 128 x 128, twice the output size.
        QCOMPARE(s.outCache.framebuffer->size(), render->maskSize());
        SettingsStore::instance()->setValue("MSAA", 2);
        // With supersampling off the masks take the plain size, 48 x 48. The setting is read
        // during this call, so it can be removed again before the frame is drawn.
        render->resize(QSize(48, 48));
        SettingsStore::instance()->remove("MSAA");
        // Nobody has cleared valid, so the size alone must lead to a new framebuffer. frame()
        // still passes 64 x 64, which shows that the mask size follows the last resize() and not
        // the size given to render().
        frame(*render);
        QCOMPARE(s.outCache.framebuffer->size(), QSize(48, 48));
    }

    void opacityZeroSkipsTheSliceAndItsMasks()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        SliceFixture s;
        slice(s, m_fullMesh, m_white);
        s.outMasks << imageMask(m_half);
        // A slice that cannot be seen should cost nothing: besides the black picture, the checks
        // below make sure that no mask was composed and no framebuffer made.
        s.block.opacity = 0.0f;
        scene.sliceList = {s.view()};
        frame(*render);
        QCOMPARE(m_gl.pixel(32, 32), QColor(Qt::black));
        QVERIFY(!s.outCache.valid);
        QVERIFY(!s.outCache.framebuffer);

        // NaN compares false with any number, so the skip has to be a test that NaN does not meet.
        // Written the other way round, as drawing only what is above 0, it would drop this slice.
        s.block.opacity = std::numeric_limits<float>::quiet_NaN();
        frame(*render);
        QVERIFY(s.outCache.valid); // a NaN opacity is drawn, masks and all
    }

    void invalidMeshIsSkipped()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        SliceFixture s;
        slice(s, m_fullMesh, m_red);
        RenderSlice view = s.view();
        // The flag belongs to the view and not to the fixture, so it is set on a copy of the view.
        // The slice would otherwise fill the target with red.
        view.meshValid = false;
        scene.sliceList = {view};
        frame(*render);
        QCOMPARE(m_gl.pixel(32, 32), QColor(Qt::black));
    }

    void highlightModeShowsOnlyTheCurrentSliceInWhite()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        SliceFixture left;
        slice(left, m_leftMesh, m_red);
        left.id = 7;
        SliceFixture right;
        slice(right, m_rightMesh, m_red);
        right.id = 8;
        right.outMasks << imageMask(m_half); // drawn through its masks
        scene.sliceList = {left.view(), right.view()};
        // The current element is matched with a slice by its id, so 8 picks the right-hand slice
        // and leaves the left one out.
        scene.current.id = 8;
        scene.current.isPrimitive = scene.current.isSlice = true;
        scene.sceneState.highlightSlice = true;
        frame(*render);
        // The left slice is not drawn at all in this mode, so the green background shows in its
        // place.
        QCOMPARE(m_gl.pixel(16, 32), QColor(Qt::green));
        const QColor lit = m_gl.pixel(48, 32);
        // The lit slice is white at half strength over green: red and blue reach 128 while green
        // stays at 255.
        QVERIFY2(std::abs(lit.red() - 128) <= 2 && std::abs(lit.green() - 255) <= 2 && std::abs(lit.blue() - 128) <= 2,
                 qPrintable(lit.name()));

        // The old view still points into the list that is cleared here, so both views are taken
        // again before the next frame.
        right.outMasks.clear();
        scene.sliceList = {left.view(), right.view()};
        frame(*render);
        // Without a mask the slice is fully white although its layer is red: the highlight
        // replaces the slice's own picture.
        QCOMPARE(m_gl.pixel(48, 32), QColor(Qt::white));

        // Live output ignores the editor's highlight.
        scene.sceneState.live = true;
        frame(*render);
        QCOMPARE(m_gl.pixel(16, 32), QColor(Qt::red));
        QCOMPARE(m_gl.pixel(48, 32), QColor(Qt::red));
    }

    void adjustingPatternKeyAndReadBack()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        SliceFixture s;
        slice(s, m_fullMesh, m_white);
        s.blendQuads[1] = QPolygonF({{0.5, 0}, {0.5, 1}, {1, 1}, {1, 0}});
        s.guideQuads[1] = s.blendQuads[1];
        QCOMPARE(render->blendPatternKey(s.view(), QSizeF(1, 1)), quint32(0)); // flag off

        s.curves.patternFlag = 1;
        // Besides computing the key this call draws the pattern, which readBackPattern() fetches
        // further down; no frame is drawn in this test.
        const quint32 key = render->blendPatternKey(s.view(), QSizeF(1, 1));
        QVERIFY(key != 0);
        // x 0.5 × 337 × m and y × 173 × m for edge 2's points j = 0..3
        quint32 want = 0;
        for (int j = 0; j < 4; ++j) {
            // The factor grows with the point's index (2, 4, 6, 8), so swapping two points changes
            // the key. Here the x terms are 337, 674, 2022 and 2696 and the y terms 0, 692, 1038
            // and 0. XORed they give 0x0E9D in the low half and 0x06BA in the high half, so the
            // key is 0x06BA0E9D.
            const int m = 2 * (j + 1);
            const QPointF p = s.blendQuads[1].at(j);
            want ^= (quint32(qint32(p.y() * 173 * m)) << 16) | quint32(qint32(p.x() * 337 * m));
        }
        QCOMPARE(key, want);
        const QByteArray pixels = render->readBackPattern();
        // Four bytes per pixel without row padding: 64 * 64 * 4 = 16384. The index in alphaAt()
        // relies on this layout, with alpha as the fourth byte.
        QCOMPARE(pixels.size(), renderSize.width() * renderSize.height() * 4);
        // Drawn only on the right half, in the blend zone.
        auto alphaAt = [&](int x, int y) { return quint8(pixels.at((y * renderSize.width() + x) * 4 + 3)); };
        bool right = false;
        // Looks along a whole row because the pattern may leave single pixels empty; one drawn
        // pixel in the zone is enough.
        for (int x = 33; x < 64; ++x)
            right = right || alphaAt(x, 32) != 0;
        QVERIFY(right);
        QCOMPARE(int(alphaAt(10, 32)), 0);

        // Moving the zone by a tenth changes the x terms, so the key must change too. Otherwise a
        // pattern drawn for the old place could be taken for the current one.
        s.blendQuads[1].translate(-0.1, 0);
        QVERIFY(render->blendPatternKey(s.view(), QSizeF(1, 1)) != key);

        scene.sceneState.live = true;
        QCOMPARE(render->blendPatternKey(s.view(), QSizeF(1, 1)), quint32(0));
        scene.sceneState.live = false;

        // Highlight mode answers with the white texture, drawing nothing.
        scene.sceneState.highlightSlice = true;
        // In this mode the return value is a texture name instead of a hash, so a caller must not
        // take it for a sum over the quad's points.
        QCOMPARE(render->blendPatternKey(s.view(), QSizeF(1, 1)), quint32(render->whiteTexture()));
    }

    void adjustingPatternOverlaysTheSliceWhileTheCanvasShows()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        SliceFixture s;
        slice(s, m_fullMesh, m_red);
        // Covers the upper left quarter of the slice, so the probe at (48, 16) in the lower right
        // must stay red in both frames.
        s.blendQuads[0] = QPolygonF({{0.5, 1}, {0, 1}, {0, 0.5}, {0.5, 0.5}});
        s.guideQuads[0] = s.blendQuads[0];
        s.curves.patternFlag = 1;
        scene.sliceList = {s.view()};
        frame(*render);
        QCOMPARE(m_gl.pixel(48, 16), QColor(Qt::red)); // canvas not shown: no pattern
        scene.sceneState.canvasShown = true;
        frame(*render);
        // The image has its top row first, while pixel() counts from the bottom. Rows and columns
        // 0 to 31 of the image are therefore the upper left quarter, where the pattern lies.
        QImage image = m_gl.readTarget();
        bool patterned = false;
        for (int y = 0; y < 32 && !patterned; ++y)
            for (int x = 0; x < 32 && !patterned; ++x)
                patterned = image.pixelColor(x, y) != QColor(Qt::red);
        QVERIFY(patterned);
        QCOMPARE(m_gl.pixel(48, 16), QColor(Qt::red));
    }

    void overlayDrawsOnlyInTheOutputMapOfTheEditor()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        scene.sceneState.showMouse = true;
        // y 0.25 puts the horizontal line at 0.25 * 64 = 16, exactly between rows 15 and 16. The
        // vertical one is at column 32, well away from the probes at column 10.
        scene.sceneState.mousePosition = QPointF(0.5, 0.25);
        scene.sceneState.canvasShown = true;
        frame(*render);
        // The one-pixel line lies on the row boundary at y = 16.
        QColor line = m_gl.pixel(10, 16);
        // Which of the two rows a line on their boundary lands in depends on rasterisation, so the
        // row below is tried when the first is black. The later checks look at both rows for the
        // same reason.
        if (line == QColor(Qt::black))
            line = m_gl.pixel(10, 15);
        // Strong red and green with little blue: the mouse line is yellow.
        QVERIFY2(line.red() > 200 && line.green() > 200 && line.blue() < 60, qPrintable(line.name()));
        QCOMPARE(m_gl.pixel(10, 40), QColor(Qt::black));

        // Each condition is switched on alone, with inputMode put back before live is set, so each
        // has to hide the line by itself.
        scene.sceneState.inputMode = true;
        frame(*render);
        QCOMPARE(m_gl.pixel(10, 16), QColor(Qt::black));
        QCOMPARE(m_gl.pixel(10, 15), QColor(Qt::black));
        scene.sceneState.inputMode = false;
        scene.sceneState.live = true;
        frame(*render);
        QCOMPARE(m_gl.pixel(10, 16), QColor(Qt::black));
        QCOMPARE(m_gl.pixel(10, 15), QColor(Qt::black));
    }

    void overlayOutlinesTheCurrentElementAndItsGrid()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        scene.sceneState.canvasShown = true;
        scene.sceneState.showVertices = true;
        scene.current.id = 3;
        scene.current.isPrimitive = true;
        scene.current.renderable = true;
        scene.current.outputPolygon = QPolygonF({{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}});
        frame(*render);
        // The lower edge lies at 0.1 * 64 = 6.4, so in row 6, and column 32 is its middle.
        const QColor edge = m_gl.pixel(32, 6); // away from the corner markers
        QVERIFY2(edge.green() > 150 && edge.blue() < 120, qPrintable(edge.name()));

        // A locked element loses its outline, and with nothing else in the scene the probe falls
        // back to black.
        scene.current.locked = true;
        frame(*render);
        QCOMPARE(m_gl.pixel(32, 6), QColor(Qt::black));

        scene.sceneState.showVertices = false;
        scene.sceneState.showGrid = true;
        scene.current.isSlice = true;
        // The grid is drawn from the mesh, so the element has to be a slice with a mesh. locked is
        // still set from the step above: it hides the outline but not the grid.
        scene.current.mesh = m_fullMesh;
        frame(*render);
        // Level 0 lattice: a white line every quarter.
        const QColor grid = m_gl.pixel(16, 40);
        QVERIFY2(grid.red() > 100 && grid.green() > 100 && grid.blue() > 100, qPrintable(grid.name()));
    }

    void adjustmentPatternTextureFollowsThePatternNumber()
    {
        FakeScene scene;
        auto render = makeRender(scene);
        // Pattern number 0 means no pattern, so the answer is texture name 0 and nothing is made.
        QCOMPARE(render->patternTexture(QSize(64, 48)), GLuint(0));
        scene.sceneState.patternNumber = 1;
        const GLuint first = render->patternTexture(QSize(64, 48));
        QVERIFY(first != 0);
        // Asking again with the same number and size must return the texture already made, not a
        // new one on each call.
        QCOMPARE(render->patternTexture(QSize(64, 48)), first);
        scene.sceneState.patternNumber = 3;
        const GLuint third = render->patternTexture(QSize(64, 48));
        QVERIFY(third != 0);
        GLint width = 0;
        auto *f = m_gl.gl();
        f->glBindTexture(GL_TEXTURE_2D, third);
        // Reads the width back from GL to show that the texture has the size that was asked for,
        // 64, and not some fixed size of its own.
        f->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        f->glBindTexture(GL_TEXTURE_2D, 0);
        QCOMPARE(width, 64);
        // Going back to 0 must answer with no texture even though one made for another number is
        // still there.
        scene.sceneState.patternNumber = 0;
        QCOMPARE(render->patternTexture(QSize(64, 48)), GLuint(0));
    }
};

KORBO_TEST_GUI_MAIN(TstMasterRender)
#include "tst_masterrender.moc"
