// Frame time of the editor canvas on the output map beside the output's own
// frame for the same project: 64 slices (an 8 x 8 grid) at 1920 x 1080 shown
// in a 1280 x 720 canvas, without masks and with a bitmap mask on every slice
// (output side or input side, the mask cache off or on; each slice taking
// its own cell of the picture, or, in the last row, the whole picture as a
// new slice does), each against a
// plain textured pass over the same slices measured in the same run. The
// draws are made in turn, frame by frame, and each figure is the median of
// its frames: a change of the machine's load falls on all of them alike.
// A canvas frame is what a repaint of the canvas costs: its paint event (the
// pass into the widget's multisampled framebuffer) and the resolve of that
// framebuffer that showing it takes, finished on the GPU; an output frame is
// one frame of a compositor over the project into a target of the project's
// size, finished on the GPU.
// Each is then shown as the program shows it, and the shown frames compared
// too: the output loop draws its target into its window (one opaque quad of
// the window's size, a 1920 x 1080 projector here) within the frame its own
// counter times, and the window system draws the canvas's resolved picture
// into the editor's window (one opaque quad of the view's size; it also
// blends the rest of the window's widgets over it, left out here). The
// targets, each printed as a ratio in the same run: the canvas with masks no
// slower than the output's frame for the same project (canvas/output at most
// 1, for the frames as shown), and within twice the canvas without masks (at
// most 2).
// Arguments: frames per figure (5), and optionally a word that picks the rows
// whose name holds it, or "=name" for the one row of that name (for profiling
// one row).
// KORBO_BENCH_DUMP=<folder> saves each row's last canvas frame there as
// PNG (canvas-<row>.png), so that two builds can be checked to draw the
// same picture byte for byte.
// KORBO_BENCH_CPU=1 prints CPU time of the process instead of wall time (with
// LP_NUM_THREADS=0 llvmpipe rasterises on the calling thread: the work done,
// little disturbed by other load on the machine). KORBO_BENCH_CPU=2 prints
// the CPU time of the calling thread alone: with llvmpipe's threads
// rasterising, the part of the frame no other thread can take over.
#include "bench/BenchMasks.h"
#include "tests/editor/CanvasFixture.h"
#include "tests/support/TestMain.h"

#include "app/SettingsStore.h"
#include "model/AreaSource.h"
#include "platform/ProcessMemory.h"
#include "render/GLFramebuffer.h"
#include "render/KorboOpenGLFunctions.h"
#include "render/MasterRender.h"
#include "render/ProjectRenderScene.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QOpenGLContext>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

void korboInitResources();

namespace {

const QSize targetSize(1920, 1080);
const int gridSide = 8;

// A source that shows one texture.
class TextureSource : public AreaSource
{
public:
    explicit TextureSource(unsigned texture)
        : AreaSource(nullptr, QStringLiteral("bench"), QString())
        , m_texture(texture)
    {
    }
    QString caption() const override { return QStringLiteral("bench"); }
    QString typeName() const override { return QStringLiteral("Bench texture"); }
    unsigned texture() override { return m_texture; }
    float fadeLevel() const override { return 1.0f; }
    bool isVFlipped() const override { return false; }
    void drawTexture() override { WorkContext::drawTextureRect(QRectF(QPointF(0, 1), QPointF(1, 0)), m_texture); }

private:
    unsigned m_texture;
};

double cpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Seconds each of `draws` took in each of `frames` frames, the draws made in
// turn frame by frame so that a change of the machine's load falls on all of
// them alike, after two warm-up turns: wall time, or with KORBO_BENCH_CPU=1
// the CPU time of the whole process, with KORBO_BENCH_CPU=2 of this thread.
std::vector<std::vector<double>> secondsPerFrame(int frames, const std::vector<std::function<void()>> &draws)
{
    for (int i = 0; i < 2; ++i)
        for (const auto &draw : draws)
            draw();
    static const int cpu = qEnvironmentVariableIntValue("KORBO_BENCH_CPU");
    const clockid_t clock = cpu == 2 ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID;
    std::vector<std::vector<double>> times(draws.size());
    QElapsedTimer timer;
    for (int i = 0; i < frames; ++i) {
        for (size_t d = 0; d < draws.size(); ++d) {
            const double cpuStart = cpuSeconds(clock);
            timer.start();
            draws[d]();
            times[d].push_back(cpu == 1 || cpu == 2 ? cpuSeconds(clock) - cpuStart : timer.nsecsElapsed() / 1e9);
        }
    }
    return times;
}

double median(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    const size_t n = t.size();
    return n == 0 ? 0 : n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
}

// Frame by frame, a draw and what showing its picture took.
std::vector<double> sums(const std::vector<double> &a, const std::vector<double> &b)
{
    std::vector<double> s(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        s[i] = a[i] + b[i];
    return s;
}

QPolygonF cellCorners(const QRectF &r)
{
    return QPolygonF({QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()), QPointF(r.right(), r.top()),
                      QPointF(r.left(), r.top())});
}

struct Row
{
    const char *name;
    bool masks;
    bool inputSide;
    bool cached;
    bool vector = false; // a vector mask instead of the bitmap one
    bool wholePicture = false; // every slice takes the whole picture, as a new slice does
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_HASH_SEED", "0");
    // As the program runs (main.cpp): the rasteriser keeps its freed frame memory.
    ProcessMemory::keepFreedMemory();
    // The program's own surface format (main.cpp).
    korboUseProgramSurfaceFormat();
    QApplication app(argc, argv);
    korboInitResources();
    const int frames = argc > 1 ? qMax(1, atoi(argv[1])) : 5;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTemporaryDir dir;

    const QString maskFile = dir.filePath(QStringLiteral("disc.png"));
    writeDiscMaskPicture(maskFile);

    const Row rows[] = {
        {"no masks", false, false, false},
        {"output masks", true, false, false},
        {"output masks, cached", true, false, true},
        {"input masks", true, true, false},
        {"input masks, cached", true, true, true},
        {"output vector masks", true, false, false, true},
        {"input masks, whole", true, true, false, false, true},
        {"input masks, cached, whole", true, true, true, false, true},
    };
    std::printf("%-28s %11s %11s %8s %11s %8s %14s %12s %12s %14s %14s\n", "64 slices, 1080p", "plain pass",
                "canvas", "ratio", "output", "ratio", "canvas/output", "canvas shown", "output shown",
                "canvas/output", "canvas/bare");
    double canvasWithout = 0;
    for (const Row &row : rows) {
        const QString name = QString::fromLatin1(row.name);
        const bool picked = only.startsWith(QLatin1Char('=')) ? name == only.mid(1) : name.contains(only);
        if (!only.isEmpty() && !picked && row.masks)
            continue;
        SettingsStore::instance()->setValue(QStringLiteral("MASKCACHE"), row.cached);
        std::unique_ptr<TextureSource> source; // outlives the project, which keeps it as a ghost
        CanvasFixture f(1280, 720);
        Canvas *canvas = f.canvas;
        WorkContext *context = &f.fixture.context;
        Project *project = f.fixture.project.get();
        QObject::connect(canvas, &Canvas::initializeOpenGLContext, canvas,
                         [canvas, context, project](QOpenGLContext *gl) {
                             auto *scene = new ProjectRenderScene(project, canvas);
                             auto *render = new MasterRender(scene, canvas);
                             render->initializeGL(gl, MasterRender::OpenGLWidget, canvas->glCanvas());
                             context->setCanvasRender(render);
                         });
        project->setTargetSize(targetSize);
        project->setOption(Project::ShowLabels, false);
        project->setOption(Project::ShowSliceContent, true);
        if (!f.showAndPaint()) {
            std::fprintf(stderr, "no canvas\n");
            return 1;
        }
        canvas->glCanvas()->makeCurrent();
        KorboOpenGLFunctions *gl = BaseRender::gl();
        GLuint content = 0;
        {
            QImage picture(1280, 720, QImage::Format_RGBA8888);
            picture.fill(QColor(40, 90, 160));
            gl->glGenTextures(1, &content);
            gl->glBindTexture(GL_TEXTURE_2D, content);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1280, 720, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             picture.constBits());
            gl->glBindTexture(GL_TEXTURE_2D, 0);
        }
        source = std::make_unique<TextureSource>(content);

        // The 8 x 8 grid on both maps.
        QVector<Area *> slices;
        for (int i = 0; i < gridSide * gridSide; ++i) {
            const double w = 1.0 / gridSide;
            const QRectF cell((i % gridSide) * w, (i / gridSide) * w, w, w);
            Area *slice = i == 0 ? f.slice(0) : f.addSlice(cellCorners(cell));
            slice->setOutputCorners(cellCorners(cell));
            slice->setInputCorners(cellCorners(row.wholePicture ? QRectF(0, 0, 1, 1) : cell));
            slice->setSource(source.get());
            slice->invalidateGeometry();
            slices << slice;
            if (!row.masks)
                continue;
            if (row.vector)
                addDiamondMask(slice, row.inputSide);
            else
                addDiscMask(context, slice, row.inputSide, maskFile);
        }
        f.makeCurrent(slices.first());
        project->updateAllPrimitives();
        for (Area *slice : slices)
            slice->updateSourceLayers();

        // The paint event runs the pass into the widget's multisampled
        // framebuffer; showing the frame resolves it, as this blit does.
        GLCanvas *view = canvas->glCanvas();
        const QSize viewPixels = view->size() * view->devicePixelRatioF();
        std::unique_ptr<GLFramebuffer> resolved = std::make_unique<GLFramebuffer>(viewPixels, GL_RGBA8);
        int passes = 0;
        const QMetaObject::Connection counting =
            QObject::connect(canvas, &Canvas::endPaint, canvas, [&passes] { ++passes; });

        canvas->glCanvas()->makeCurrent();
        ProjectRenderScene scene(project);
        MasterRender output(&scene);
        output.initializeGL(canvas->glCanvas()->context(), MasterRender::OpenGLWidget, canvas->glCanvas());
        GLFramebuffer target(targetSize, GL_RGBA8);
        // The output's window on a projector of the project's size, and the
        // part of the editor's window the canvas covers.
        GLFramebuffer outputWindow(targetSize, GL_RGBA8);
        GLFramebuffer editorWindow(viewPixels, GL_RGBA8);
        // A finished picture drawn into a window: one opaque textured quad
        // over the whole of it.
        const auto show = [&](GLuint picture, GLFramebuffer &window, const QSize &size) {
            canvas->glCanvas()->makeCurrent();
            window.bind();
            gl->glViewport(0, 0, size.width(), size.height());
            gl->glMatrixMode(GL_PROJECTION);
            gl->glLoadIdentity();
            gl->glOrtho(0, 1, 0, 1, -1, 1);
            gl->glMatrixMode(GL_MODELVIEW);
            gl->glLoadIdentity();
            gl->glDisable(GL_BLEND);
            output.drawTextureRect(picture, QRectF(0, 0, 1, 1));
            gl->glDisable(GL_TEXTURE_2D);
            gl->glBindFramebuffer(GL_FRAMEBUFFER, canvas->glCanvas()->defaultFramebufferObject());
            gl->glFinish();
        };
        const std::function<void()> canvasShow = [&] { show(resolved->texture(), editorWindow, viewPixels); };
        const std::function<void()> outputShow = [&] { show(target.texture(), outputWindow, targetSize); };

        const std::function<void()> canvasDraw = [&] {
            QPaintEvent paint(view->rect());
            QCoreApplication::sendEvent(view, &paint);
            view->makeCurrent();
            gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, view->defaultFramebufferObject());
            gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved->handle());
            gl->glBlitFramebuffer(0, 0, viewPixels.width(), viewPixels.height(), 0, 0, viewPixels.width(),
                                  viewPixels.height(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
            gl->glBindFramebuffer(GL_FRAMEBUFFER, view->defaultFramebufferObject());
            gl->glFinish();
        };
        const std::function<void()> outputDraw = [&] {
            canvas->glCanvas()->makeCurrent();
            output.render(targetSize, target.handle());
            gl->glFinish();
        };
        // Reference: every slice's cell as one textured quad into the target.
        const std::function<void()> plainDraw = [&] {
            canvas->glCanvas()->makeCurrent();
            target.bind();
            gl->glViewport(0, 0, targetSize.width(), targetSize.height());
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            gl->glMatrixMode(GL_PROJECTION);
            gl->glLoadIdentity();
            gl->glOrtho(0, 1, 0, 1, -1, 1);
            gl->glMatrixMode(GL_MODELVIEW);
            gl->glLoadIdentity();
            gl->glEnable(GL_BLEND);
            gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            for (int i = 0; i < gridSide * gridSide; ++i) {
                const double w = 1.0 / gridSide;
                output.drawTextureRect(content, QRectF((i % gridSide) * w, (i / gridSide) * w, w, w));
            }
            gl->glDisable(GL_TEXTURE_2D);
            gl->glBindFramebuffer(GL_FRAMEBUFFER, canvas->glCanvas()->defaultFramebufferObject());
            gl->glFinish();
        };
        const std::vector<std::vector<double>> perFrame =
            secondsPerFrame(frames, {canvasDraw, canvasShow, outputDraw, outputShow, plainDraw});
        const double canvasFrame = median(perFrame[0]);
        const double canvasShown = median(sums(perFrame[0], perFrame[1]));
        const double outputFrame = median(perFrame[2]);
        const double outputShown = median(sums(perFrame[2], perFrame[3]));
        const double plain = median(perFrame[4]);
        QObject::disconnect(counting);
        if (passes != frames + 2) {
            std::fprintf(stderr, "%s: %d canvas passes for %d frames\n", row.name, passes, frames + 2);
            return 1;
        }
        const QString dumpDir = qEnvironmentVariable("KORBO_BENCH_DUMP");
        if (!dumpDir.isEmpty()) {
            view->makeCurrent();
            QImage frame(viewPixels, QImage::Format_RGBA8888);
            gl->glBindFramebuffer(GL_FRAMEBUFFER, resolved->handle());
            gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
            gl->glReadPixels(0, 0, viewPixels.width(), viewPixels.height(), GL_RGBA, GL_UNSIGNED_BYTE, frame.bits());
            gl->glBindFramebuffer(GL_FRAMEBUFFER, view->defaultFramebufferObject());
            QString file = name;
            file.replace(QLatin1Char(' '), QLatin1Char('-')).remove(QLatin1Char(','));
            frame.mirrored().save(QStringLiteral("%1/canvas-%2.png").arg(dumpDir, file));
        }
        view->makeCurrent();
        resolved.reset();

        canvas->glCanvas()->makeCurrent();
        gl->glBindFramebuffer(GL_FRAMEBUFFER, canvas->glCanvas()->defaultFramebufferObject());
        scene.releaseGL();
        if (!row.masks)
            canvasWithout = canvasFrame;

        std::printf("%-28s %8.2f ms %8.2f ms %7.2fx %8.2f ms %7.2fx %13.2fx %9.2f ms %9.2f ms %13.2fx", row.name,
                    plain * 1e3, canvasFrame * 1e3, canvasFrame / plain, outputFrame * 1e3, outputFrame / plain,
                    canvasFrame / outputFrame, canvasShown * 1e3, outputShown * 1e3, canvasShown / outputShown);
        if (row.masks && canvasWithout > 0)
            std::printf(" %13.2fx", canvasFrame / canvasWithout);
        std::printf("\n");
        std::fflush(stdout);

        canvas->glCanvas()->makeCurrent();
        gl->glDeleteTextures(1, &content);
    }
    SettingsStore::instance()->remove(QStringLiteral("MASKCACHE"));
    std::printf("ms per frame: the median of the frames, canvas, output and plain pass drawn in turn\n"
                "ratio = frame time / plain textured pass frame time\n"
                "shown = the frame and its picture drawn into its window (the output's projector, the editor's "
                "window), the first canvas/output column without that\n"
                "targets for the rows with masks: canvas/output <= 1 for the frames as shown (the output's frame "
                "for the same project), canvas/bare <= 2 (the canvas without masks)\n");
    return 0;
}
