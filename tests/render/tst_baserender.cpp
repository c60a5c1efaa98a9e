/*
 * Draws through BaseRender into a 32 x 32 target and compares the pixels read back with the same
 * formulas worked out on the CPU. One GL context, one renderer and one unit mesh are set up in
 * initTestCase and shared by the tests, as are the matrices set there, so a test that changes
 * renderer or GL state has to put it back. The typical path is: fill a parameter struct, clear the
 * target, render, read a pixel, then compare it within a small tolerance. Textures and buffers
 * made by a test are deleted by that test.
 */
#include "render/BaseRender.h"
#include "render/GLShader.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TestMesh.h"
#include "tests/support/TestMain.h"

#include <cmath>
#include <cstring>

// Declared at global scope on purpose: inside the unnamed namespace this would declare a different
// function, one with internal linkage.
void korboInitResources();

namespace {

const QSize targetSize(32, 32);

struct Rgba
{
    double r, g, b, a;
};

Rgba fromColor(const QColor &c)
{
    return {c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.alpha() / 255.0};
}

// The weight belongs to the second colour: w = 0 gives x and w = 1 gives y. Alpha is mixed like
// the colour channels.
Rgba mixRgba(const Rgba &x, const Rgba &y, double w)
{
    return {x.r * (1 - w) + y.r * w, x.g * (1 - w) + y.g * w, x.b * (1 - w) + y.b * w, x.a * (1 - w) + y.a * w};
}

Rgba scaled(const Rgba &x, double k)
{
    return {x.r * k, x.g * k, x.b * k, x.a * k};
}

// What the area program computes after the layer mix, done on the CPU.
Rgba correct(Rgba c, const AreaShaderData &d)
{
    double rgb[3] = {c.r, c.g, c.b};
    // The master gamma multiplies each channel's own, so with gamma 1.5 and gammaG 0.6 green is
    // raised to the power 0.9. The base is kept at or above zero because std::pow of a negative
    // base with a fractional exponent is NaN.
    const double gammas[3] = {double(d.gammaR) * d.gamma, double(d.gammaG) * d.gamma, double(d.gammaB) * d.gamma};
    for (int i = 0; i < 3; ++i)
        rgb[i] = std::pow(std::max(rgb[i], 0.0), gammas[i]);
    // The luma is taken after gamma and before the loop below changes the channels. All three must
    // be pulled towards the same grey, so it can't be recomputed inside the loop.
    const double l = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    const double range = double(d.whiteLevel) - d.blackLevel;
    for (double &x : rgb) {
        x = l * (1 - d.saturation) + x * d.saturation;
        // The contrast term vanishes at 0, 0.5 and 1, so those values stay put while the ones
        // between move. With contrast 2.5, an input of 0.784 gets about 0.120 added and becomes
        // 0.904. Brightness is added afterwards and is not shaped by the curve.
        x = x - d.contrast * (x - 1) * x * (x - 0.5) + d.bright;
        // Levels squeeze the result into black..white, and only when that range is narrower than
        // 1. With black 0.2 and white 1, a texel value of 10/255 = 0.039 becomes 0.039 * 0.8 + 0.2
        // = 0.231.
        if (range < 1.0)
            x = x * range + d.blackLevel;
    }
    // Opacity scales colour and alpha alike, but the colour is not multiplied by the texel's own
    // alpha. For texel (200, 100, 50, 128) at opacity 0.8 the result is (160, 80, 40, 102).
    // Nothing is clamped before toBytes.
    return {rgb[0] * d.opacity, rgb[1] * d.opacity, rgb[2] * d.opacity, c.a * d.opacity};
}

QRgb toBytes(const Rgba &c)
{
    auto byte = [](double v) { return int(std::lround(qBound(0.0, v, 1.0) * 255.0)); };
    return qRgba(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

// Compares channel by channel, alpha included. The tolerance absorbs the rounding between shader
// arithmetic, 8-bit storage and the CPU's doubles.
bool near(QRgb got, QRgb want, int tolerance = 2)
{
    return std::abs(qRed(got) - qRed(want)) <= tolerance && std::abs(qGreen(got) - qGreen(want)) <= tolerance
           && std::abs(qBlue(got) - qBlue(want)) <= tolerance && std::abs(qAlpha(got) - qAlpha(want)) <= tolerance;
}

QByteArray describe(QRgb got, QRgb want)
{
    return QString("got (%1,%2,%3,%4) want (%5,%6,%7,%8)")
        .arg(qRed(got)).arg(qGreen(got)).arg(qBlue(got)).arg(qAlpha(got))
        .arg(qRed(want)).arg(qGreen(want)).arg(qBlue(want)).arg(qAlpha(want))
        .toLatin1();
}

} // namespace

// Needed so that a whole AreaShaderData can be a column of a data-driven test. It has to stand at
// global scope and ahead of the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(AreaShaderData)

class TstBaseRender : public QObject
{
    Q_OBJECT
    GlTestContext m_gl;
    // Declared after m_gl, so it is destroyed first, while the GL context object still exists.
    BaseRender m_render;
    MeshBufferInfo m_mesh;

    // Makes one unit of model space cover the whole target: the projection counts in pixels and
    // the modelview scales 0..1 up to 0..32, so x = 0.5 lands on the border between pixels 15 and
    // 16. It is set once; tests that replace these matrices must restore them.
    void unitProjection()
    {
        auto *f = m_gl.gl();
        f->glMatrixMode(GL_PROJECTION);
        f->glLoadIdentity();
        f->glOrtho(0, targetSize.width(), 0, targetSize.height(), -1, 1);
        f->glMatrixMode(GL_MODELVIEW);
        f->glLoadIdentity();
        f->glScalef(targetSize.width(), targetSize.height(), 1);
    }

    // Binds the target before touching the viewport or clearing, since both the clear and the draw
    // that follows go to whatever framebuffer is bound.
    void clearTarget(float r, float g, float b, float a)
    {
        m_gl.bindTarget();
        m_gl.gl()->glViewport(0, 0, targetSize.width(), targetSize.height());
        m_gl.gl()->glClearColor(r, g, b, a);
        m_gl.gl()->glClear(GL_COLOR_BUFFER_BIT);
    }

    // Gives a default parameter block with the shared mesh. With zero layers the area is painted
    // in fillColor; tests that ask for layers fill in textures and opacities themselves. The mesh
    // still belongs to m_mesh, so a slice is dropped without freeing anything.
    AreaShaderData slice(int layers = 0)
    {
        AreaShaderData d;
        d.mesh = m_mesh;
        d.layerCount = layers;
        return d;
    }

    QRgb drawCentre(const AreaShaderData &d)
    {
        clearTarget(0, 0, 0, 0);
        // With blending off the pixel holds exactly what the program wrote, alpha included,
        // instead of a mix with the cleared background.
        m_gl.gl()->glDisable(GL_BLEND);
        m_render.renderAreaWithShader(d);
        return m_gl.rgba(targetSize.width() / 2, targetSize.height() / 2);
    }

    // A switch of the area program as the copy drawing `d` has it compiled in.
    static int programSwitch(const AreaShaderData &d, bool smooth, const QByteArray &name)
    {
        // Parses the number from the program's own source text: the line "#define FIXED_IN_MASK 2"
        // yields 2, and a missing define yields -1. The smooth argument must match the renderer's
        // setSmoothMasks state, or a different copy than the one drawn with may be examined.
        const QByteArray source = BaseRender::areaProgramFor(d, smooth)->fragmentSource();
        const QByteArray line = "#define " + name + " ";
        const int at = source.indexOf(line);
        return at < 0 ? -1 : source.mid(at + line.size(), source.indexOf('\n', at) - at - line.size()).toInt();
    }

private slots:
    void initTestCase()
    {
        korboInitResources();
        QVERIFY(m_gl.isValid());
        m_gl.createTarget(targetSize);
        // Has to come before the first initializeGL in the process, because that call sets up what
        // all renderers share.
        QVERIFY(!BaseRender::isSharedSetUp());
        m_render.initializeGL();
        m_render.setSize(targetSize);
        QVERIFY(m_render.isGLReady());
        QVERIFY(BaseRender::areaProgram()->isLinked());
        QVERIFY(BaseRender::imageMaskProgram()->isLinked());
        QVERIFY(BaseRender::maskProgram()->isLinked());
        QVERIFY(BaseRender::blendProgram()->isLinked());
        m_mesh = TestMesh::create(0);
        unitProjection();
    }

    void cleanupTestCase()
    {
        TestMesh::free(m_mesh);
    }

    void secondRendererSharesEverything()
    {
        // Programs and grid buffers are shared between renderers, while readiness, size and mask
        // smoothing belong to each one. The second renderer is destroyed at the end of this test
        // and the later tests go on using the shared objects, so its destruction must leave them
        // intact.
        GLShader *area = BaseRender::areaProgram();
        const GLuint grid = BaseRender::gridLineBuffer(1);
        BaseRender second;
        QVERIFY(!second.isGLReady());
        QCOMPARE(second.size(), QSize(-1, -1));
        QVERIFY(second.smoothMasks());
        second.initializeGL();
        QVERIFY(second.isGLReady());
        QCOMPARE(BaseRender::areaProgram(), area);
        QCOMPARE(BaseRender::gridLineBuffer(1), grid);
    }

    void gridLineIndexCountsPerQuality_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("cells");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("count");
        // The count is twice the length of one pass. Medium has 17 points per line and traces 9
        // rows, 153 points, plus one in-between point for each of the 8 climbs: 161, doubled to
        // 322. High has 9 * 65 + 8 * 7 = 641, doubled to 1282. Low has no in-between points: 2 *
        // 25 = 50.
        QTest::newRow("low") << 0 << 4 << 1 << 50;
        QTest::newRow("medium") << 1 << 16 << 2 << 322;
        QTest::newRow("high") << 2 << 64 << 8 << 1282;
    }

    void gridLineIndexCountsPerQuality()
    {
        QFETCH(int, level);
        QFETCH(int, cells);
        QFETCH(int, step);
        QFETCH(int, count);
        const QVector<quint32> indices = BaseRender::gridLineIndices(cells, step);
        QCOMPARE(indices.size(), count);
        QCOMPARE(BaseRender::gridLineIndexCount(level), count);

        // One continuous strip along lattice lines: every step moves to a
        // neighbouring point of the same row or column, and only every step-th
        // row and column is traced (plus the climbs between them).
        // The column part starts on the point where the row part ended.
        const int c = cells + 1;
        // Counts steps that stay on the same point. Exactly one is expected, at the joint between
        // the row part and the column part.
        int repeats = 0;
        for (int i = 1; i < indices.size(); ++i) {
            const int a = int(indices[i - 1]);
            const int b = int(indices[i]);
            QVERIFY(b >= 0 && b < c * c);
            // An index is row * c + column, so dividing by c gives the row and the remainder the
            // column. With c = 5, index 7 is row 1, column 2. A jump from the end of one row to
            // the start of the next would show up here as a column distance of 4.
            const int dr = std::abs(a / c - b / c);
            const int dc = std::abs(a % c - b % c);
            repeats += dr + dc == 0 ? 1 : 0;
            QVERIFY2(dr + dc <= 1, qPrintable(QString("jump at %1: %2 -> %3").arg(i).arg(a).arg(b)));
            const bool onTracedRow = (a / c) % step == 0 && (b / c) % step == 0;
            const bool onTracedColumn = (a % c) % step == 0 && (b % c) % step == 0;
            const bool onEdge = a % c == 0 || a % c == cells || a / c == 0 || a / c == cells;
            QVERIFY(onTracedRow || onTracedColumn || onEdge);
        }
        QCOMPARE(repeats, 1);
        QCOMPARE(int(indices.first()), 0);

        // The GL buffer holds the same list.
        auto *f = BaseRender::gl();
        // Starts as zeros, so if the GL buffer were shorter than the list, GL would refuse the
        // read and the comparison below would fail. The size is count * 4 because the indices are
        // 32-bit.
        QVector<quint32> stored(count);
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, BaseRender::gridLineBuffer(level));
        f->glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, count * 4, stored.data());
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        QCOMPARE(stored, indices);
    }

    void colourCorrectionMatchesReference_data()
    {
        QTest::addColumn<QColor>("texel");
        QTest::addColumn<AreaShaderData>("data");
        // Each row starts from a fresh default slice and changes only the fields under test. The
        // texture is left out, since it is created and deleted again for each row in the test
        // body. Building the slice relies on initTestCase having made the mesh.
        auto row = [this](const char *name, QColor texel, auto edit) {
            AreaShaderData d = slice(1);
            edit(d);
            QTest::newRow(name) << texel << d;
        };
        const QColor warm(200, 100, 50);
        // Shows that the defaults are neutral: the texel has to come through unchanged.
        row("identity", warm, [](AreaShaderData &) {});
        row("gamma 2.2", warm, [](AreaShaderData &d) { d.gamma = 2.2f; });
        row("gamma 0.45", warm, [](AreaShaderData &d) { d.gamma = 0.45f; });
        row("gamma per channel", warm, [](AreaShaderData &d) {
            d.gammaR = 0.5f;
            d.gammaG = 1.5f;
            d.gammaB = 3.0f;
        });
        row("master times channel", warm, [](AreaShaderData &d) {
            d.gamma = 1.5f;
            d.gammaG = 0.6f;
        });
        row("saturation 0", warm, [](AreaShaderData &d) { d.saturation = 0.0f; });
        row("saturation 0.5", warm, [](AreaShaderData &d) { d.saturation = 0.5f; });
        row("saturation 2", QColor(120, 100, 90), [](AreaShaderData &d) { d.saturation = 2.0f; });
        row("contrast up", warm, [](AreaShaderData &d) { d.contrast = 2.5f; });
        row("contrast down", warm, [](AreaShaderData &d) { d.contrast = -3.0f; });
        row("bright up", QColor(60, 120, 30), [](AreaShaderData &d) { d.bright = 0.3f; });
        row("bright down", warm, [](AreaShaderData &d) { d.bright = -0.25f; });
        row("levels 0.9 wide", warm, [](AreaShaderData &d) {
            d.whiteLevel = 0.95f;
            d.blackLevel = 0.05f;
        });
        row("levels exactly 1 unscaled", warm, [](AreaShaderData &d) {
            d.whiteLevel = 1.0f;
            d.blackLevel = 0.0f;
        });
        row("levels black 0.2", QColor(10, 20, 250), [](AreaShaderData &d) {
            d.whiteLevel = 1.0f;
            d.blackLevel = 0.2f;
        });
        row("opacity 0.5", warm, [](AreaShaderData &d) { d.opacity = 0.5f; });
        row("translucent texel", QColor(200, 100, 50, 128), [](AreaShaderData &d) { d.opacity = 0.8f; });
        row("everything", QColor(90, 160, 220), [](AreaShaderData &d) {
            d.gamma = 1.2f;
            d.gammaR = 0.8f;
            d.saturation = 1.4f;
            d.contrast = 1.5f;
            d.bright = 0.05f;
            d.whiteLevel = 0.9f;
            d.blackLevel = 0.1f;
            d.opacity = 0.75f;
        });
    }

    void colourCorrectionMatchesReference()
    {
        QFETCH(QColor, texel);
        QFETCH(AreaShaderData, data);
        const GLuint texture = m_gl.solidTexture(texel);
        data.layers[0].texture = texture;
        data.layers[0].opacity = 1.0f;
        const QRgb got = drawCentre(data);
        m_gl.gl()->glDeleteTextures(1, &texture);
        const QRgb want = toBytes(correct(fromColor(texel), data));
        QVERIFY2(near(got, want), describe(got, want));
    }

    void layerCombinations_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("mixOrder");
        QTest::addColumn<QVector<float>>("opacities");
        QTest::addColumn<QVector<float>>("mixes");
        QTest::addColumn<int>("combination");
        // combination: 1 c1, 2 mix12, 3 c1 with (c2, c3), 7 (c1, c2) then c3, 4 pairs
        QTest::newRow("one layer") << 1 << 0 << QVector<float>{1, 1, 1, 1} << QVector<float>{0, 0, 0, 0} << 1;
        // The mix stored in a layer weighs that layer against what comes before it, so the first
        // layer's 0.9 must have no effect. With 0.25 on the second, the result is red 150 and
        // green 50.
        QTest::newRow("two layers") << 2 << 0 << QVector<float>{1, 1, 1, 1} << QVector<float>{0.9f, 0.25f, 0, 0} << 2;
        QTest::newRow("three, last pair first") << 3 << 0 << QVector<float>{1, 1, 1, 1}
                                                << QVector<float>{0, 0.4f, 0.7f, 0} << 3;
        // Same weights as the row above, only the order differs. Last pair first gives (120, 24,
        // 56), while first pair first gives (36, 24, 140), so the two orders can't be mistaken for
        // each other.
        QTest::newRow("three, first pair first") << 3 << 1 << QVector<float>{1, 1, 1, 1}
                                                 << QVector<float>{0, 0.4f, 0.7f, 0} << 7;
        // The pairs are mixed first, by 0.3 and 0.2, and their results are then joined by the
        // third layer's 0.6, which gives (68, 36, 108).
        QTest::newRow("four layers") << 4 << 0 << QVector<float>{1, 1, 1, 1}
                                     << QVector<float>{0, 0.3f, 0.6f, 0.2f} << 4;
        // The fourth layer has a texture and full weight, yet the result must equal the previous
        // three-layer case because layerCount is 3.
        QTest::newRow("fourth ignored with three") << 3 << 1 << QVector<float>{1, 1, 1, 1}
                                                   << QVector<float>{0, 0.4f, 0.7f, 1.0f} << 7;
        // The opacities 1.7 and -0.2 clamp to 1 and 0, and the mix 1.5 clamps to 1. All the weight
        // goes to a layer scaled to nothing, so the expected pixel is zero in colour and alpha.
        QTest::newRow("weights clamped") << 2 << 0 << QVector<float>{1.7f, -0.2f, 1, 1}
                                         << QVector<float>{0, 1.5f, 0, 0} << 2;
        QTest::newRow("layer opacity scales") << 2 << 0 << QVector<float>{0.5f, 1.0f, 1, 1}
                                              << QVector<float>{0, 0.5f, 0, 0} << 2;
    }

    void layerCombinations()
    {
        QFETCH(int, count);
        QFETCH(int, mixOrder);
        QFETCH(QVector<float>, opacities);
        QFETCH(QVector<float>, mixes);
        QFETCH(int, combination);
        const QColor colours[4] = {QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200), QColor(100, 100, 100)};
        AreaShaderData d = slice(count);
        d.mixOrder = quint8(mixOrder);
        Rgba c[4];
        GLuint textures[4];
        // All four layers are filled in whatever the count, so that a layer read beyond layerCount
        // would change the pixel.
        for (int k = 0; k < 4; ++k) {
            textures[k] = m_gl.solidTexture(colours[k]);
            d.layers[k].texture = textures[k];
            d.layers[k].opacity = opacities[k];
            d.layers[k].mix = mixes[k];
            c[k] = scaled(fromColor(colours[k]), qBound(0.0f, opacities[k], 1.0f));
        }
        const QRgb got = drawCentre(d);
        m_gl.gl()->glDeleteTextures(4, textures);

        auto m = [&](int k) { return double(qBound(0.0f, mixes[k], 1.0f)); };
        Rgba want;
        switch (combination) {
        case 1: want = c[0]; break;
        case 2: want = mixRgba(c[0], c[1], m(1)); break;
        case 3: want = mixRgba(c[0], mixRgba(c[1], c[2], m(2)), m(1)); break;
        case 7: want = mixRgba(mixRgba(c[0], c[1], m(1)), c[2], m(2)); break;
        default: want = mixRgba(mixRgba(c[0], c[1], m(1)), mixRgba(c[2], c[3], m(3)), m(2)); break;
        }
        QVERIFY2(near(got, toBytes(want)), describe(got, toBytes(want)));
    }

    void fillColourByteOrder()
    {
        AreaShaderData d = slice(0);
        d.fillColor = 0x80FF4020u; // A 0x80, R 0xFF, G 0x40, B 0x20
        // Pins the field to byte 233 of the struct. That offset is odd, so the layout is packed,
        // and inserting or resizing a field ahead of it breaks this check.
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&d) + 233;
        QCOMPARE(int(bytes[0]), 0x20); // stored B, G, R, A
        QCOMPARE(int(bytes[3]), 0x80);
        const QRgb got = drawCentre(d);
        QVERIFY2(near(got, qRgba(255, 64, 32, 128), 1), describe(got, qRgba(255, 64, 32, 128)));

        // Opaque white whatever the texture fields say.
        d.fillColor = 0xFFFFFFFFu;
        // With no layers the texture name must never be used, so an arbitrary number does no harm
        // here.
        d.layers[0].texture = 12345;
        d.layers[0].opacity = 0.1f;
        QCOMPARE(drawCentre(d), qRgba(255, 255, 255, 255));
    }

    void flippedLayerReadsUpsideDown()
    {
        QImage picture(4, 4, QImage::Format_RGBA8888);
        picture.fill(Qt::red);
        for (int y = 2; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                picture.setPixelColor(x, y, Qt::green); // bottom half green
        const GLuint texture = m_gl.uploadTexture(picture);
        AreaShaderData d = slice(1);
        d.layers[0].texture = texture;
        d.layers[0].opacity = 1.0f;
        drawCentre(d);
        // Row 28 is far from the border between the colours, so texture filtering there can't
        // blend red with green.
        QCOMPARE(m_gl.pixel(16, 28), QColor(Qt::red));
        // 0x101 has the low byte 1, so the layer counts as flipped even though the whole value is
        // not 1.
        d.layers[0].flipped = 0x101; // only the low byte counts
        drawCentre(d);
        QCOMPARE(m_gl.pixel(16, 28), QColor(Qt::green));
        m_gl.gl()->glDeleteTextures(1, &texture);
    }

    void masksAndOverlaysInTheAreaProgram()
    {
        const GLuint content = m_gl.solidTexture(QColor(200, 200, 200));
        // The mask acts through its red channel: 128/255 is about 0.5, which turns content 200
        // into 100 and alpha 255 into 128.
        const GLuint halfMask = m_gl.solidTexture(QColor(128, 0, 0));
        const GLuint overlay = m_gl.solidTexture(QColor(0, 0, 255));
        AreaShaderData d = slice(1);
        d.layers[0].texture = content;
        d.layers[0].opacity = 1.0f;

        d.inMaskTexture = halfMask;
        m_render.setSmoothMasks(true);
        QVERIFY(near(drawCentre(d), qRgba(100, 100, 100, 128)));
        // The switch tells how a mask was compiled in: 0 for no mask texture, 2 for this smooth
        // input mask, and 1 for the unsmoothed output mask further down.
        QCOMPARE(programSwitch(d, true, "FIXED_IN_MASK"), 2);
        QCOMPARE(programSwitch(d, true, "FIXED_OUT_MASK"), 0);

        d.inMaskTexture = 0;
        d.outMaskTexture = halfMask;
        m_render.setSmoothMasks(false);
        QVERIFY(near(drawCentre(d), qRgba(100, 100, 100, 128)));
        QCOMPARE(programSwitch(d, false, "FIXED_OUT_MASK"), 1);
        QCOMPARE(programSwitch(d, false, "FIXED_IN_MASK"), 0);
        // The renderer is shared with the tests that follow, so its default is restored.
        m_render.setSmoothMasks(true);

        d.outMaskTexture = 0;
        d.inOverlayTexture = overlay;
        QCOMPARE(drawCentre(d), qRgba(0, 0, 255, 255));

        GLuint textures[3] = {content, halfMask, overlay};
        m_gl.gl()->glDeleteTextures(3, textures);
    }

    void vectorMaskQuadsCountWholeVertices_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("cut");
        // A vertex takes 12 bytes: x, y and the edge value as floats. 48 bytes make four vertices,
        // 55 still four with 7 left over, 47 only three, which is no quad. The buffer itself holds
        // 64 bytes, so even 55 stays inside it.
        QTest::newRow("one quad") << 48 << true;
        QTest::newRow("trailing bytes") << 55 << true;
        QTest::newRow("three vertices only") << 47 << false;
        QTest::newRow("negative") << -1 << false;
    }

    void vectorMaskQuadsCountWholeVertices()
    {
        QFETCH(int, bytes);
        QFETCH(bool, cut);
        // The left half, edge value 0: removed when multiplied in.
        const float quad[16] = {0, 0, 0, 0.5f, 0, 0, 0.5f, 1, 0, 0, 1, 0, 0, 0, 0, 0};
        auto *f = BaseRender::gl();
        GLuint buffer = 0;
        f->glGenBuffers(1, &buffer);
        f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        f->glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        MaskPolygonBuffers buffers;
        buffers.outputBuffer = buffer;
        buffers.outputBytes = bytes;
        // White is the neutral start for multiplying: a removed pixel reads 0 and an untouched one
        // stays 255.
        clearTarget(1, 1, 1, 1);
        m_render.renderMaskPolygons(buffers, false, true);
        QCOMPARE(qRed(m_gl.rgba(4, 16)), cut ? 0 : 255);
        QCOMPARE(qRed(m_gl.rgba(28, 16)), 255);
        // The input side has no buffer: nothing drawn.
        clearTarget(1, 1, 1, 1);
        m_render.renderMaskPolygons(buffers, true, true);
        QCOMPARE(qRed(m_gl.rgba(4, 16)), 255);
        f->glDeleteBuffers(1, &buffer);
    }

    void blendEdgeRampFollowsTheCurve_data()
    {
        QTest::addColumn<float>("gamma");
        QTest::addColumn<float>("corr");
        QTest::addColumn<float>("curvature");
        QTest::newRow("linear") << 1.0f << 0.5f << 1.0f;
        QTest::newRow("gamma 2") << 2.0f << 0.5f << 1.0f;
        QTest::newRow("curved, offset") << 1.8f << 0.3f << 2.5f;
    }

    void blendEdgeRampFollowsTheCurve()
    {
        QFETCH(float, gamma);
        QFETCH(float, corr);
        QFETCH(float, curvature);
        EdgeBlendCurves curves;
        curves.gamma = gamma;
        curves.corr = corr;
        curves.curvature = curvature;
        BlendQuads quads;
        // Left edge: the first two points lie on the edge (faded), the others inside.
        quads[0] = QPolygonF({{0, 0}, {0, 1}, {0.5, 1}, {0.5, 0}});
        // On a white target the red value read back is the ramp itself. Blending is switched on by
        // the caller, and the test switches it off again at the end.
        clearTarget(1, 1, 1, 1);
        auto *f = m_gl.gl();
        f->glEnable(GL_BLEND);
        m_render.renderBlendEdges(quads, curves);
        // The zone is 16 pixels wide. Pixels 2 and 6 fall in the lower half of the curve, 10 and
        // 14 in the upper, so both branches are exercised.
        for (int x : {2, 6, 10, 14}) {
            const double v = (x + 0.5) / 16.0; // ramp position at the pixel centre
            // The two branches meet at corr when v = 0.5. At x = 2, v is 2.5/16 = 0.156; the
            // linear row gives w = 0.156, about 40 of 255, and gamma 2 lifts it to its square
            // root, 0.395, about 101.
            double w = v > 0.5 ? 1 - (1 - corr) * std::pow(2 * (1 - v), curvature) : corr * std::pow(2 * v, curvature);
            w = std::pow(w, 1.0 / gamma);
            QVERIFY2(std::abs(qRed(m_gl.rgba(x, 16)) - w * 255) <= 3,
                     qPrintable(QString("x %1: %2 vs %3").arg(x).arg(qRed(m_gl.rgba(x, 16))).arg(w * 255)));
        }
        QCOMPARE(qRed(m_gl.rgba(24, 16)), 255); // outside the zone
        GLint src = 0;
        f->glGetIntegerv(GL_BLEND_SRC_RGB, &src);
        // The renderer must leave the source blend factor at GL_SRC_ALPHA after drawing the edges.
        QCOMPARE(src, GLint(GL_SRC_ALPHA));
        f->glDisable(GL_BLEND);
    }

    void imageMaskLevels_data()
    {
        QTest::addColumn<int>("texel");
        QTest::addColumn<float>("threshold");
        QTest::addColumn<float>("contrast");
        QTest::addColumn<float>("bright");
        QTest::newRow("plain") << 204 << 0.0f << 0.0f << 0.0f;
        QTest::newRow("below threshold") << 102 << 0.5f << 0.0f << 0.0f;
        QTest::newRow("contrast above half") << 204 << 0.0f << 0.25f << 0.0f;
        QTest::newRow("contrast below half") << 76 << 0.0f << 0.25f << 0.0f;
        QTest::newRow("offset clamps") << 230 << 0.0f << 0.0f << 0.3f;
    }

    void imageMaskLevels()
    {
        QFETCH(int, texel);
        QFETCH(float, threshold);
        QFETCH(float, contrast);
        QFETCH(float, bright);
        const GLuint texture = m_gl.solidTexture(QColor(texel, 0, 0));
        MaskShaderData mask;
        mask.texture = texture;
        mask.threshold = threshold;
        mask.contrast = contrast;
        mask.bright = bright;
        clearTarget(0, 0, 0, 0);
        m_gl.gl()->glDisable(GL_BLEND);
        m_render.renderImageMask(mask);
        double v = texel / 255.0;
        double want = 0;
        // The threshold is compared with the raw texel, before brightness is added, so brightening
        // can't rescue a pixel that lies below it. In the second row 102/255 = 0.4 is under 0.5
        // and gives 0.
        if (v >= threshold) {
            v = qBound(0.0, v + bright, 1.0);
            const double p = 1 + 8 * contrast;
            // The curve keeps 0, 0.5 and 1 in place, and with contrast 0 the power is 1 and v
            // passes unchanged. Contrast 0.25 makes the power 3: 204/255 = 0.8 rises to 0.968, and
            // 76/255 = 0.298 falls to 0.106.
            want = v > 0.5 ? 1 - 0.5 * std::pow(2 * (1 - v), p) : 0.5 * std::pow(2 * v, p);
        }
        const QRgb got = m_gl.rgba(16, 16);
        QVERIFY2(std::abs(qRed(got) - want * 255) <= 2, qPrintable(QString::number(qRed(got))));
        // The mask value is written to alpha as well as to red.
        QCOMPARE(qRed(got), qAlpha(got));
        m_gl.gl()->glDeleteTextures(1, &texture);

        // The placement matrix moves the quad: scaled to the left half.
        mask.texture = m_gl.solidTexture(QColor(255, 0, 0));
        mask.threshold = 0;
        mask.contrast = 0;
        mask.bright = 0;
        float halfWidth[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(mask.transform, halfWidth, sizeof(halfWidth));
        clearTarget(0, 0, 0, 0);
        m_render.renderImageMask(mask);
        QCOMPARE(qRed(m_gl.rgba(8, 16)), 255);
        QCOMPARE(qRed(m_gl.rgba(24, 16)), 0);
        m_gl.gl()->glDeleteTextures(1, &mask.texture);
    }

    void blendPatternTextureFrameFollowsPhase()
    {
        auto *f = BaseRender::gl();
        for (bool phase : {false, true}) {
            const GLuint texture = m_render.blendPatternTexture(120, 80, phase, false);
            QVERIFY(texture != 0);
            QImage image(120, 80, QImage::Format_RGBA8888);
            f->glBindTexture(GL_TEXTURE_2D, texture);
            // A row is 120 * 4 = 480 bytes, already a multiple of 4, so GL adds no padding and the
            // rows fit the QImage's scan lines exactly.
            f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
            f->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
            f->glBindTexture(GL_TEXTURE_2D, 0);
            // The texture handed out belongs to the caller.
            f->glDeleteTextures(1, &texture);
            // The two phases use inverse colours: each channel pair adds up to 255.
            const QColor frame = phase ? QColor(0, 127, 255) : QColor(255, 128, 0);
            QCOMPARE(image.pixelColor(0, 40), frame);
            QCOMPARE(image.pixelColor(119, 40), frame);
            QCOMPARE(image.pixelColor(60, 0), frame);
        }
    }

    void blendPatternDrawsOnlyEdgesWithPoints()
    {
        BlendQuads quads;
        BlendQuads guides;
        // Only the right half gets points; the other edges stay empty polygons and must be
        // skipped.
        quads[1] = QPolygonF({{0.5, 0}, {0.5, 1}, {1, 1}, {1, 0}});
        guides[1] = quads[1];
        clearTarget(0, 0, 0, 0);
        m_render.renderBlendPattern(quads, guides, false);
        QImage image = m_gl.readTarget();
        bool painted = false;
        // Any painted pixel will do, as the pattern need not cover its area completely. The scans
        // leave out columns 15 and 16, next to the border at x = 0.5.
        for (int x = 17; x < 32 && !painted; ++x)
            for (int y = 0; y < 32 && !painted; ++y)
                painted = image.pixelColor(x, y).alpha() > 0;
        QVERIFY(painted);
        for (int x = 0; x < 15; ++x)
            QCOMPARE(image.pixelColor(x, 16).alpha(), 0);
        // Starts as true so that a query which wrote nothing would fail the check instead of
        // passing it.
        GLboolean blending = GL_TRUE;
        m_gl.gl()->glGetBooleanv(GL_BLEND, &blending);
        QCOMPARE(blending, GLboolean(GL_FALSE));
    }
};

KORBO_TEST_GUI_MAIN(TstBaseRender)
#include "tst_baserender.moc"
