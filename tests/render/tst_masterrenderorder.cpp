#include "render/MasterRender.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/ListScenes.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestMesh.h"

#include <QOpenGLFramebufferObject>
#include <QRandomGenerator>

#include <algorithm>
#include <memory>
#include <vector>

void korboInitResources();

// The output draws a run of slices grouped by the masks they read and lets a
// slice pass only slices it shares no pixel with, so the picture must be,
// byte for byte, the one drawing in order gives. Random scenes of slices
// (quads and triangles, overlapping, touching along an edge, corners on pixel
// centres and pixel edges of an odd-sized target, colours with alpha, masks
// shared between slices or not, edge blends) are drawn twice:
//  - as given: the uncached masks are composed side by side into a few
//    shared targets and blends alone read kept ramps, so a run mixes draws
//    that read different mask textures and is reordered;
//  - as the reference: the same slices, every masked one with a cache of its
//    own (composed fresh). A slice with a cached mask is drawn in a run of
//    its own, and the runs between hold only slices without masks, which all
//    read the same (no) masks: no run is ever reordered, so the reference is
//    the in-order picture, reached without deciding who may pass whom.
// Both are drawn into a single-sampled target and into a multisampled one,
// as the output window uses while its target is under 1909 pixels wide.

namespace {

const QSize targetSize(97, 61);

struct RandomSlice
{
    QPolygonF corners; // bottom-left, bottom-right, top-right, top-left
    MeshBufferInfo mesh;
    AreaShaderData block;
    MaskPolygonBuffers buffers;
    EdgeBlendCurves curves;
    BlendQuads blendQuads;
    MaskCache inCache;
    MaskCache outCache;
    QVector<MaskShaderData> inMasks;
    QVector<MaskShaderData> outMasks;
};

} // namespace

class TstMasterRenderOrder : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
    GlTestContext m_gl;
    std::vector<GLuint> m_textures;

    GLuint randomTexture(QRandomGenerator &random, bool grey)
    {
        const QSize size(1 + random.bounded(6), 1 + random.bounded(6));
        QImage image(size, QImage::Format_RGBA8888);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const int v = random.bounded(256);
                image.setPixelColor(x, y, grey ? QColor(v, v, v)
                                               : QColor(random.bounded(256), random.bounded(256),
                                                        random.bounded(256), random.bounded(256)));
            }
        }
        m_textures.push_back(m_gl.uploadTexture(image));
        return m_textures.back();
    }

    // A coordinate on the target's grid (unit square) along an axis of `n`
    // pixels: on a pixel centre, on a pixel edge, or anywhere.
    static double gridValue(QRandomGenerator &random, int n)
    {
        const int kind = random.bounded(3);
        const int i = random.bounded(n + 1);
        if (kind == 0)
            return (i + 0.5) / n;
        if (kind == 1)
            return double(i) / n;
        return random.generateDouble();
    }

    // 6 to 20 slices: rectangles on the grid, rectangles touching or just
    // reaching into the one before along an edge, free quads and triangles.
    std::vector<std::unique_ptr<RandomSlice>> randomScene(quint32 seed)
    {
        QRandomGenerator random(seed);
        const int w = targetSize.width();
        const int h = targetSize.height();
        GLuint maskPool[3];
        for (GLuint &mask : maskPool)
            mask = randomTexture(random, true);
        std::vector<std::unique_ptr<RandomSlice>> scene;
        const int count = 6 + random.bounded(15);
        for (int i = 0; i < count; ++i) {
            auto s = std::make_unique<RandomSlice>();
            const int shape = scene.empty() ? 0 : random.bounded(4);
            if (shape == 0) {
                double x0 = gridValue(random, w), x1 = gridValue(random, w);
                double y0 = gridValue(random, h), y1 = gridValue(random, h);
                if (x1 < x0)
                    std::swap(x0, x1);
                if (y1 < y0)
                    std::swap(y0, y1);
                if (x1 - x0 < 2.0 / w)
                    x1 = x0 + 3.0 / w;
                if (y1 - y0 < 2.0 / h)
                    y1 = y0 + 3.0 / h;
                s->corners = QPolygonF({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
            } else if (shape == 1) {
                // Beside the one before: its edge exactly, or a fraction of a
                // pixel short of it or into it.
                const QRectF before = scene.back()->corners.boundingRect();
                const double offsets[6] = {0.0, 0.0, 0.3, -0.3, 0.5, -0.5};
                const double shift = offsets[random.bounded(6)] / w;
                const double width = (2 + random.bounded(20)) / double(w);
                const bool right = random.bounded(2) == 0;
                const double x0 = right ? before.right() - shift : before.left() - width + shift;
                const double y0 = before.top() + (random.bounded(5) - 2) * 0.5 / h;
                const double y1 = before.bottom() + (random.bounded(5) - 2) * 0.5 / h;
                s->corners = QPolygonF({{x0, y0}, {x0 + width, y0}, {x0 + width, y1}, {x0, y1}});
            } else {
                QPolygonF quad;
                for (int k = 0; k < 4; ++k)
                    quad << QPointF(gridValue(random, w), gridValue(random, h));
                if (shape == 3)
                    quad[3] = quad[2]; // a triangle
                s->corners = quad;
            }
            s->mesh = TestMesh::create(0, s->corners);
            s->block.mesh = s->mesh;
            s->block.opacity = random.bounded(3) == 0 ? float(0.2 + 0.8 * random.generateDouble()) : 1.0f;
            if (random.bounded(4) == 0) {
                s->block.layerCount = 0;
                s->block.fillColor = random.generate();
            } else {
                s->block.layerCount = 1;
                s->block.layers[0].texture = randomTexture(random, false);
                s->block.layers[0].opacity = 1.0f;
            }
            // Masks: none, output, input or both, from a small pool (the same
            // picture read by several slices) or of their own.
            const int masks = random.bounded(4);
            auto pick = [&] { return random.bounded(3) == 0 ? randomTexture(random, true) : maskPool[random.bounded(3)]; };
            if (masks & 1) {
                MaskShaderData m;
                m.texture = pick();
                s->outMasks << m;
            }
            if (masks & 2) {
                MaskShaderData m;
                m.texture = pick();
                s->inMasks << m;
            }
            // An edge blend, alike on several slices (a slice whose input
            // mask is only its blends reads a ramp kept for all of them).
            if (random.bounded(3) == 0) {
                const double d = random.bounded(2) == 0 ? 0.2 : 0.35;
                const int edge = random.bounded(4);
                const QPolygonF zones[4] = {QPolygonF({{0, 1}, {0, 0}, {d, 0}, {d, 1}}),
                                            QPolygonF({{1, 0}, {1, 1}, {1 - d, 1}, {1 - d, 0}}),
                                            QPolygonF({{0, 0}, {1, 0}, {1, d}, {0, d}}),
                                            QPolygonF({{1, 1}, {0, 1}, {0, 1 - d}, {1, 1 - d}})};
                s->blendQuads[size_t(edge)] = zones[edge];
                s->curves.gamma = random.bounded(2) == 0 ? 1.0f : 1.8f;
                s->curves.corr = 0.5f;
                s->curves.curvature = 1.0f;
            }
            s->inCache.noCache = s->outCache.noCache = random.bounded(4) != 0; // some cached
            scene.push_back(std::move(s));
        }
        return scene;
    }

    static QVector<RenderSlice> views(std::vector<std::unique_ptr<RandomSlice>> &scene, bool reference)
    {
        QVector<RenderSlice> list;
        int id = 1;
        for (auto &s : scene) {
            if (reference) {
                s->inCache.noCache = s->outCache.noCache = false;
            }
            s->inCache.valid = s->outCache.valid = false;
            RenderSlice v;
            v.id = id++;
            v.block = &s->block;
            v.maskBuffers = &s->buffers;
            v.blendCurves = &s->curves;
            v.blendQuads = s->blendQuads;
            for (const MaskShaderData &m : s->inMasks)
                v.inputImageMasks << &m;
            for (const MaskShaderData &m : s->outMasks)
                v.outputImageMasks << &m;
            v.inputCache = &s->inCache;
            v.outputCache = &s->outCache;
            v.outputBounds = s->corners.boundingRect();
            v.inputBounds = QRectF(0, 0, 1, 1);
            list << v;
        }
        return list;
    }

    // The frame of the scene, drawn into a target of `samples` samples (0:
    // single-sampled) and resolved into the context's target.
    QImage frame(ListRenderScene &scene, int samples)
    {
        scene.sceneState.targetSize = targetSize;
        scene.sceneState.live = true;
        MasterRender render(&scene);
        render.initializeGL(m_gl.context(), MasterRender::ContextWithSurface, m_gl.surface());
        render.resize(targetSize);
        if (samples == 0) {
            render.render(targetSize, m_gl.targetFramebuffer());
            m_gl.bindTarget();
            return m_gl.readTarget();
        }
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        format.setSamples(samples);
        QOpenGLFramebufferObject multi(targetSize, format);
        QOpenGLFramebufferObjectFormat plain;
        plain.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        plain.setTextureTarget(GL_TEXTURE_2D);
        QOpenGLFramebufferObject resolved(targetSize, plain);
        multi.bind();
        render.render(targetSize, multi.handle());
        QOpenGLFramebufferObject::blitFramebuffer(&resolved, &multi);
        return resolved.toImage(false);
    }

    void freeScene(std::vector<std::unique_ptr<RandomSlice>> &scene)
    {
        for (auto &s : scene)
            TestMesh::free(s->mesh);
        scene.clear();
        m_gl.gl()->glDeleteTextures(GLsizei(m_textures.size()), m_textures.data());
        m_textures.clear();
    }

private slots:
    void initTestCase()
    {
        korboInitResources();
        QVERIFY(m_gl.isValid());
        m_gl.createTarget(targetSize);
    }

    void reorderedRunDrawsThePictureInOrder_data()
    {
        QTest::addColumn<int>("samples");
        QTest::newRow("single-sampled") << 0;
        QTest::newRow("multisampled") << 8;
    }

    void reorderedRunDrawsThePictureInOrder()
    {
        QFETCH(int, samples);
        if (samples > 0 && !QOpenGLFramebufferObject::hasOpenGLFramebufferBlit())
            QSKIP("no multisampled targets");
        for (quint32 seed = 1; seed <= 120; ++seed) {
            auto scene = randomScene(seed);
            ListRenderScene given;
            given.sliceList = views(scene, false);
            const QImage got = frame(given, samples);
            ListRenderScene reference;
            reference.sliceList = views(scene, true);
            const QImage want = frame(reference, samples);
            freeScene(scene);
            QCOMPARE(got.size(), targetSize);
            int differ = 0;
            QPoint first(-1, -1);
            for (int y = 0; y < targetSize.height(); ++y) {
                for (int x = 0; x < targetSize.width(); ++x) {
                    if (got.pixel(x, y) != want.pixel(x, y)) {
                        if (differ++ == 0)
                            first = QPoint(x, y);
                    }
                }
            }
            if (differ > 0) {
                QFAIL(qPrintable(QString("seed %1: %2 pixels differ, first at (%3, %4): %5 instead of %6")
                                     .arg(seed)
                                     .arg(differ)
                                     .arg(first.x())
                                     .arg(first.y())
                                     .arg(QString::number(got.pixel(first), 16))
                                     .arg(QString::number(want.pixel(first), 16))));
            }
        }
    }
};

KORBO_TEST_GUI_MAIN(TstMasterRenderOrder)
#include "tst_masterrenderorder.moc"
