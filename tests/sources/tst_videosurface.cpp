/*
 * Feeds frames of known colour and layout through a QPainterVideoSurface, with and without a GL
 * painter, and checks the pixels that come out. The helpers at the top build frames in memory and
 * compute the expected RGB independently of the shaders. A GL case hands the shared context to the
 * surface, selects the shader type, starts a format, presents a frame, then paints into a
 * framebuffer and reads it back. Other cases check plane offsets, the handling of a frame that is
 * still waiting, and the fill colours shown when there is no frame to draw.
 */
#include "sources/QPainterVideoSurface.h"
#include "sources/QVideoSurfaceGLPainter.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TestMain.h"

#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QSignalSpy>
#include <QVideoSurfaceFormat>

#include <cmath>
#include <functional>

namespace {

using Rgba = QVector<int>; // r, g, b, a in 0..255

// YCbCr to RGB by the published equations of each standard (8-bit codes).
Rgba limitedRange(double y, double u, double v, double kr, double kgu, double kgv, double kb, int alpha = 255)
{
    // Limited range puts black at code 16 and white at 235, so 1.164 (about 255/219) stretches
    // luma to the full scale: y 120 gives 121.056. Chroma is centred on 128 and adds nothing
    // there.
    const double l = 1.164 * (y - 16.0);
    // Extreme codes can leave 0..255 after the matrix, so the value is bounded before rounding, as
    // a framebuffer with 8-bit channels would clamp it.
    auto clamp = [](double c) { return int(std::lround(qBound(0.0, c, 255.0))); };
    return {clamp(l + kr * (v - 128.0)), clamp(l - kgu * (u - 128.0) - kgv * (v - 128.0)),
            clamp(l + kb * (u - 128.0)), alpha};
}
// For the codes used below, y 120, u 100, v 160, this gives r 121.056 + 1.596 * 32 = 172, g 106
// and b 65. Alpha passes through unchanged, which the AYUV444 row relies on.
Rgba bt601(double y, double u, double v, int alpha = 255)
{
    return limitedRange(y, u, v, 1.596, 0.392, 0.813, 2.017, alpha);
}
// The same codes 120, 100, 160 give 178, 110, 62 here. Red and green differ from BT.601 by 6 and
// 4, more than the tolerance of 3 in memoryFramesReadBack, so using the wrong matrix makes the
// test fail.
Rgba bt709(double y, double u, double v)
{
    return limitedRange(y, u, v, 1.793, 0.213, 0.533, 2.112);
}
// Full range: luma is used as it is, with no offset of 16 and no stretch. Codes 120, 100, 160 give
// 165, 107, 70.
Rgba jpeg(double y, double u, double v)
{
    auto clamp = [](double c) { return int(std::lround(qBound(0.0, c, 255.0))); };
    return {clamp(y + 1.402 * (v - 128.0)), clamp(y - 0.344136 * (u - 128.0) - 0.714136 * (v - 128.0)),
            clamp(y + 1.772 * (u - 128.0)), 255};
}

// A memory frame of that size whose every pixel (or every byte of each
// plane) repeats the given bytes.
QVideoFrame memoryFrame(QVideoFrame::PixelFormat format, const QSize &size, const QByteArray &pixel,
                        const QByteArray &planes = QByteArray())
{
    // For planar data the line length is that of the Y plane, one byte per pixel. An 8 x 8 4:2:0
    // frame thus has 8 bytes per line and 96 bytes in all, while packed RGB24 of that size has 24
    // per line and 192 in all. No padding is added, so the caller's planes must already have the
    // layout the format expects.
    const int bytesPerLine = planes.isEmpty() ? size.width() * pixel.size() : size.width();
    const int bytes = planes.isEmpty() ? bytesPerLine * size.height() : planes.size();
    QVideoFrame frame(bytes, size, bytesPerLine, format);
    // bits() gives a usable pointer only while the frame is mapped, so all writing happens between
    // map and unmap.
    frame.map(QAbstractVideoBuffer::WriteOnly);
    if (planes.isEmpty()) {
        for (int i = 0; i < bytes; i += pixel.size())
            memcpy(frame.bits() + i, pixel.constData(), size_t(pixel.size()));
    } else {
        memcpy(frame.bits(), planes.constData(), size_t(bytes));
    }
    frame.unmap();
    return frame;
}

// The three planes of an 8 x 8 4:2:0 frame of one colour: Y 8 x 8, then
// two planes of 4 x 4, V first when vFirst.
QByteArray planar8x8(char y, char u, char v, bool vFirst)
{
    // 64 + 16 + 16 = 96 bytes. Only the order of the last two planes tells YUV420P from YV12, so u
    // and v must differ for a swap to show up in the result.
    return QByteArray(64, y) + QByteArray(16, vFirst ? v : u) + QByteArray(16, vFirst ? u : v);
}

// A GL-texture frame: its handle is an existing texture.
class TextureBuffer : public QAbstractVideoBuffer
{
public:
    // Declaring the handle type as GLTextureHandle is what marks the frame as living in a texture.
    // The buffer only records the id: it neither creates nor deletes the texture, which must
    // outlive the frame.
    explicit TextureBuffer(GLuint texture)
        : QAbstractVideoBuffer(GLTextureHandle)
        , m_texture(texture)
    {
    }
    MapMode mapMode() const override { return NotMapped; }
    // There are no bytes to map, so a consumer can reach the picture only through handle().
    uchar *map(MapMode, int *, int *) override { return nullptr; }
    void unmap() override {}
    // The id travels as a uint inside the QVariant, the type a reader of a GL texture handle asks
    // for.
    QVariant handle() const override { return QVariant::fromValue<uint>(m_texture); }

private:
    GLuint m_texture;
};

} // namespace

// Qt Test calls each private slot as a test. A slot whose name ends in _data fills a table first,
// and the slot of the same name without that ending then runs once per row. initTestCase and
// cleanupTestCase run once around them all.
class TestVideoSurface : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void planeLayout_data();
    void planeLayout();
    void memoryFramesReadBack_data();
    void memoryFramesReadBack();
    void paintKeepsTheTopRowOnTop();
    void textureFramesDrawFromTheirOwnTexture();
    void genericPainterReadBack();
    void presentTakesOneFrameAtATime();
    void fillColours();

private:
    // Paints the surface's frame over a framebuffer of that size through a
    // QPainter on it, as the player does, and reads it back top row first.
    QImage paintThroughFramebuffer(QPainterVideoSurface &surface, const QSize &size);
    // RGBA bytes of a pixel of a framebuffer image (x, y from the top-left).
    static Rgba at(const QImage &image, int x, int y);

    // Created in initTestCase and deleted in cleanupTestCase. The GL tests share this one context,
    // so each surface or painter using it has to be finished before cleanup.
    GlTestContext *m_gl = nullptr;
};

void TestVideoSurface::initTestCase()
{
    m_gl = new GlTestContext;
    // QFAIL returns at once, and a failed initTestCase keeps Qt Test from running the other tests,
    // so they can use m_gl without checking it.
    if (!m_gl->isValid() || !m_gl->makeCurrent())
        QFAIL("no OpenGL context: run under Xvfb with GLX and Mesa, as tools/test does");
}

void TestVideoSurface::cleanupTestCase()
{
    delete m_gl;
}

QImage TestVideoSurface::paintThroughFramebuffer(QPainterVideoSurface &surface, const QSize &size)
{
    // Creating the framebuffer object and reading pixels need a current context, and the surface
    // may have been working with the context in between.
    m_gl->makeCurrent();
    QOpenGLFramebufferObject target(size);
    target.bind();
    {
        // The inner block ends the painter, then destroys its device, before the pixels are read.
        // Painting still pending in an open QPainter could otherwise be absent from the result.
        QOpenGLPaintDevice device(size);
        QPainter painter(&device);
        surface.paint(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    // RGBA8888 has the same byte order as GL_RGBA with GL_UNSIGNED_BYTE, and its rows of 4 bytes
    // per pixel need no padding, so glReadPixels can write straight into the image.
    QImage image(size, QImage::Format_RGBA8888);
    m_gl->gl()->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    target.release();
    // GL rows come bottom first.
    return image.mirrored();
}

Rgba TestVideoSurface::at(const QImage &image, int x, int y)
{
    // Reads bytes, not a 32-bit word, so the order r, g, b, a holds whatever the byte order of the
    // machine. It relies on an image in RGBA8888, as paintThroughFramebuffer returns.
    const uchar *p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

void TestVideoSurface::planeLayout_data()
{
    // Entries are in the order Y, U, V, however the planes lie in memory. In the YV12 row U
    // therefore has the larger offset, 2073600 + 518400 = 2592000, and V has 2073600.
    QTest::addColumn<int>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<QList<int>>("heights");
    QTest::addColumn<QList<int>>("offsets");
    // Rows of each plane are padded to 4 bytes; U and V are half size.
    QTest::newRow("YV12 1920x1080: V right after Y, then U")
        << int(QVideoFrame::Format_YV12) << QSize(1920, 1080) << QList<int>{1920, 960, 960}
        << QList<int>{1080, 540, 540} << QList<int>{0, 1920 * 1080 + 960 * 540, 1920 * 1080};
    // 1918 rounds up to 1920, and the half width 959 to 960. Offsets computed from the unpadded
    // widths would drift from the real start of each plane.
    QTest::newRow("YUV420P 1918x1080: rows padded to 1920 and 960")
        << int(QVideoFrame::Format_YUV420P) << QSize(1918, 1080) << QList<int>{1920, 960, 960}
        << QList<int>{1080, 540, 540} << QList<int>{0, 1920 * 1080, 1920 * 1080 + 960 * 540};
    // Width is counted in pixels here, not in bytes, and 1918 pixels of 4 bytes are already
    // aligned, so nothing is rounded.
    QTest::newRow("RGB32 1918x1080: one plane as it is")
        << int(QVideoFrame::Format_RGB32) << QSize(1918, 1080) << QList<int>{1918} << QList<int>{1080}
        << QList<int>{0};
}

void TestVideoSurface::planeLayout()
{
    QFETCH(int, format);
    QFETCH(QSize, size);
    QFETCH(QList<int>, widths);
    QFETCH(QList<int>, heights);
    QFETCH(QList<int>, offsets);
    m_gl->makeCurrent();
    // The GL painter is driven directly, without a surface, since the plane layout is settled by
    // start() alone and needs no frame.
    QVideoSurfaceGLPainter painter(m_gl->context());
    QCOMPARE(painter.start(QVideoSurfaceFormat(size, QVideoFrame::PixelFormat(format))),
             QAbstractVideoSurface::NoError);
    QCOMPARE(painter.textureCount(), widths.size());
    for (int i = 0; i < widths.size(); ++i) {
        QCOMPARE(painter.plane(i).width, widths[i]);
        QCOMPARE(painter.plane(i).height, heights[i]);
        QCOMPARE(painter.plane(i).offset, offsets[i]);
        // GL does not hand out 0 as a texture name, so a non-zero id shows that start() made a
        // texture for this plane.
        QVERIFY(painter.textureId(i) != 0);
    }
    // Releases the painter's GL objects while the context is still current.
    painter.stop();
}

void TestVideoSurface::memoryFramesReadBack_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("colorSpace");
    QTest::addColumn<QByteArray>("pixel");  // bytes of one pixel, or empty
    QTest::addColumn<QByteArray>("planes"); // whole planar frame, or empty
    QTest::addColumn<Rgba>("expected");
    // Used where the colour space is left open. For the two packed YUV rows the expected values
    // come from bt601, so an undefined space has to be treated as BT.601.
    const int any = QVideoSurfaceFormat::YCbCr_Undefined;
    // The fourth byte of RGB32 is padding, never alpha.
    QTest::newRow("RGB32 shown opaque") << int(QVideoFrame::Format_RGB32) << any
                                        << QByteArray("\x1e\x3c\xc8\x00", 4) << QByteArray() << Rgba{200, 60, 30, 255};
    // The length is passed explicitly because a plain C string would end at a zero byte, as in the
    // row above. The expected red stays 200 with alpha 128: the colour must be written as it is,
    // neither multiplied by alpha nor blended with the target.
    QTest::newRow("ARGB32 keeps alpha") << int(QVideoFrame::Format_ARGB32) << any
                                        << QByteArray("\x1e\x3c\xc8\x80", 4) << QByteArray()
                                        << Rgba{200, 60, 30, 128};
    QTest::newRow("BGR32") << int(QVideoFrame::Format_BGR32) << any << QByteArray("\xc8\x3c\x1e\x07", 4)
                           << QByteArray() << Rgba{200, 60, 30, 255};
    QTest::newRow("RGB24") << int(QVideoFrame::Format_RGB24) << any << QByteArray("\xc8\x3c\x1e", 3)
                           << QByteArray() << Rgba{200, 60, 30, 255};
    QTest::newRow("BGR24") << int(QVideoFrame::Format_BGR24) << any << QByteArray("\x1e\x3c\xc8", 3)
                           << QByteArray() << Rgba{200, 60, 30, 255};
    // R 16 of 31, G 32 of 63, B 8 of 31, little-endian 16-bit word.
    const quint16 rgb565 = quint16((16 << 11) | (32 << 5) | 8);
    // The word is 0x8408. Widening to 8 bits gives 16 * 255 / 31 = 131, 129 and 65; integer
    // division drops the fraction, which the tolerance covers.
    QTest::newRow("RGB565") << int(QVideoFrame::Format_RGB565) << any
                            << QByteArray(reinterpret_cast<const char *>(&rgb565), 2) << QByteArray()
                            << Rgba{16 * 255 / 31, 32 * 255 / 63, 8 * 255 / 31, 255};
    QTest::newRow("YUV444 packed Y, U, V") << int(QVideoFrame::Format_YUV444) << any
                                           << QByteArray("\x78\x64\xa0", 3) << QByteArray() << bt601(120, 100, 160);
    // Alpha is the first byte, 0xc8 = 200, and must reach the framebuffer's alpha channel. The
    // codes after it are 120, 100 and 160.
    QTest::newRow("AYUV444 bytes A, Y, U, V") << int(QVideoFrame::Format_AYUV444) << any
                                              << QByteArray("\xc8\x78\x64\xa0", 4) << QByteArray()
                                              << bt601(120, 100, 160, 200);
    QTest::newRow("YUV420P BT.601") << int(QVideoFrame::Format_YUV420P) << int(QVideoSurfaceFormat::YCbCr_BT601)
                                    << QByteArray() << planar8x8(120, 100, char(160), false) << bt601(120, 100, 160);
    QTest::newRow("YV12 BT.601") << int(QVideoFrame::Format_YV12) << int(QVideoSurfaceFormat::YCbCr_BT601)
                                 << QByteArray() << planar8x8(120, 100, char(160), true) << bt601(120, 100, 160);
    QTest::newRow("YUV420P BT.709") << int(QVideoFrame::Format_YUV420P) << int(QVideoSurfaceFormat::YCbCr_BT709)
                                    << QByteArray() << planar8x8(120, 100, char(160), false) << bt709(120, 100, 160);
    // xvYCC709 is expected to give the same result as BT.709 for these codes.
    QTest::newRow("YUV420P xvYCC709") << int(QVideoFrame::Format_YUV420P)
                                      << int(QVideoSurfaceFormat::YCbCr_xvYCC709) << QByteArray()
                                      << planar8x8(120, 100, char(160), false) << bt709(120, 100, 160);
    QTest::newRow("YUV420P JPEG") << int(QVideoFrame::Format_YUV420P) << int(QVideoSurfaceFormat::YCbCr_JPEG)
                                  << QByteArray() << planar8x8(120, 100, char(160), false) << jpeg(120, 100, 160);
}

void TestVideoSurface::memoryFramesReadBack()
{
    QFETCH(int, format);
    QFETCH(int, colorSpace);
    QFETCH(QByteArray, pixel);
    QFETCH(QByteArray, planes);
    QFETCH(Rgba, expected);
    // Must stay 8 x 8, because planar8x8 builds planes for exactly that size.
    const QSize size(8, 8);
    // The painter builds its programs at start, or all of them ahead (as the
    // system movie player has it do) and then picks the format's own.
    for (const bool builtAhead : {false, true}) {
        QPainterVideoSurface surface;
        // The context has to come before the shader type: without one, GlslShader is not available
        // and the surface stays generic, as genericPainterReadBack shows.
        surface.setGLContext(m_gl->context());
        surface.setShaderType(QPainterVideoSurface::GlslShader);
        QCOMPARE(surface.shaderType(), int(QPainterVideoSurface::GlslShader));
        if (builtAhead)
            surface.preparePainter();
        QVideoSurfaceFormat surfaceFormat(size, QVideoFrame::PixelFormat(format));
        surfaceFormat.setYCbCrColorSpace(QVideoSurfaceFormat::YCbCrColorSpace(colorSpace));
        QVERIFY(surface.isFormatSupported(surfaceFormat));
        QVERIFY(surface.start(surfaceFormat));
        QVERIFY(surface.present(memoryFrame(QVideoFrame::PixelFormat(format), size, pixel, planes)));
        const QImage image = paintThroughFramebuffer(surface, size);
        // The whole frame has one colour, so a single pixel in the middle, away from the edges,
        // stands for all of it.
        const Rgba got = at(image, 4, 4);
        for (int c = 0; c < 4; ++c)
            QVERIFY2(qAbs(got[c] - expected[c]) <= 3,
                     qPrintable(QStringLiteral("%1, channel %2: got %3, expected %4")
                                    .arg(builtAhead ? "built ahead" : "built at start")
                                    .arg(c)
                                    .arg(got[c])
                                    .arg(expected[c])));
        surface.stop();
    }
}

void TestVideoSurface::paintKeepsTheTopRowOnTop()
{
    // RGB32, top half red, bottom half blue.
    const QSize size(8, 8);
    // 8 rows of 8 pixels at 4 bytes: 32 bytes per line, 256 in all.
    QVideoFrame frame(8 * 4 * 8, size, 8 * 4, QVideoFrame::Format_RGB32);
    frame.map(QAbstractVideoBuffer::WriteOnly);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<quint32 *>(frame.bits() + y * 32)[x] = y < 4 ? 0xffff0000u : 0xff0000ffu;
    frame.unmap();
    // The same bytes are shown both ways. With BottomToTop the first row in memory is the lowest
    // of the picture, so red has to move to the bottom.
    for (auto direction : {QVideoSurfaceFormat::TopToBottom, QVideoSurfaceFormat::BottomToTop}) {
        QPainterVideoSurface surface;
        surface.setGLContext(m_gl->context());
        surface.setShaderType(QPainterVideoSurface::GlslShader);
        QVideoSurfaceFormat format(size, QVideoFrame::Format_RGB32);
        format.setScanLineDirection(direction);
        QVERIFY(surface.start(format));
        QVERIFY(surface.present(frame));
        const QImage image = paintThroughFramebuffer(surface, size);
        const bool topToBottom = direction == QVideoSurfaceFormat::TopToBottom;
        // Rows 1 and 6 lie well inside the two halves, clear of the border between rows 3 and 4
        // where filtering could mix the colours.
        QCOMPARE(at(image, 4, 1), topToBottom ? (Rgba{255, 0, 0, 255}) : (Rgba{0, 0, 255, 255}));
        QCOMPARE(at(image, 4, 6), topToBottom ? (Rgba{0, 0, 255, 255}) : (Rgba{255, 0, 0, 255}));
        surface.stop();
    }
}

void TestVideoSurface::textureFramesDrawFromTheirOwnTexture()
{
    m_gl->makeCurrent();
    const QSize size(8, 8);
    QImage picture(size, QImage::Format_RGBA8888);
    picture.fill(Qt::blue);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            picture.setPixelColor(x, y, Qt::red);
    // Top row at t = 0, as frames stored top to bottom are.
    const GLuint texture = m_gl->uploadTexture(picture, false);

    QPainterVideoSurface surface;
    surface.setGLContext(m_gl->context());
    surface.setShaderType(QPainterVideoSurface::GlslShader);
    // The handle type in the format has to announce texture frames before start(), as the painter
    // then takes the frame's own texture instead of filling one of its own.
    QVideoSurfaceFormat format(size, QVideoFrame::Format_RGB32, QAbstractVideoBuffer::GLTextureHandle);
    QVERIFY(surface.start(format));
    QVERIFY(surface.isTextureFrames());
    // The cast holds only because the GLSL shader type was chosen above; a generic surface has a
    // painter of another type.
    auto *painter = static_cast<QVideoSurfaceGLPainter *>(surface.painter());
    QVERIFY(surface.present(QVideoFrame(new TextureBuffer(texture), size, QVideoFrame::Format_RGB32)));
    // Uploading a texture frame copies no pixels. The checks below show the painter now points at
    // the very id the frame carried.
    QVERIFY(surface.uploadFrame());
    QCOMPARE(painter->textureCount(), 1);
    QCOMPARE(painter->textureId(0), texture);

    QOpenGLFramebufferObject target(size);
    target.bind();
    // Draws straight into the bound framebuffer without a QPainter, so uploadFrame() has to be
    // called by hand first.
    surface.drawFrame();
    QImage image(size, QImage::Format_RGBA8888);
    m_gl->gl()->glReadPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    target.release();
    image = image.mirrored();
    QCOMPARE(at(image, 4, 1), (Rgba{255, 0, 0, 255}));
    QCOMPARE(at(image, 4, 6), (Rgba{0, 0, 255, 255}));

    // The frame's texture is its owner's: stopping leaves it alone.
    surface.stop();
    // glIsTexture and glDeleteTextures act on the current context, so it is made current again
    // after the surface has done its own cleanup.
    m_gl->makeCurrent();
    QVERIFY(m_gl->gl()->glIsTexture(texture));
    m_gl->gl()->glDeleteTextures(1, &texture);
}

void TestVideoSurface::genericPainterReadBack()
{
    // Without a GL context the surface paints with QPainter::drawImage.
    const QSize size(2, 2);
    QPainterVideoSurface surface;
    surface.setShaderType(QPainterVideoSurface::GlslShader); // not available: stays generic
    QCOMPARE(surface.shaderType(), int(QPainterVideoSurface::NoShaders));
    // Planar YUV needs a shader to convert it, so without GL the format has to be refused up
    // front.
    QVERIFY(!surface.isFormatSupported(QVideoSurfaceFormat(size, QVideoFrame::Format_YUV420P)));
    for (auto direction : {QVideoSurfaceFormat::TopToBottom, QVideoSurfaceFormat::BottomToTop}) {
        QVideoSurfaceFormat format(size, QVideoFrame::Format_ARGB32);
        format.setScanLineDirection(direction);
        // The same surface is started again on the second pass, so this also checks that it can be
        // reused after stop() with another scan line direction.
        QVERIFY(surface.start(format));
        QVideoFrame frame(2 * 4 * 2, size, 8, QVideoFrame::Format_ARGB32);
        frame.map(QAbstractVideoBuffer::WriteOnly);
        auto *words = reinterpret_cast<quint32 *>(frame.bits());
        words[0] = words[1] = 0xffc83c1eu; // top row
        words[2] = words[3] = 0xff1e3cc8u; // bottom row
        frame.unmap();
        QVERIFY(surface.present(frame));
        QImage image(2, 2, QImage::Format_ARGB32);
        // A transparent start makes a pixel that was not painted differ from both expected
        // colours. The frame is opaque and drawn at its own size, so the values are compared
        // exactly.
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            surface.paint(&painter, QRectF(0, 0, 2, 2));
        }
        const bool topToBottom = direction == QVideoSurfaceFormat::TopToBottom;
        QCOMPARE(image.pixel(0, 0), topToBottom ? 0xffc83c1eu : 0xff1e3cc8u);
        QCOMPARE(image.pixel(1, 1), topToBottom ? 0xff1e3cc8u : 0xffc83c1eu);
        surface.stop();
    }
}

void TestVideoSurface::presentTakesOneFrameAtATime()
{
    const QSize size(4, 4);
    QPainterVideoSurface surface;
    // The signal carries the frame's start and end times, read further down as arguments 0 and 1.
    QSignalSpy changed(&surface, &QPainterVideoSurface::frameChanged);
    QVideoFrame first = memoryFrame(QVideoFrame::Format_RGB32, size, QByteArray(4, 1));
    first.setStartTime(40000);
    first.setEndTime(80000);
    const QVideoFrame second = memoryFrame(QVideoFrame::Format_RGB32, size, QByteArray(4, 2));

    // Not started: refused as stopped.
    QTest::ignoreMessage(QtDebugMsg, "skip");
    QVERIFY(!surface.present(first));
    QCOMPARE(surface.error(), QAbstractVideoSurface::StoppedError);

    int uploads = 0;
    // Counts actual uploads, which tells keeping a frame in present() from sending it on in
    // uploadFrame().
    surface.setBeforeUpload([&uploads] { ++uploads; });
    QVERIFY(surface.start(QVideoSurfaceFormat(size, QVideoFrame::Format_RGB32)));
    QVERIFY(surface.present(first));
    QCOMPARE(changed.count(), 1);
    // Only kept: the player uploads it before drawing, outside the media
    // framework's wait for present.
    QCOMPARE(uploads, 0);
    QVERIFY(surface.hasFrameToUpload());
    QCOMPARE(changed.at(0).at(0).toLongLong(), 40000);
    QCOMPARE(changed.at(0).at(1).toLongLong(), 80000);
    // The first is not drawn yet: the second is dropped, and that is no
    // error to the media framework, which would end the stream on one.
    const QAbstractVideoSurface::Error before = surface.error();
    QTest::ignoreMessage(QtDebugMsg, "skip");
    QVERIFY(surface.present(second));
    QCOMPARE(changed.count(), 1);
    QVERIFY(surface.isActive());
    QCOMPARE(surface.error(), before);
    // Let go without being drawn.
    surface.setReady(true);
    QVERIFY(!surface.hasFrameToUpload());
    QVERIFY(surface.uploadFrame());
    QCOMPARE(uploads, 0);
    QVERIFY(surface.present(second));
    QCOMPARE(changed.count(), 2);
    // The second frame was given no times, and QVideoFrame reports an unset start time as -1.
    QCOMPARE(changed.at(1).at(0).toLongLong(), -1);
    QVERIFY(surface.uploadFrame());
    QCOMPARE(uploads, 1);
    QVERIFY(!surface.hasFrameToUpload());

    // A frame of another size stops the surface.
    surface.setReady(true);
    QTest::ignoreMessage(QtWarningMsg, "QPainterVideoSurface::present IncorrectFormatError");
    QVERIFY(!surface.present(memoryFrame(QVideoFrame::Format_RGB32, QSize(8, 8), QByteArray(4, 3))));
    QCOMPARE(surface.error(), QAbstractVideoSurface::IncorrectFormatError);
    QVERIFY(!surface.isActive());
}

void TestVideoSurface::fillColours()
{
    const QSize size(4, 4);
    // An inactive surface fills its target red.
    QPainterVideoSurface inactive;
    // The image is shared by the first two checks. It is left red by the inactive surface, so
    // black afterwards shows that the generic painter really covered it.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        inactive.paint(&painter, QRectF(0, 0, 4, 4));
    }
    QCOMPARE(image.pixel(2, 2), 0xffff0000u);

    // The generic painter without a frame: black.
    QPainterVideoSurface generic;
    QVERIFY(generic.start(QVideoSurfaceFormat(size, QVideoFrame::Format_RGB32)));
    {
        QPainter painter(&image);
        generic.paint(&painter, QRectF(0, 0, 4, 4));
    }
    QCOMPARE(image.pixel(2, 2), 0xff000000u);

    // The GL painter without a frame: green.
    QPainterVideoSurface gl;
    gl.setGLContext(m_gl->context());
    gl.setShaderType(QPainterVideoSurface::GlslShader);
    // Started but given no frame. Green sets this case apart from the red of an inactive surface
    // and the black of the generic painter.
    QVERIFY(gl.start(QVideoSurfaceFormat(size, QVideoFrame::Format_RGB32)));
    const QImage painted = paintThroughFramebuffer(gl, size);
    QCOMPARE(at(painted, 2, 2), (Rgba{0, 255, 0, 255}));
    gl.stop();
}

// The class with Q_OBJECT is defined in this source and not in a header, so the moc output has to
// be included below, after the class it refers to.
KORBO_TEST_GUI_MAIN(TestVideoSurface)
#include "tst_videosurface.moc"
