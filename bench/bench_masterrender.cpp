// Frame time of the compositor for 1, 8 and 64 slices at 1280 x 720 and
// 1920 x 1080, against a plain textured-quad pass over the same pixels in the
// same run: once with plain slices, once with some slices carrying masks and
// edge blends. A last row at a tiny target shows the per-frame cost that does
// not depend on the pixels (state changes, draw calls, driver work).
// KORBO_BENCH_CPU=1 prints CPU time of the process instead of wall time (with
// LP_NUM_THREADS=0 llvmpipe rasterises on the calling thread: the work done,
// little disturbed by other load on the machine).
#include "render/MasterRender.h"
#include "platform/ProcessMemory.h"
#include "tests/support/ListScenes.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

void korboInitResources();

namespace {

struct BenchSlice
{
    AreaShaderData block;
    MaskPolygonBuffers buffers;
    EdgeBlendCurves curves;
    MaskCache inCache;
    MaskCache outCache;
    MaskShaderData outMask;
    BlendQuads blendQuads;
    QRectF rect;
    bool masked = false;
};

MeshBufferInfo makeMesh(KorboOpenGLFunctions *f, const QRectF &r)
{
    const int cells = 16;
    const int c = cells + 1;
    std::vector<float> vertices;
    for (int row = 0; row < c; ++row)
        for (int column = 0; column < c; ++column) {
            const float s = float(column) / cells;
            const float t = float(row) / cells;
            vertices.insert(vertices.end(), {float(r.left() + s * r.width()), float(r.top() + t * r.height()), s, t});
        }
    std::vector<quint32> indices;
    for (int row = 0; row < cells; ++row) {
        if (row > 0)
            indices.push_back(quint32(row * c));
        for (int column = 0; column < c; ++column) {
            indices.push_back(quint32(row * c + column));
            indices.push_back(quint32((row + 1) * c + column));
        }
        if (row < cells - 1)
            indices.push_back(quint32((row + 1) * c + cells));
    }
    MeshBufferInfo mesh;
    mesh.qualityLevel = 1;
    mesh.indexCount = int(indices.size());
    mesh.vertexBytes = int(vertices.size() * sizeof(float));
    f->glGenBuffers(1, &mesh.vertexBuffer);
    f->glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
    f->glBufferData(GL_ARRAY_BUFFER, mesh.vertexBytes, vertices.data(), GL_STATIC_DRAW);
    f->glGenBuffers(1, &mesh.indexBuffer);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indexBuffer);
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return mesh;
}

GLuint makeTexture(KorboOpenGLFunctions *f, const QSize &size, QColor colour)
{
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(colour);
    for (int y = 0; y < size.height(); y += 8)
        for (int x = (y / 8) % 2 * 8; x < size.width(); x += 16)
            image.setPixelColor(x, y, Qt::white);
    GLuint texture = 0;
    f->glGenTextures(1, &texture);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    image.constBits());
    f->glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// `frames` frames of `draw`, finished on the GPU. Kept out of line so that a
// profiler can take the measured frames alone (without warm-up, where the
// driver compiles its shaders).
template <typename Draw>
__attribute__((noinline)) void timedFrames(KorboOpenGLFunctions *f, int frames, Draw &draw)
{
    for (int i = 0; i < frames; ++i)
        draw();
    f->glFinish();
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Seconds per frame of `draw`, after warm-up frames, finished on the GPU:
// wall time, or with KORBO_BENCH_CPU=1 the CPU time of the whole process (all
// rasteriser threads), which a loaded machine disturbs less.
template <typename Draw>
double secondsPerFrame(KorboOpenGLFunctions *f, int frames, Draw draw)
{
    for (int i = 0; i < 3; ++i)
        draw();
    f->glFinish();
    static const bool cpu = qEnvironmentVariableIntValue("KORBO_BENCH_CPU") == 1;
    const double cpuStart = processCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    timedFrames(f, frames, draw);
    if (cpu)
        return (processCpuSeconds() - cpuStart) / frames;
    return timer.nsecsElapsed() / 1e9 / frames;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_HASH_SEED", "0");
    // As the program runs (main.cpp): the rasteriser keeps its freed frame memory.
    ProcessMemory::keepFreedMemory();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    korboInitResources();
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "no OpenGL context\n");
        return 1;
    }
    // Arguments: frames per figure, then optionally one slice count and one
    // target width to measure alone (for profiling).
    const int frames = argc > 1 ? qMax(1, atoi(argv[1])) : 10;
    const int onlyCount = argc > 2 ? atoi(argv[2]) : 0;
    const int onlyWidth = argc > 3 ? atoi(argv[3]) : 0;

    std::printf("%-10s %6s %11s %11s %8s %11s %8s\n", "size", "slices", "plain quads", "no masks", "ratio",
                "masks", "ratio");
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080), QSize(96, 54)}) {
        for (const int count : {1, 8, 64}) {
            if ((size.width() < 1280 && count != 64) || (onlyCount && count != onlyCount)
                || (onlyWidth && size.width() != onlyWidth))
                continue;
            ListRenderScene scene;
            scene.sceneState.targetSize = size;
            MasterRender render(&scene);
            render.initializeGL(&context, MasterRender::ContextWithSurface, &surface);
            KorboOpenGLFunctions *f = BaseRender::gl();
            GLFramebuffer target(size, GL_RGBA8);

            const GLuint content = makeTexture(f, QSize(1280, 720), QColor(40, 90, 160));
            const GLuint maskTexture = makeTexture(f, QSize(512, 512), QColor(200, 0, 0));
            const int side = int(std::ceil(std::sqrt(double(count))));
            std::vector<std::unique_ptr<BenchSlice>> slices;
            for (int i = 0; i < count; ++i) {
                auto s = std::make_unique<BenchSlice>();
                const double w = 1.0 / side;
                s->rect = QRectF((i % side) * w, (i / side) * w, w, w);
                s->block.mesh = makeMesh(f, s->rect);
                s->block.layerCount = 1;
                s->block.layers[0].texture = content;
                s->block.layers[0].opacity = 1.0f;
                // A share of the slices carry masks (one in three: an output
                // image mask redrawn every frame) and edge blends (one in four).
                if (i % 3 == 0) {
                    s->outMask.texture = maskTexture;
                    s->outCache.noCache = true;
                    s->masked = true;
                }
                if (i % 4 == 0) {
                    s->blendQuads[1] = QPolygonF({{0.8, 0}, {0.8, 1}, {1, 1}, {1, 0}});
                    s->inCache.noCache = true;
                }
                slices.push_back(std::move(s));
            }
            QVector<RenderSlice> plainViews;
            QVector<RenderSlice> maskedViews;
            for (auto &s : slices) {
                RenderSlice view;
                view.block = &s->block;
                view.maskBuffers = &s->buffers;
                view.blendCurves = &s->curves;
                plainViews << view;
                view.blendQuads = s->blendQuads;
                view.inputCache = &s->inCache;
                view.outputCache = &s->outCache;
                if (s->masked)
                    view.outputImageMasks << &s->outMask;
                view.outputBounds = s->rect;
                maskedViews << view;
            }

            scene.sliceList = plainViews;
            const double unmasked = secondsPerFrame(f, frames, [&] { render.render(size, target.handle()); });
            scene.sliceList = maskedViews;
            const double masked = secondsPerFrame(f, frames, [&] { render.render(size, target.handle()); });

            // Reference: every slice's rectangle as one textured quad, no masks.
            const double plain = secondsPerFrame(f, frames, [&] {
                target.bind();
                f->glViewport(0, 0, size.width(), size.height());
                f->glClearColor(0, 0, 0, 1);
                f->glClear(GL_COLOR_BUFFER_BIT);
                f->glMatrixMode(GL_PROJECTION);
                f->glLoadIdentity();
                f->glOrtho(0, 1, 0, 1, -1, 1);
                f->glMatrixMode(GL_MODELVIEW);
                f->glLoadIdentity();
                f->glEnable(GL_BLEND);
                f->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                for (auto &s : slices)
                    render.drawTextureRect(content, s->rect);
                f->glDisable(GL_TEXTURE_2D);
            });

            std::printf("%4dx%-5d %6d %8.2f ms %8.2f ms %7.2fx %8.2f ms %7.2fx\n", size.width(), size.height(),
                        count, plain * 1e3, unmasked * 1e3, unmasked / plain, masked * 1e3, masked / plain);
            std::fflush(stdout);

            for (auto &s : slices) {
                GLuint buffers[2] = {s->block.mesh.vertexBuffer, s->block.mesh.indexBuffer};
                f->glDeleteBuffers(2, buffers);
            }
            slices.clear();
            GLuint textures[2] = {content, maskTexture};
            f->glDeleteTextures(2, textures);
        }
    }
    std::printf("ratio = compositor frame time / plain textured-quad frame time (ms per frame)\n");
    return 0;
}
