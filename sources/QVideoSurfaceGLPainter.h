#pragma once

#include "render/KorboOpenGLFunctions.h"
#include "sources/QVideoSurfacePainter.h"

#include <QMatrix4x4>
#include <QSize>

#include <functional>

class GLShader;
class QOpenGLContext;

// Draws video frames with GLSL programs: RGB frames from one texture, packed
// YUV from one, planar YUV (YUV420P, YV12) from three luminance planes, and
// frames that already are GL textures from their own texture. Uploads each
// new frame into its textures; paints through a QPainter's native painting or
// straight into the bound framebuffer (drawFrame). Its program and textures
// belong to the context it was made for (current in the calling thread).
class QVideoSurfaceGLPainter : public QVideoSurfacePainter, protected KorboOpenGLFunctions
{
public:
    // Size and byte offset of one texture of a frame.
    struct Plane
    {
        int width = 0;
        int height = 0;
        int offset = 0;
    };
    // The planes a memory frame of that format and size is uploaded as; empty
    // for formats this painter does not upload.
    static QList<Plane> planesFor(QVideoFrame::PixelFormat format, const QSize &frameSize);
    // YCbCr to RGB, applied to (Y, U, V, 1) with components in 0..1.
    static QMatrix4x4 colorMatrixFor(QVideoSurfaceFormat::YCbCrColorSpace colorSpace);

    explicit QVideoSurfaceGLPainter(QOpenGLContext *context);
    ~QVideoSurfaceGLPainter() override;

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType) const override;
    bool isFormatSupported(const QVideoSurfaceFormat &format) const override;
    // Builds the program of every format it draws, once per painter; start
    // then only picks one (a program not built yet is built there).
    void prepare() override;
    QAbstractVideoSurface::Error start(const QVideoSurfaceFormat &format) override;
    void stop() override;
    QAbstractVideoSurface::Error setCurrentFrame(const QVideoFrame &frame) override;
    QAbstractVideoSurface::Error paint(const QRectF &target, QPainter *painter, const QRectF &source) override;
    QAbstractVideoSurface::Error drawFrame() override;
    void viewportDestroyed() override { m_context = nullptr; }

    int textureCount() const { return m_textureCount; }
    unsigned textureId(int i) const { return i >= 0 && i < 3 ? m_textureIds[i] : 0; }
    Plane plane(int i) const;
    QMatrix4x4 colorMatrix() const { return m_colorMatrix; }
    // Runs just before each program is built, in the building thread (tests
    // hold the build up there, as GL locks held elsewhere do).
    void setBeforeProgramBuild(std::function<void()> call) { m_beforeProgramBuild = std::move(call); }

private:
    enum class Shader { None, BgrOpaque, Bgra, Rgba, PlanarYuv, PackedYuv, Ayuv, Count };
    void bindTexturesAndUniforms();
    // The program of that shader, built now when it is not yet; null when it
    // does not link (logged).
    GLShader *program(Shader shader);

    QList<QVideoFrame::PixelFormat> m_imagePixelFormats;
    QList<QVideoFrame::PixelFormat> m_glPixelFormats;
    QMatrix4x4 m_colorMatrix;
    QVideoFrame m_frame;
    QOpenGLContext *m_context = nullptr;
    int m_handleType = QAbstractVideoBuffer::NoHandle;
    int m_scanLineDirection = QVideoSurfaceFormat::TopToBottom;
    int m_colorSpace = QVideoSurfaceFormat::YCbCr_BT601;
    GLenum m_textureFormat = 0;
    GLint m_textureInternalFormat = 0;
    GLenum m_textureType = 0;
    int m_textureCount = 0;
    GLuint m_textureIds[3] = {0, 0, 0};
    int m_textureWidths[3] = {0, 0, 0};
    int m_textureHeights[3] = {0, 0, 0};
    int m_textureOffsets[3] = {0, 0, 0};
    bool m_yuv = false;
    GLfloat m_positionMatrix[4][4] = {};
    GLfloat m_vertexArray[8] = {};
    // The started format's program, one of m_programs.
    GLShader *m_program = nullptr;
    // Built by prepare or the first start that needs them; owned, they live
    // as long as the painter.
    GLShader *m_programs[int(Shader::Count)] = {};
    std::function<void()> m_beforeProgramBuild;
    QSize m_frameSize;
};
