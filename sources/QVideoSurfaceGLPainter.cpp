/*
 * Turns video frames into textured quads drawn by GLSL programs. A successful start picks the
 * texture layout, colour matrix and program for a format; setCurrentFrame then fills the textures
 * or takes over the frame's own texture name, and paint or drawFrame draws them. Programs are
 * cached by shader kind and outlive stop, while the textures made for memory frames last from
 * start to stop. A null m_program or a zero m_textureCount marks a painter with nothing to draw
 * through GL; pixmap frames run in that state and go through QPainter instead. Stop has to come
 * between two starts, because start overwrites the texture names and their count.
 */
#include "sources/QVideoSurfaceGLPainter.h"

#include "app/LogCategory.h"
#include "render/GLShader.h"

#include <QOpenGLContext>
#include <QPainter>

namespace {

// GLSL without a version line; the precision qualifiers are defined away by
// QOpenGLShaderProgram on desktop OpenGL.
const char VertexShader[] = "attribute highp vec4 vertexCoordArray;\n"
                            "attribute highp vec2 textureCoordArray;\n"
                            "uniform highp mat4 positionMatrix;\n"
                            "varying highp vec2 textureCoord;\n"
                            "void main(void)\n"
                            "{\n"
                            "   gl_Position = positionMatrix * vertexCoordArray;\n"
                            "   textureCoord = textureCoordArray;\n"
                            "}\n";

// For pixels whose bytes lie as B, G, R, x but are uploaded as RGBA: the sampled r holds blue and
// b holds red, so the two are swapped back. The fourth byte is ignored and alpha fixed at 1.
const char BgrOpaqueShader[] = "uniform sampler2D texRgb;\n"
                               "varying highp vec2 textureCoord;\n"
                               "void main(void)\n"
                               "{\n"
                               "    highp vec4 t = texture2D(texRgb, textureCoord);\n"
                               "    gl_FragColor = vec4(t.b, t.g, t.r, 1.0);\n"
                               "}\n";

// The same swap with alpha kept. It serves three-byte BGR as well, since a texture without an
// alpha channel samples alpha as 1.
const char BgraShader[] = "uniform sampler2D texRgb;\n"
                          "varying highp vec2 textureCoord;\n"
                          "void main(void)\n"
                          "{\n"
                          "    highp vec4 t = texture2D(texRgb, textureCoord);\n"
                          "    gl_FragColor = vec4(t.b, t.g, t.r, t.a);\n"
                          "}\n";

// For textures whose channels are already in order, whether uploaded that way or delivered as a GL
// texture.
const char RgbaShader[] = "uniform sampler2D texRgb;\n"
                          "varying highp vec2 textureCoord;\n"
                          "void main(void)\n"
                          "{\n"
                          "    gl_FragColor = texture2D(texRgb, textureCoord);\n"
                          "}\n";

// All three planes are sampled at the same normalised coordinates, so the half-size U and V planes
// are stretched over the picture by the texture filter. The constant 1.0 brings in the matrix's
// fourth column, the offsets; the matrix's last row then yields alpha 1.
const char PlanarYuvShader[] = "uniform sampler2D texY;\n"
                               "uniform sampler2D texU;\n"
                               "uniform sampler2D texV;\n"
                               "uniform mediump mat4 colorMatrix;\n"
                               "varying highp vec2 textureCoord;\n"
                               "void main(void)\n"
                               "{\n"
                               "    highp vec4 color = vec4(\n"
                               "           texture2D(texY, textureCoord.st).r,\n"
                               "           texture2D(texU, textureCoord.st).r,\n"
                               "           texture2D(texV, textureCoord.st).r,\n"
                               "           1.0);\n"
                               "    gl_FragColor = colorMatrix * color;\n"
                               "}\n";

// Packed YUV444 is three bytes Y, U, V per pixel, uploaded as RGB.
const char PackedYuvShader[] = "uniform sampler2D texRgb;\n"
                               "uniform mediump mat4 colorMatrix;\n"
                               "varying highp vec2 textureCoord;\n"
                               "void main(void)\n"
                               "{\n"
                               "    highp vec4 t = texture2D(texRgb, textureCoord.st);\n"
                               "    gl_FragColor = colorMatrix * vec4(t.r, t.g, t.b, 1.0);\n"
                               "}\n";

// The bytes A, Y, U, V arrive as r, g, b, a. Y, U and V therefore come from g, b and a for the
// matrix, and the frame's alpha is put back from r afterwards.
const char AyuvShader[] = "uniform sampler2D texRgb;\n"
                          "uniform mediump mat4 colorMatrix;\n"
                          "varying highp vec2 textureCoord;\n"
                          "void main(void)\n"
                          "{\n"
                          "    highp vec4 t = texture2D(texRgb, textureCoord.st);\n"
                          "    highp vec4 color = colorMatrix * vec4(t.g, t.b, t.a, 1.0);\n"
                          "    gl_FragColor = vec4(color.rgb, t.r);\n"
                          "}\n";

// Adding 3 and clearing the two low bits gives the next multiple of 4: 5 becomes 8, and 8 stays 8.
int roundUpTo4(int value)
{
    return (value + 3) & ~3;
}

} // namespace

// Gives the memory layout that start stores and setCurrentFrame uploads by. Plane order is the
// order of the samplers texY, texU, texV, not the order in memory.
QList<QVideoSurfaceGLPainter::Plane> QVideoSurfaceGLPainter::planesFor(QVideoFrame::PixelFormat format,
                                                                      const QSize &frameSize)
{
    const int w = frameSize.width();
    const int h = frameSize.height();
    switch (format) {
    case QVideoFrame::Format_ARGB32:
    case QVideoFrame::Format_RGB32:
    case QVideoFrame::Format_RGB24:
    case QVideoFrame::Format_RGB565:
    case QVideoFrame::Format_BGR32:
    case QVideoFrame::Format_BGR24:
    case QVideoFrame::Format_AYUV444:
    case QVideoFrame::Format_YUV444:
        return {Plane{w, h, 0}};
    case QVideoFrame::Format_YUV420P:
    case QVideoFrame::Format_YV12: {
        // Rows of every plane are padded to whole 4-byte words.
        const int width0 = roundUpTo4(w);
        // A 6 x 4 frame has 8-byte luma rows and 4-byte chroma rows. The first chroma plane starts
        // at 4 x 8 = 32 and the second at 32 + (4 x 4) / 2 = 40, each 4 x 2.
        const int width1 = roundUpTo4(w / 2);
        const int first = h * width0;
        const int second = h * width0 + (h * width1) / 2;
        // YV12 stores V before U. Swapping the offsets keeps U in the second texture and V in the
        // third, so one shader serves both formats; in the 6 x 4 example U is read from 40 and V
        // from 32.
        const bool swapped = format == QVideoFrame::Format_YV12;
        return {Plane{width0, h, 0}, Plane{width1, h / 2, swapped ? second : first},
                Plane{width1, h / 2, swapped ? first : second}};
    }
    default:
        return {};
    }
}

// QMatrix4x4 takes its values row by row: each of the first three rows gives red, green or blue
// from Y, U, V and the constant 1. The last column makes up for black level and for chroma being
// centred on the middle of its range.
QMatrix4x4 QVideoSurfaceGLPainter::colorMatrixFor(QVideoSurfaceFormat::YCbCrColorSpace colorSpace)
{
    switch (colorSpace) {
    case QVideoSurfaceFormat::YCbCr_BT709:
    case QVideoSurfaceFormat::YCbCr_xvYCC709:
        // BT.709's own coefficients: green takes 0.213 of Cb and 0.534 of
        // Cr, and red's offset is -(1.164 x 16 + 1.793 x 128) / 255.
        return QMatrix4x4(1.164f, 0.000f, 1.793f, -0.9731f,
                          1.164f, -0.213f, -0.534f, 0.3007f,
                          1.164f, 2.115f, 0.000f, -1.1302f,
                          0.0f, 0.0f, 0.0f, 1.0f);
    // Full-range YCbCr: luma has no black offset and only the chroma centre of one half is taken
    // out, so red's offset is -1.402 / 2 = -0.701 and green's is (0.344 + 0.714) / 2 = 0.529.
    case QVideoSurfaceFormat::YCbCr_JPEG:
        return QMatrix4x4(1.0f, 0.000f, 1.402f, -0.701f,
                          1.0f, -0.344f, -0.714f, 0.529f,
                          1.0f, 1.772f, 0.000f, -0.886f,
                          0.0f, 0.0f, 0.0f, 1.0f);
    // Every other colour space, an undefined one included, is converted with BT.601 video-range
    // coefficients. The offsets take black as 1/16 and the chroma centre as 1/2: red's is -(1.164
    // / 16 + 1.596 / 2), about -0.8708.
    default:
        return QMatrix4x4(1.164f, 0.000f, 1.596f, -0.8708f,
                          1.164f, -0.392f, -0.813f, 0.5296f,
                          1.164f, 2.017f, 0.000f, -1.081f,
                          0.0f, 0.0f, 0.0f, 1.0f);
    }
}

// The image formats listed here must each have a case in planesFor and in the memory branch of
// start; a format added to the list alone would be offered to the backend and then refused by
// start. The context is borrowed and is not deleted by the painter.
QVideoSurfaceGLPainter::QVideoSurfaceGLPainter(QOpenGLContext *context)
    : m_imagePixelFormats({QVideoFrame::Format_RGB32, QVideoFrame::Format_BGR32, QVideoFrame::Format_ARGB32,
                           QVideoFrame::Format_RGB565, QVideoFrame::Format_YUV444, QVideoFrame::Format_AYUV444,
                           QVideoFrame::Format_YV12, QVideoFrame::Format_YUV420P, QVideoFrame::Format_RGB24,
                           QVideoFrame::Format_BGR24})
    , m_glPixelFormats({QVideoFrame::Format_RGB32, QVideoFrame::Format_BGR32, QVideoFrame::Format_ARGB32,
                        QVideoFrame::Format_BGRA32})
    , m_context(context)
{
    initializeFunctions();
}

// Slots never built are null, which delete accepts. Textures are not deleted here but in stop, so
// a started painter has to be stopped before it is destroyed.
QVideoSurfaceGLPainter::~QVideoSurfaceGLPainter()
{
    for (GLShader *program : m_programs)
        delete program;
}

QVideoSurfaceGLPainter::Plane QVideoSurfaceGLPainter::plane(int i) const
{
    // The valid range follows the started format: three planes for planar YUV, one for the other
    // texture formats, none after stop. Outside it the result is a plane of zeros.
    if (i < 0 || i >= m_textureCount)
        return Plane();
    return Plane{m_textureWidths[i], m_textureHeights[i], m_textureOffsets[i]};
}

QList<QVideoFrame::PixelFormat>
QVideoSurfaceGLPainter::supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType) const
{
    switch (handleType) {
    case QAbstractVideoBuffer::NoHandle:
        return m_imagePixelFormats;
    case QAbstractVideoBuffer::GLTextureHandle:
    case QAbstractVideoBuffer::QPixmapHandle:
        return m_glPixelFormats;
    default:
        return {};
    }
}

// Turning away empty sizes matters beyond the format list: start divides by width and height
// without checking them itself.
bool QVideoSurfaceGLPainter::isFormatSupported(const QVideoSurfaceFormat &format) const
{
    if (format.frameSize().isEmpty())
        return false;
    return supportedPixelFormats(format.handleType()).contains(format.pixelFormat());
}

GLShader *QVideoSurfaceGLPainter::program(Shader shader)
{
    const int index = int(shader);
    if (index <= int(Shader::None) || index >= int(Shader::Count))
        return nullptr;
    // A program is stored only after it has linked, so a failed build leaves the slot null and the
    // next call tries again.
    if (m_programs[index])
        return m_programs[index];
    const char *fragment = nullptr;
    switch (shader) {
    case Shader::BgrOpaque: fragment = BgrOpaqueShader; break;
    case Shader::Bgra: fragment = BgraShader; break;
    case Shader::Rgba: fragment = RgbaShader; break;
    case Shader::PlanarYuv: fragment = PlanarYuvShader; break;
    case Shader::PackedYuv: fragment = PackedYuvShader; break;
    case Shader::Ayuv: fragment = AyuvShader; break;
    case Shader::None:
    case Shader::Count: return nullptr;
    }
    if (m_beforeProgramBuild)
        m_beforeProgramBuild();
    // Comes after the hook, so that the build gets the painter's context even if the hook made
    // another one current.
    if (m_context && QOpenGLContext::currentContext() != m_context)
        m_context->makeCurrent(m_context->surface());
    auto *built = new GLShader;
    if (!built->buildFromSources(QByteArray(VertexShader), QByteArray(fragment)) || !built->isLinked()) {
        qCWarning(lcMsg).noquote() << "Shader link is failed:" << built->log();
        delete built;
        return nullptr;
    }
    m_programs[index] = built;
    return built;
}

// Results are ignored on purpose of the cache: a shader that fails here is logged, and start tries
// it again if its format needs it.
void QVideoSurfaceGLPainter::prepare()
{
    for (int index = int(Shader::None) + 1; index < int(Shader::Count); ++index)
        program(Shader(index));
}

QAbstractVideoSurface::Error QVideoSurfaceGLPainter::start(const QVideoSurfaceFormat &format)
{
    if (m_context && QOpenGLContext::currentContext() != m_context)
        m_context->makeCurrent(m_context->surface());
    // Cleared before the format is looked at, so after a failed start paint and drawFrame cannot
    // go on with the previous format's program.
    m_program = nullptr;

    const int handleType = format.handleType();
    const QVideoFrame::PixelFormat pixelFormat = format.pixelFormat();
    Shader shader = Shader::None;
    m_yuv = false;
    m_textureCount = 0;
    if (handleType == QAbstractVideoBuffer::NoHandle) {
        m_textureCount = 1;
        switch (pixelFormat) {
        // On a little-endian machine a 0xAARRGGBB pixel lies in memory as B, G, R, A. It is
        // uploaded unchanged as RGBA, and the shader swaps red and blue, so the processor does not
        // convert any pixels.
        case QVideoFrame::Format_ARGB32:
            m_textureInternalFormat = GL_RGBA;
            m_textureFormat = GL_RGBA;
            m_textureType = GL_UNSIGNED_BYTE;
            shader = Shader::Bgra;
            break;
        case QVideoFrame::Format_RGB32:
            // The fourth byte of RGB32 is padding: the picture is shown opaque.
            m_textureInternalFormat = GL_RGBA;
            m_textureFormat = GL_RGBA;
            m_textureType = GL_UNSIGNED_BYTE;
            shader = Shader::BgrOpaque;
            break;
        case QVideoFrame::Format_RGB24:
            m_textureInternalFormat = GL_RGB8;
            m_textureFormat = GL_RGB;
            m_textureType = GL_UNSIGNED_BYTE;
            shader = Shader::Rgba;
            break;
        // One 16-bit value per pixel: GL unpacks red from the top five bits, so no swap is needed
        // in the shader.
        case QVideoFrame::Format_RGB565:
            m_textureInternalFormat = GL_RGB;
            m_textureFormat = GL_RGB;
            m_textureType = GL_UNSIGNED_SHORT_5_6_5;
            shader = Shader::Rgba;
            break;
        // Four bytes per pixel are read, but the internal format has no alpha channel: the fourth
        // byte is dropped and alpha samples as 1, which lets the plain shader show the picture
        // opaque.
        case QVideoFrame::Format_BGR32:
            m_textureInternalFormat = GL_RGB;
            m_textureFormat = GL_RGBA;
            m_textureType = GL_UNSIGNED_BYTE;
            shader = Shader::Rgba;
            break;
        // Blue comes first in memory, hence the swapping shader; with no alpha in the texture its
        // alpha output is 1.
        case QVideoFrame::Format_BGR24:
            m_textureInternalFormat = GL_RGB8;
            m_textureFormat = GL_RGB;
            m_textureType = GL_UNSIGNED_BYTE;
            shader = Shader::Bgra;
            break;
        case QVideoFrame::Format_AYUV444:
            m_textureInternalFormat = GL_RGBA;
            m_textureFormat = GL_RGBA;
            m_textureType = GL_UNSIGNED_BYTE;
            shader = Shader::Ayuv;
            m_yuv = true;
            break;
        case QVideoFrame::Format_YUV444:
            m_textureInternalFormat = GL_RGB;
            m_textureFormat = GL_RGB;
            m_textureType = GL_UNSIGNED_BYTE;
            shader = Shader::PackedYuv;
            m_yuv = true;
            break;
        // Each plane is a texture of one byte per pixel. Luminance textures repeat that byte in r,
        // g and b, which is why the shader reads r from all three.
        case QVideoFrame::Format_YUV420P:
        case QVideoFrame::Format_YV12:
            m_textureInternalFormat = GL_LUMINANCE;
            m_textureFormat = GL_LUMINANCE;
            m_textureType = GL_UNSIGNED_BYTE;
            m_textureCount = 3;
            shader = Shader::PlanarYuv;
            m_yuv = true;
            break;
        default:
            m_textureCount = 0;
            return QAbstractVideoSurface::UnsupportedFormatError;
        }
    } else if (handleType == QAbstractVideoBuffer::GLTextureHandle) {
        // The frame brings its own texture, so no upload format is set, and it is sampled without
        // a swap whichever of the accepted pixel formats it names.
        if (!m_glPixelFormats.contains(pixelFormat))
            return QAbstractVideoSurface::UnsupportedFormatError;
        m_textureCount = 1;
        shader = Shader::Rgba;
    } else if (handleType == QAbstractVideoBuffer::QPixmapHandle) {
        // Pixmap frames need neither program nor textures: paint hands them to QPainter. The
        // texture count stays 0, so drawFrame reports ResourceError for them.
        m_handleType = handleType;
        return QAbstractVideoSurface::NoError;
    } else {
        return QAbstractVideoSurface::UnsupportedFormatError;
    }

    const QSize size = format.frameSize();
    if (handleType == QAbstractVideoBuffer::NoHandle) {
        const QList<Plane> planes = planesFor(pixelFormat, size);
        for (int i = 0; i < m_textureCount; ++i) {
            // QList::value returns a zeroed Plane for an index past the end, so a count larger
            // than the list would give empty textures, not a read out of bounds.
            m_textureWidths[i] = planes.value(i).width;
            m_textureHeights[i] = planes.value(i).height;
            m_textureOffsets[i] = planes.value(i).offset;
        }
    } else {
        m_textureWidths[0] = size.width();
        m_textureHeights[0] = size.height();
        m_textureOffsets[0] = 0;
    }
    if (m_yuv)
        m_colorMatrix = colorMatrixFor(format.yCbCrColorSpace());

    m_program = program(shader);
    if (!m_program) {
        // No textures have been generated yet; with the count at 0, stop will not try to delete
        // any.
        m_textureCount = 0;
        return QAbstractVideoSurface::ResourceError;
    }
    // Building a program runs the hook and may leave another context current, while the texture
    // names generated below have to belong to this one.
    if (m_context && QOpenGLContext::currentContext() != m_context)
        m_context->makeCurrent(m_context->surface());

    m_handleType = handleType;
    m_scanLineDirection = format.scanLineDirection();
    m_frameSize = size;
    m_colorSpace = format.yCbCrColorSpace();
    // Names are generated for memory frames alone. A texture frame's name comes with
    // setCurrentFrame and belongs to the frame, so stop leaves it undeleted.
    if (handleType == QAbstractVideoBuffer::NoHandle)
        glGenTextures(m_textureCount, m_textureIds);

    // The frame over a target of its own size, top row at the top.
    const GLfloat w = GLfloat(size.width());
    const GLfloat h = GLfloat(size.height());
    // Each inner array is a column of the matrix, the last one the translation. For a 640 x 480
    // frame, pixel (0, 0) goes to 0 - 1 = -1 and 0 + 1 = 1, the top left corner, and (640, 480)
    // goes to (1, -1), the bottom right.
    const GLfloat wf = 2.0f / w;
    const GLfloat hf = -2.0f / h;
    const GLfloat matrix[4][4] = {{wf, 0.0f, 0.0f, 0.0f},
                                  {0.0f, hf, 0.0f, 0.0f},
                                  {0.0f, 0.0f, -1.0f, 0.0f},
                                  {-1.0f, 1.0f, 0.0f, 1.0f}};
    std::copy(&matrix[0][0], &matrix[0][0] + 16, &m_positionMatrix[0][0]);
    // Triangle strip order: bottom left, bottom right, top left, top right. The texture
    // coordinates in drawFrame follow the same order.
    const GLfloat vertices[8] = {0.0f, h, w, h, 0.0f, 0.0f, w, 0.0f};
    std::copy(vertices, vertices + 8, m_vertexArray);
    return QAbstractVideoSurface::NoError;
}

void QVideoSurfaceGLPainter::stop()
{
    qCDebug(lcMsg) << "QVideoSurfaceGLPainter::stop";
    // After viewportDestroyed the context is null; the GL calls are then skipped and only the
    // painter's own state is reset.
    if (m_context) {
        if (QOpenGLContext::currentContext() != m_context)
            m_context->makeCurrent(m_context->surface());
        if (m_handleType != QAbstractVideoBuffer::GLTextureHandle && m_textureCount > 0)
            glDeleteTextures(m_textureCount, m_textureIds);
    }
    // The programs stay for the next start.
    m_program = nullptr;
    for (GLuint &id : m_textureIds)
        id = 0;
    m_textureCount = 0;
    m_handleType = QAbstractVideoBuffer::NoHandle;
    // Lets go of the painter's hold on the frame's buffer; paint fills its target with green until
    // another valid frame is set.
    m_frame = QVideoFrame();
}

// The frame must have the format and size given to start: the upload uses the sizes and offsets
// stored there and does not look at the frame's own. The frame is kept afterwards because paint
// tests its validity and takes pixmaps from it.
QAbstractVideoSurface::Error QVideoSurfaceGLPainter::setCurrentFrame(const QVideoFrame &frame)
{
    m_frame = frame;
    if (m_handleType == QAbstractVideoBuffer::GLTextureHandle) {
        m_textureIds[0] = m_frame.handle().toUInt();
        glBindTexture(GL_TEXTURE_2D, m_textureIds[0]);
        return QAbstractVideoSurface::NoError;
    }
    if (m_frame.map(QAbstractVideoBuffer::ReadOnly)) {
        if (m_context && QOpenGLContext::currentContext() != m_context)
            m_context->makeCurrent(m_context->surface());
        const uchar *bits = m_frame.bits();
        // GL then expects each row to start on a 4-byte boundary: an RGB24 row of 5 pixels takes
        // 15 bytes and the next one starts at 16. Planar rows are already padded to that in
        // planesFor.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        for (int i = 0; i < m_textureCount; ++i) {
            glBindTexture(GL_TEXTURE_2D, m_textureIds[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, m_textureInternalFormat, m_textureWidths[i], m_textureHeights[i], 0,
                         m_textureFormat, m_textureType, bits + m_textureOffsets[i]);
            // GL's default minifying filter wants mipmaps, which are not made here; without this
            // the texture would be incomplete and sample as black. Clamping keeps the opposite
            // edge from bleeding in at the borders.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        // Can follow at once, since glTexImage2D has read the pixels by the time it returns.
        m_frame.unmap();
    } else if (m_handleType != QAbstractVideoBuffer::QPixmapHandle && m_frame.isValid()) {
        // Reached by a valid frame that cannot be mapped. An invalid frame counts as no error, and
        // so does a pixmap frame, whose picture is taken from its handle in paint.
        return QAbstractVideoSurface::IncorrectFormatError;
    }
    return QAbstractVideoSurface::NoError;
}

// Call with m_program bound, as uniforms are set on the program in use. The sampler uniforms
// receive texture unit numbers, not texture names.
void QVideoSurfaceGLPainter::bindTexturesAndUniforms()
{
    if (m_textureCount == 3) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_textureIds[0]);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, m_textureIds[1]);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, m_textureIds[2]);
        // Back to unit 0, so that later binds, such as those of the next upload, do not land on
        // the unit of the V plane.
        glActiveTexture(GL_TEXTURE0);
        m_program->setUniformValue("texY", 0);
        m_program->setUniformValue("texU", 1);
        m_program->setUniformValue("texV", 2);
    } else {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_textureIds[0]);
        m_program->setUniformValue("texRgb", 0);
    }
    if (m_yuv)
        m_program->setUniformValue("colorMatrix", m_colorMatrix);
}

// Here source is in pixels of the frame, not in fractions of it: it is divided by the frame size
// for the texture coordinates and passed as it is to drawPixmap.
QAbstractVideoSurface::Error QVideoSurfaceGLPainter::paint(const QRectF &target, QPainter *painter,
                                                           const QRectF &source)
{
    if (!m_frame.isValid()) {
        painter->fillRect(target, Qt::green);
        return QAbstractVideoSurface::NoError;
    }
    if (m_handleType == QAbstractVideoBuffer::QPixmapHandle) {
        painter->drawPixmap(target, m_frame.handle().value<QPixmap>(), source);
        return QAbstractVideoSurface::NoError;
    }
    if (!m_program || m_textureCount == 0)
        return QAbstractVideoSurface::ResourceError;

    // Lets QPainter finish its pending drawing and give up the GL state; endNativePainting hands
    // it back, so each way out after this line has to pass through it.
    painter->beginNativePainting();
    const QTransform transform = painter->deviceTransform();
    const GLfloat wf = 2.0f / GLfloat(target.width());
    const GLfloat hf = -2.0f / GLfloat(target.height());
    // Joins the painter's transform with the step to clip coordinates, again column by column. The
    // m13, m23 and m33 terms form the clip w, so perspective transforms work too; untransformed
    // they are 0, 0 and 1, and x becomes 2x / width - 1, y becomes 1 - 2y / height.
    const GLfloat positionMatrix[4][4] = {
        {GLfloat(wf * transform.m11() - transform.m13()), GLfloat(hf * transform.m12() + transform.m13()), 0.0f,
         GLfloat(transform.m13())},
        {GLfloat(wf * transform.m21() - transform.m23()), GLfloat(hf * transform.m22() + transform.m23()), 0.0f,
         GLfloat(transform.m23())},
        {0.0f, 0.0f, -1.0f, 0.0f},
        {GLfloat(wf * transform.dx() - transform.m33()), GLfloat(hf * transform.dy() + transform.m33()), 0.0f,
         GLfloat(transform.m33())}};

    const GLfloat vertexCoordArray[] = {GLfloat(target.left()),      GLfloat(target.bottom() + 1),
                                        GLfloat(target.right() + 1), GLfloat(target.bottom() + 1),
                                        GLfloat(target.left()),      GLfloat(target.top()),
                                        GLfloat(target.right() + 1), GLfloat(target.top())};
    // For a 640 pixel wide frame, a source from 160 to 480 gives 0.25 to 0.75.
    const GLfloat txLeft = GLfloat(source.left() / m_frameSize.width());
    const GLfloat txRight = GLfloat(source.right() / m_frameSize.width());
    // Texture coordinate 0 is the first row in memory. In a bottom-to-top frame that is the lowest
    // row of the picture, so top and bottom trade places and the picture comes out upright.
    const GLfloat txTop = m_scanLineDirection == QVideoSurfaceFormat::TopToBottom
        ? GLfloat(source.top() / m_frameSize.height())
        : GLfloat(source.bottom() / m_frameSize.height());
    const GLfloat txBottom = m_scanLineDirection == QVideoSurfaceFormat::TopToBottom
        ? GLfloat(source.bottom() / m_frameSize.height())
        : GLfloat(source.top() / m_frameSize.height());
    const GLfloat textureCoordArray[] = {txLeft, txBottom, txRight, txBottom, txLeft, txTop, txRight, txTop};

    m_program->bind();
    m_program->enableAttributeArray("vertexCoordArray");
    m_program->enableAttributeArray("textureCoordArray");
    // Two numbers per vertex: GL fills in z = 0 and w = 1 for the shader's vec4, and that w is
    // what makes the matrix's translation column count.
    m_program->setAttributeArray("vertexCoordArray", vertexCoordArray, 2);
    m_program->setAttributeArray("textureCoordArray", textureCoordArray, 2);
    m_program->setUniformValue("positionMatrix", positionMatrix);
    bindTexturesAndUniforms();
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    m_program->disableAttributeArray("vertexCoordArray");
    m_program->disableAttributeArray("textureCoordArray");
    m_program->release();
    painter->endNativePainting();
    return QAbstractVideoSurface::NoError;
}

// Draws the whole frame with the matrix and vertices prepared by start. The caller provides the
// current context and the bound framebuffer; the viewport and the disabled blending set here are
// not restored.
QAbstractVideoSurface::Error QVideoSurfaceGLPainter::drawFrame()
{
    if (!m_program || m_textureCount == 0)
        return QAbstractVideoSurface::ResourceError;
    // Same corner order as m_vertexArray: the bottom left corner gets v = 1, the last row in
    // memory, for top-to-bottom frames and v = 0 for the others.
    static const GLfloat TopToBottomCoords[] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    static const GLfloat BottomToTopCoords[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    m_program->bind();
    m_program->enableAttributeArray("vertexCoordArray");
    m_program->enableAttributeArray("textureCoordArray");
    m_program->setAttributeArray("vertexCoordArray", m_vertexArray, 2);
    m_program->setAttributeArray("textureCoordArray",
                                 m_scanLineDirection == QVideoSurfaceFormat::TopToBottom ? TopToBottomCoords
                                                                                         : BottomToTopCoords,
                                 2);
    m_program->setUniformValue("positionMatrix", m_positionMatrix);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glViewport(0, 0, m_frameSize.width(), m_frameSize.height());
    bindTexturesAndUniforms();
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    m_program->disableAttributeArray("vertexCoordArray");
    m_program->disableAttributeArray("textureCoordArray");
    m_program->release();
    return QAbstractVideoSurface::NoError;
}
