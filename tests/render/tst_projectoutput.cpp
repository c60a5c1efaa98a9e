#include "render/AreaDestination.h"
#include "render/DisplayDestination.h"
#include "render/MasterRender.h"
#include "render/OutputDisplay.h"
#include "render/ProjectOutputLink.h"
#include "render/ProjectRenderScene.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"
#include "render/agent/AreaScene.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TempXdg.h"
#include "tests/support/CentreProbe.h"
#include "tests/support/TestMain.h"

#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/BlendProcessor.h"
#include "model/GroupPrimitives.h"
#include "model/ImageMask.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/VectorMask.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSaveFile>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

void korboInitResources();

namespace {

const QSize targetSize(64, 48);
const QColor orange(255, 128, 0);
const QColor green(0, 255, 0);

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

private:
    unsigned m_texture;
};


bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

QString text(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

} // namespace

// A real Project with one slice on a colour source, composed through the
// project's render scene: directly by a compositor on a test context, and by
// the output window of the render loop.
class TstProjectOutput : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
    GlTestContext m_gl;
    GLuint m_orange = 0;
    std::unique_ptr<WorkContext> m_context;
    std::unique_ptr<Project> m_project;
    ColourSource *m_source = nullptr;
    Area *m_slice = nullptr;

    // The slice covers the middle of the output: x 16..48, y 12..36 pixels.
    void makeProject(bool withCanvas = true)
    {
        m_context = std::make_unique<WorkContext>();
        m_context->setGuiSuspended(false);
        m_context->setGlReady(true);
        if (withCanvas)
            m_context->setCanvasGLContext(m_gl.context());
        m_project = std::make_unique<Project>(m_context.get());
        m_project->setTargetSize(targetSize);
        m_slice = m_project->newQuadArea();
        m_slice->setOutputCornerPoints({0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}, {0.25, 0.25});
        m_project->addPrimitive(m_slice);
        m_source = new ColourSource(m_orange);
        m_slice->setSource(m_source);
        m_project->updateAllPrimitives();
    }

    std::unique_ptr<MasterRender> makeRender(ProjectRenderScene &scene)
    {
        auto render = std::make_unique<MasterRender>(&scene);
        render->initializeGL(m_gl.context(), MasterRender::ContextWithSurface, m_gl.surface());
        return render;
    }

    void frame(MasterRender &render)
    {
        m_gl.makeCurrent();
        for (Area *area : m_project->areas())
            area->updateSourceLayers();
        m_gl.createTarget(targetSize);
        render.render(targetSize, m_gl.targetFramebuffer());
        m_gl.bindTarget();
    }

private slots:
    void initTestCase()
    {
        korboInitResources();
        registerProcessorPrototypes();
        QVERIFY(m_gl.isValid());
        MapPrimitive::initMeshIndexBuffers(m_gl.gl());
        m_orange = m_gl.solidTexture(orange);
    }

    void cleanup()
    {
        m_gl.makeCurrent();
        MapPrimitive::initMeshIndexBuffers(m_gl.gl());
        m_project.reset();
        delete m_source; // a ghost once the slice let it go
        m_source = nullptr;
        m_slice = nullptr;
        m_context.reset();
        SettingsStore::instance()->remove("MASKCACHE");
    }

    void cleanupTestCase()
    {
        m_gl.makeCurrent();
        m_gl.gl()->glDeleteTextures(1, &m_orange);
    }

    // The project's options and current item reach the compositor.
    void sliceDrawnAsTheProjectSays_data()
    {
        QTest::addColumn<quint32>("options");
        QTest::addColumn<bool>("sliceIsCurrent");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QColor>("inside");
        QTest::addColumn<QColor>("outside");
        QTest::newRow("plain") << 0u << false << 1.0 << orange << QColor(Qt::black);
        QTest::newRow("highlight, slice current") << quint32(Project::HighlightSlices) << true << 1.0
                                                  << QColor(Qt::white) << green;
        QTest::newRow("highlight, nothing current") << quint32(Project::HighlightSlices) << false << 1.0
                                                    << green << green;
        QTest::newRow("highlight while live") << quint32(Project::HighlightSlices | Project::LiveMode) << true
                                              << 1.0 << orange << QColor(Qt::black);
        QTest::newRow("transparent slice") << 0u << false << 0.0 << QColor(Qt::black) << QColor(Qt::black);
    }

    void sliceDrawnAsTheProjectSays()
    {
        QFETCH(quint32, options);
        QFETCH(bool, sliceIsCurrent);
        QFETCH(double, opacity);
        QFETCH(QColor, inside);
        QFETCH(QColor, outside);
        makeProject();
        m_project->setOption(Project::HighlightSlices, options & Project::HighlightSlices);
        m_project->setOption(Project::LiveMode, options & Project::LiveMode);
        m_project->setCurrentPrimitive(sliceIsCurrent ? m_slice : nullptr);
        m_slice->opacityParameter()->setValue(opacity);

        ProjectRenderScene scene(m_project.get());
        QCOMPARE(scene.state().targetSize, targetSize);
        auto render = makeRender(scene);
        frame(*render);
        const QColor in = m_gl.pixel(32, 24);
        const QColor out = m_gl.pixel(4, 4);
        QVERIFY2(near(in, inside), qPrintable(text(in)));
        QVERIFY2(near(out, outside), qPrintable(text(out)));
        // Just inside and outside the slice's right edge.
        if (inside != outside) {
            QVERIFY2(near(m_gl.pixel(46, 24), inside), qPrintable(text(m_gl.pixel(46, 24))));
            QVERIFY2(near(m_gl.pixel(50, 24), outside), qPrintable(text(m_gl.pixel(50, 24))));
        }
    }

    // Without an editor canvas nothing builds a slice's GL buffers; the
    // compositor makes them from the slice's data and still draws it, its
    // vector mask included.
    void sliceDrawnWithoutCanvas_data()
    {
        QTest::addColumn<bool>("masked");
        QTest::newRow("plain") << false;
        QTest::newRow("left half masked out") << true;
    }

    void sliceDrawnWithoutCanvas()
    {
        QFETCH(bool, masked);
        // The index tables only, as a start-up without a canvas leaves them.
        MapPrimitive::initMeshIndexBuffers(nullptr);
        makeProject(false);
        if (masked) {
            auto *mask = new VectorMask(m_slice, VectorMask::OutputSide);
            for (const QPointF &p : {QPointF(0, 0), QPointF(0.5, 0), QPointF(0.5, 1), QPointF(0, 1)}) {
                VectorFigureNode node;
                node.point = p;
                mask->appendNode(node);
            }
            m_slice->addMask(mask);
            m_slice->changed(false);
            m_project->updateAllPrimitives();
        }
        QCOMPARE(m_slice->frameRenderBlock()->mesh.vertexBuffer, 0u);
        QVERIFY(!m_slice->vertexData().isEmpty());

        ProjectRenderScene scene(m_project.get());
        auto render = makeRender(scene);
        for (int i = 0; i < 2; ++i) { // the second frame reuses the buffers
            frame(*render);
            const QColor left = m_gl.pixel(24, 24);
            const QColor right = m_gl.pixel(40, 24);
            QVERIFY2(near(left, masked ? QColor(Qt::black) : orange), qPrintable(text(left)));
            QVERIFY2(near(right, orange), qPrintable(text(right)));
            QVERIFY2(near(m_gl.pixel(4, 4), Qt::black), qPrintable(text(m_gl.pixel(4, 4))));
        }
        if (!masked) {
            // A moved slice rebuilds its vertices: the output follows it.
            const QList<Parameter *> &corners = m_slice->outputCornerParameters();
            corners[0]->setNormalizedValue(0.5); // left top x
            corners[6]->setNormalizedValue(0.5); // left bottom x
            m_project->updateAllPrimitives();
            frame(*render);
            const QColor left = m_gl.pixel(24, 24);
            QVERIFY2(near(left, Qt::black), qPrintable(text(left)));
            QVERIFY2(near(m_gl.pixel(40, 24), orange), qPrintable(text(m_gl.pixel(40, 24))));
        }
        // The slice's own records are left as they were.
        QCOMPARE(m_slice->frameRenderBlock()->mesh.vertexBuffer, 0u);
        m_gl.makeCurrent();
        scene.releaseGL();
        QCOMPARE(scene.cachedSliceCount(), 0);
    }

    // With mask caching on, a composed mask is kept between frames and
    // composed again once the slice's mask changes; a slice that leaves the
    // project takes its cache with it.
    void maskCacheFollowsEdits()
    {
        SettingsStore::instance()->setValue("MASKCACHE", true);
        makeProject();
        // An output mask over the left half of the slice cuts that half out.
        auto *mask = new VectorMask(m_slice, VectorMask::OutputSide);
        const QVector<QPointF> left{{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}};
        for (const QPointF &p : left) {
            VectorFigureNode node;
            node.point = p;
            mask->appendNode(node);
        }
        m_slice->addMask(mask);
        m_slice->changed(false);
        // A second slice that draws nothing keeps the project from being
        // empty once the first one goes.
        Area *other = m_project->newQuadArea();
        m_project->addPrimitive(other);
        other->opacityParameter()->setValue(0.0);
        m_project->updateAllPrimitives();

        ProjectRenderScene scene(m_project.get());
        auto render = makeRender(scene);
        frame(*render);
        const QColor leftHalf = m_gl.pixel(24, 24);
        const QColor rightHalf = m_gl.pixel(40, 24);
        QVERIFY2(near(leftHalf, Qt::black), qPrintable(text(leftHalf)));
        QVERIFY2(near(rightHalf, orange), qPrintable(text(rightHalf)));
        {
            const QVector<RenderSlice> slices = scene.slices();
            QCOMPARE(slices.size(), 2);
            QCOMPARE(slices[0].id, m_slice->id());
            QVERIFY(!slices[0].outputCache->noCache);
            QVERIFY(slices[0].outputCache->valid);
            QVERIFY(slices[0].outputCache->framebuffer);
        }
        frame(*render);
        QVERIFY(near(m_gl.pixel(24, 24), Qt::black));

        // The mask moves to the right half.
        for (int i = 0; i < left.size(); ++i) {
            VectorFigureNode node = mask->nodes[i];
            node.point.rx() += 0.5;
            mask->setNode(i, node);
        }
        m_slice->changed(false);
        m_project->updateAllPrimitives();
        m_gl.makeCurrent();
        QVERIFY(!scene.slices()[0].outputCache->valid);
        frame(*render);
        QVERIFY2(near(m_gl.pixel(24, 24), orange), qPrintable(text(m_gl.pixel(24, 24))));
        QVERIFY2(near(m_gl.pixel(40, 24), Qt::black), qPrintable(text(m_gl.pixel(40, 24))));
        QCOMPARE(scene.cachedSliceCount(), 2);

        m_project->deletePrimitives({m_slice->id()});
        m_slice = nullptr;
        frame(*render);
        QCOMPARE(scene.cachedSliceCount(), 1);
        QVERIFY(near(m_gl.pixel(40, 24), Qt::black));
    }

    // Image masks of the slice (either side) and of its group reach the
    // compositor and cut the slice; with mask caching on, a changed picture
    // is composed again.
    void imageMasksCutTheSlice_data()
    {
        QTest::addColumn<bool>("onGroup");
        QTest::addColumn<bool>("inputSide");
        QTest::addColumn<bool>("cached");
        QTest::newRow("slice, output side") << false << false << false;
        QTest::newRow("slice, output side, cached") << false << false << true;
        QTest::newRow("slice, input side") << false << true << false;
        QTest::newRow("group, output side") << true << false << false;
        QTest::newRow("group, output side, cached") << true << false << true;
    }

    void imageMasksCutTheSlice()
    {
        QFETCH(bool, onGroup);
        QFETCH(bool, inputSide);
        QFETCH(bool, cached);
        SettingsStore::instance()->setValue("MASKCACHE", cached);
        makeProject();
        // A picture black on its left half, white on its right, stretched
        // over the whole output (or the whole source picture): the left half
        // of the slice (x 16..32) is masked out.
        QTemporaryDir dir;
        const QString file = dir.filePath("half.png");
        QImage picture(16, 2, QImage::Format_RGB32);
        picture.fill(Qt::white);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x)
                picture.setPixel(x, y, qRgb(0, 0, 0));
        QVERIFY(picture.save(file));
        Area *slice = m_slice;
        MapPrimitive *owner = m_slice;
        if (onGroup) {
            // The same slice again, inside a group over the whole output;
            // the first one is left out of the picture.
            auto *group = new GroupPrimitives(m_context.get());
            slice = m_project->newQuadArea();
            slice->setOutputCornerPoints({0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}, {0.25, 0.25});
            slice->setParentId(group->id());
            m_project->addPrimitives({group, slice});
            slice->setSource(m_source);
            m_slice->opacityParameter()->setValue(0.0);
            owner = group;
        }
        auto *mask = new ImageMask(m_context.get(), file);
        mask->setFill(true);
        mask->setInputSide(inputSide);
        owner->addImageMask(mask);
        owner->refreshImageMasks();
        QVERIFY(mask->texture() != 0);
        owner->changed(false);
        m_project->updateAllPrimitives();
        QCOMPARE(slice->parentGroup(), onGroup ? owner : nullptr);

        ProjectRenderScene scene(m_project.get());
        auto render = makeRender(scene);
        for (int i = 0; i < 2; ++i) { // the second frame may use the caches
            frame(*render);
            QVERIFY2(near(m_gl.pixel(24, 24), Qt::black), qPrintable(text(m_gl.pixel(24, 24))));
            QVERIFY2(near(m_gl.pixel(40, 24), orange), qPrintable(text(m_gl.pixel(40, 24))));
        }
        // Inverted, the picture cuts the other half.
        mask->invertParameter()->setValue(true);
        owner->refreshImageMasks();
        m_project->updateAllPrimitives();
        frame(*render);
        QVERIFY2(near(m_gl.pixel(24, 24), orange), qPrintable(text(m_gl.pixel(24, 24))));
        QVERIFY2(near(m_gl.pixel(40, 24), Qt::black), qPrintable(text(m_gl.pixel(40, 24))));
    }

    // Without mask caching an output mask is composed only under its slice
    // (from the slice's vertices): a slice that moves off its old place takes
    // that part of the mask with it.
    void uncachedOutputMaskFollowsAMovedSlice()
    {
        makeProject();
        QTemporaryDir dir;
        const QString file = dir.filePath("white.png");
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(file));
        auto *mask = new ImageMask(m_context.get(), file);
        mask->setFill(true);
        m_slice->addImageMask(mask);
        m_slice->refreshImageMasks();
        m_slice->changed(false);
        m_project->updateAllPrimitives();

        ProjectRenderScene scene(m_project.get());
        auto render = makeRender(scene);
        frame(*render);
        QVERIFY(scene.slices()[0].outputCache->noCache);
        QVERIFY2(near(m_gl.pixel(40, 24), orange), qPrintable(text(m_gl.pixel(40, 24))));

        // From x 16..48 to x 48..64 pixels.
        m_slice->setOutputCornerPoints({0.75, 0.75}, {1.0, 0.75}, {1.0, 0.25}, {0.75, 0.25});
        m_project->updateAllPrimitives();
        frame(*render);
        for (int x : {50, 58, 62})
            QVERIFY2(near(m_gl.pixel(x, 24), orange), qPrintable(QString::number(x) + text(m_gl.pixel(x, 24))));
        QVERIFY2(near(m_gl.pixel(40, 24), Qt::black), qPrintable(text(m_gl.pixel(40, 24))));
    }

    // A slice with a blend zone and its adjusting pattern switched on: the
    // pattern is drawn from the zone (sized by its guide on the output map),
    // for the output compositor and for the agent scene alike.
    void blendAdjustingPatternIsDrawn()
    {
        makeProject();
        auto *blend = new BlendProcessor;
        m_slice->processors().addProcessor(blend);
        m_slice->processors().setPrimitive(m_slice);
        blend->width(BlendProcessor::Left)->setDoubleValue(0.5);
        m_slice->setBlendPatternFlag(true);
        m_slice->changed(false);
        m_project->updateAllPrimitives();
        m_gl.makeCurrent();
        for (Area *area : m_project->areas())
            area->updateSourceLayers();
        QVERIFY(m_slice->outputBlendZones()[3].size() >= 4);

        ProjectRenderScene scene(m_project.get());
        auto render = makeRender(scene);
        auto litBytes = [](const QByteArray &rgba) {
            int lit = 0;
            for (char c : rgba)
                lit += c != 0 ? 1 : 0;
            return lit;
        };
        const RenderSlice fromScene = scene.slices().at(0);
        QVERIFY(render->blendPatternKey(fromScene, QSizeF(1, 1)) != 0);
        const QByteArray drawn = render->readBackPattern();
        QCOMPARE(drawn.size(), targetSize.width() * targetSize.height() * 4);
        QVERIFY(litBytes(drawn) > 0);

        const AgentSceneSlice forAgent = AreaScene::sceneSlice(*m_slice, false);
        QVERIFY(render->blendPatternKey(forAgent.render, QSizeF(1, 1)) != 0);
        QCOMPARE(render->readBackPattern(), drawn);
    }

    // The command-line output window over the context's project: the render
    // loop composes the slice into a framebuffer of the project's size.
    void outputWindowShowsTheProject()
    {
        makeProject();
        auto display = std::make_unique<OutputDisplay>(m_context.get(), 0);
        VSyncBasedClockController *controller = VSyncBasedClockController::instance();
        QVERIFY(controller);
        QVERIFY(qobject_cast<ProjectOutputLink *>(controller->projectLink()));
        auto probe = std::make_unique<CentreProbe>(m_context.get(), controller->window());
        {
            QMutexLocker lock(m_context->renderLock());
            m_context->outputDestinations().append(probe.get());
        }
        controller->requestFrame();
        QTRY_VERIFY_WITH_TIMEOUT(probe->frames.load() >= 1, 20000);
        // The first frames may come before the window's first resize.
        QTRY_VERIFY_WITH_TIMEOUT(near(QColor(probe->centre.load()), orange)
                                     || (controller->requestFrame(), false),
                                 20000);
        QCOMPARE(probe->size.load(), targetSize.width() * 100000 + targetSize.height());

        // A busy project (loading) gets no frames. A pass that began before
        // the project went busy still ends with its frame: parking the loop
        // waits for that pass, and every pass after it looks at the project
        // first.
        m_project->setBusy(true);
        controller->pause();
        QVERIFY(controller->isParked());
        controller->resume();
        const int before = probe->frames.load();
        controller->requestFrame();
        QTest::qWait(300);
        QCOMPARE(probe->frames.load(), before);
        m_project->setBusy(false);
        QTRY_VERIFY_WITH_TIMEOUT(probe->frames.load() > before, 20000);

        {
            QMutexLocker lock(m_context->renderLock());
            m_context->outputDestinations().removeAll(probe.get());
        }
        display.reset();
        QVERIFY(!VSyncBasedClockController::instance());
    }

    // The output window's state is kept in the project ("DISP") and comes
    // back with the project file.
    void displayStateTravelsWithTheProjectFile()
    {
        makeProject();
        QTemporaryDir dir;
        const QString file = dir.filePath("show.kbo");
        OutputDisplay display(m_context.get(), 0);
        ScreenWindow2 *window = VSyncBasedClockController::instance()->window();
        QVERIFY(window->isFullScreenMode());
        display.destination()->saveState();
        QVERIFY(!m_project->properties().data("DISP").isEmpty());
        {
            QSaveFile out(file);
            QVERIFY(m_project->saveToDevice(&out, false));
        }

        m_project->properties().setData("DISP", QByteArray());
        window->setFullScreenMode(false);
        QVERIFY(m_project->loadFromFile(file, false));
        display.destination()->loadState();
        QVERIFY(window->isFullScreenMode());
        QCOMPARE(int(window->flags()), 0x42240800);
    }
};

KORBO_TEST_GUI_MAIN(TstProjectOutput)
#include "tst_projectoutput.moc"
