// What a loaded project shows at the output once its sources have loaded, in
// whatever order the loading queue brings them: the editor's objects (hub,
// source factory, project and its sources block), a stand-in canvas that runs
// the project's update pass whenever it paints, as the editor canvas does,
// and the output compositor on a real GL context, read back pixel by pixel.
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "render/MasterRender.h"
#include "render/ProjectRenderScene.h"
#include "sources/DeckSource.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourcesFactory.h"

#include "tests/support/GlTestContext.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QPaintEvent>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

void korboInitResources();

namespace {

const QSize targetSize(64, 48);
const QColor orange(255, 128, 0);
const QColor green(0, 200, 0);

// Runs the project's update pass at each paint, before it would draw.
class StandInCanvas : public QWidget
{
public:
    Project *project = nullptr;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        if (project)
            project->updateAllPrimitives();
    }
};

// The editor's objects, wired as the main window wires them.
struct Editor
{
    WorkContext context;
    SourcesFactory factory{&context};
    std::unique_ptr<Project> project;

    explicit Editor(QOpenGLContext *gl)
    {
        context.setGuiSuspended(false);
        context.setGlReady(true);
        context.setCanvasGLContext(gl);
        context.setSourcesFactory(&factory);
        project = std::make_unique<Project>(&context);
        ProjectFileSources::attach(project.get(), &factory);
        project->setTargetSize(targetSize);
    }
    ~Editor()
    {
        context.setCanvas(nullptr);
        project.reset();
        context.setSourcesFactory(nullptr);
    }
    Area *slice(double left, double right, double bottom, double top, AreaSource *source)
    {
        Area *area = project->newQuadArea();
        area->setOutputCornerPoints({left, top}, {right, top}, {right, bottom}, {left, bottom});
        project->addPrimitive(area);
        area->setSource(source);
        return area;
    }
};

// A source drawn only once a slice hands it the canvas's GL context (as a
// sketch is), which a slice does only for a loaded source. Its load, like a
// sketch's, announces itself before the source counts as loaded. Made with
// the sketch's type number: the sketch itself lives above this folder.
class ContextDrawnSource : public AreaSource
{
public:
    static constexpr int Type = 11;
    static inline GlTestContext *gl = nullptr;
    static inline QColor colour;

    ContextDrawnSource(SourceHost *host, const QString &path, const QString &id)
        : AreaSource(host, path, id)
    {
    }
    int sourceType() const override { return Type; }
    QString caption() const override { return path(); }
    QString typeName() const override { return QStringLiteral("Context drawn"); }
    void load() override
    {
        AreaSource::load();
        m_loaded = true;
    }
    bool isLoaded() const override { return m_loaded; }
    void createGLResources(QOpenGLContext *context) override
    {
        if (!context || !m_loaded || !gl || !gl->makeCurrent())
            return;
        setFixedTexture(gl->solidTexture(colour));
        setFrameSize(QSize(4, 4));
        m_glReady = true;
        ++setUps;
    }
    int setUps = 0;

private:
    bool m_loaded = false;
};

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

QString text(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

} // namespace

class TestSourcesAfterLoad : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
    GlTestContext m_gl;
    QTemporaryDir m_dir;

    QString writeImage(const QString &name, const QColor &colour)
    {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(name);
        return image.save(path) ? path : QString();
    }

    // One output frame, as the render loop composes it; left and right are
    // the colours in the middle of the two image slices.
    void outputFrame(Project *project, MasterRender &render, QColor *left, QColor *right)
    {
        m_gl.makeCurrent();
        for (Area *area : project->areas())
            area->updateSourceLayers();
        m_gl.createTarget(targetSize);
        render.render(targetSize, m_gl.targetFramebuffer());
        m_gl.bindTarget();
        *left = m_gl.pixel(16, 24);
        *right = m_gl.pixel(48, 24);
    }

private slots:
    void initTestCase()
    {
        korboInitResources();
        registerProcessorPrototypes();
        QVERIFY(m_gl.isValid());
        MapPrimitive::initMeshIndexBuffers(m_gl.gl());
    }

    // A movie loads in the background; an image and a deck of an image come
    // after it in the sources block, so the canvas's first update pass finds
    // them not yet loaded. Once they load, the output shows them.
    void imagesBehindAMovieReachTheOutput()
    {
        MediaGenerator::Options clip;
        clip.audio = false;
        QString error;
        const QString movie = m_dir.filePath(QStringLiteral("movie.mkv"));
        QVERIFY2(MediaGenerator::write(movie, clip, &error), qPrintable(error));
        const QString picture = writeImage(QStringLiteral("orange.png"), orange);
        const QString inDeck = writeImage(QStringLiteral("green.png"), green);
        QVERIFY(!picture.isEmpty() && !inDeck.isEmpty());

        const QString file = m_dir.filePath(QStringLiteral("show.kbo"));
        {
            Editor writer(m_gl.context());
            AreaSource *film = writer.factory.createSource(4, movie, QString());
            AreaSource *image = writer.factory.createSource(3, picture, QString());
            auto *deck = qobject_cast<DeckSource *>(writer.factory.createSource(9, QStringLiteral("DECK"), QString()));
            QVERIFY(film && image && deck);
            deck->addSource(writer.factory.createSource(3, inDeck, QString()));
            writer.slice(0.05, 0.95, 0.85, 0.95, film); // a strip at the top
            writer.slice(0.05, 0.45, 0.25, 0.75, image);
            writer.slice(0.55, 0.95, 0.25, 0.75, deck);
            QSaveFile out(file);
            QVERIFY(writer.project->saveToDevice(&out, false));
        }

        Editor editor(m_gl.context());
        StandInCanvas canvas;
        canvas.project = editor.project.get();
        canvas.resize(64, 48);
        editor.context.setCanvas(&canvas);
        canvas.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&canvas));
        QVERIFY(editor.project->loadFromFile(file, false));
        QCOMPARE(editor.project->areas().size(), 3);
        AreaSource *image = editor.project->areas().at(1)->source();
        QCOMPARE(image->sourceType(), 3);
        // The canvas paints the loaded project while the movie still loads.
        canvas.repaint();
        QVERIFY(!image->isLoaded());

        QVERIFY(ProgressWait::waitFor([&] { return !editor.factory.isLoading(); }, 20000));
        QVERIFY(image->isLoaded());
        ProjectRenderScene scene(editor.project.get());
        MasterRender render(&scene);
        m_gl.makeCurrent();
        render.initializeGL(m_gl.context(), MasterRender::ContextWithSurface, m_gl.surface());
        QColor left, right;
        const bool shown = ProgressWait::waitFor([&] {
            outputFrame(editor.project.get(), render, &left, &right);
            return near(left, orange) && near(right, green);
        }, 5000);
        QVERIFY2(shown, qPrintable(text(left) + QLatin1Char(' ') + text(right)));
        m_gl.makeCurrent();
        scene.releaseGL();
    }

    // A show of a movie and a source that draws only once its slice hands
    // it the GL context (a sketch): the canvas paints while the movie holds
    // the loading queue, before the other source is loaded. Once it loads,
    // its slice sets it up without any edit, and the output shows it.
    void aSourceSetUpBySlicesIsSetUpOnceLoaded()
    {
        MediaGenerator::Options clip;
        clip.audio = false;
        QString error;
        const QString movie = m_dir.filePath(QStringLiteral("film.mkv"));
        QVERIFY2(MediaGenerator::write(movie, clip, &error), qPrintable(error));
        ContextDrawnSource::gl = &m_gl;
        ContextDrawnSource::colour = orange;
        auto contextDrawn = [](SourceHost *host, const QString &path, const QString &id,
                               const SourcesFactory::Options &) -> AreaSource * {
            return new ContextDrawnSource(host, path, id);
        };

        const QString file = m_dir.filePath(QStringLiteral("sketchshow.kbo"));
        {
            Editor writer(m_gl.context());
            writer.factory.registerKind(ContextDrawnSource::Type, contextDrawn);
            AreaSource *film = writer.factory.createSource(4, movie, QString());
            AreaSource *drawn = writer.factory.createSource(ContextDrawnSource::Type, QStringLiteral("drawn"), QString());
            QVERIFY(film && drawn);
            writer.slice(0.05, 0.45, 0.25, 0.75, film);
            writer.slice(0.55, 0.95, 0.25, 0.75, drawn);
            QSaveFile out(file);
            QVERIFY(writer.project->saveToDevice(&out, false));
        }

        Editor editor(m_gl.context());
        editor.factory.registerKind(ContextDrawnSource::Type, contextDrawn);
        StandInCanvas canvas;
        canvas.project = editor.project.get();
        canvas.resize(64, 48);
        editor.context.setCanvas(&canvas);
        canvas.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&canvas));
        QVERIFY(editor.project->loadFromFile(file, false));
        QCOMPARE(editor.project->areas().size(), 2);
        auto *drawn = dynamic_cast<ContextDrawnSource *>(editor.project->areas().at(1)->source());
        QVERIFY(drawn);
        canvas.repaint();
        QVERIFY(!drawn->isLoaded());

        QVERIFY(ProgressWait::waitFor([&] { return !editor.factory.isLoading(); }, 20000));
        QVERIFY(drawn->isLoaded());
        // Set up by the canvas's next paint, which nothing but the load asked for.
        QVERIFY(ProgressWait::waitFor([&] { return drawn->setUps > 0; }, 5000));
        QCOMPARE(drawn->setUps, 1);
        ProjectRenderScene scene(editor.project.get());
        MasterRender render(&scene);
        m_gl.makeCurrent();
        render.initializeGL(m_gl.context(), MasterRender::ContextWithSurface, m_gl.surface());
        QColor left, right;
        const bool shown = ProgressWait::waitFor([&] {
            outputFrame(editor.project.get(), render, &left, &right);
            return near(right, orange);
        }, 5000);
        QVERIFY2(shown, qPrintable(text(right)));
        m_gl.makeCurrent();
        scene.releaseGL();
        ContextDrawnSource::gl = nullptr;
    }
};

KORBO_TEST_GUI_MAIN(TestSourcesAfterLoad)
#include "tst_sourcesafterload.moc"
