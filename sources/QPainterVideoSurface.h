#pragma once

#include <QAbstractVideoSurface>
#include <QRect>
#include <QSize>
#include <QVideoFrame>
#include <QVideoSurfaceFormat>

#include <atomic>

class QOpenGLContext;
class QPainter;
class QVideoSurfacePainter;

// The video output of the system movie player: the media backend negotiates a
// frame format with it and presents each decoded frame; the surface checks the
// frame against the started format, hands it to its painter (GLSL or generic)
// and announces it with frameChanged. It takes one frame at a time: after a
// frame is taken it drops the next ("skip") until the player, having drawn
// it, marks it ready again. A dropped frame is no error to the media
// framework, which would end the stream on one.
//
// Threads: lives in the player's thread; the backend presents there and
// frameChanged reaches the player queued, right after present has returned,
// so that the backend does not wait while the player draws.
class QPainterVideoSurface : public QAbstractVideoSurface
{
    Q_OBJECT
public:
    enum ShaderType { NoShaders = 0, GlslShader = 2 };

    explicit QPainterVideoSurface(QObject *parent = nullptr);
    ~QPainterVideoSurface() override;

    QList<QVideoFrame::PixelFormat>
    supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType = QAbstractVideoBuffer::NoHandle) const override;
    bool isFormatSupported(const QVideoSurfaceFormat &format) const override;
    bool start(const QVideoSurfaceFormat &format) override;
    void stop() override;
    bool present(const QVideoFrame &frame) override;

    QOpenGLContext *glContext() const { return m_glContext; }
    // The context the GL painter draws with; it must carry its own surface
    // (a GLContextWithSurface), on which it is made current here.
    void setGLContext(QOpenGLContext *context);
    int availableShaderTypes() const { return m_availableShaderTypes; }
    int shaderType() const { return m_shaderType; }
    void setShaderType(int type);

    // source in units of the viewport (0..1 covers it).
    void paint(QPainter *painter, const QRectF &target, const QRectF &source = QRectF(0, 0, 1, 1));
    // Draws the current frame over the bound framebuffer (frames that are GL
    // textures).
    void drawFrame();
    bool isReady() const { return m_ready; }
    void setReady(bool ready)
    {
        m_ready = ready;
        if (ready)
            m_frameInHand = false;
    }
    bool isTextureFrames() const { return m_textureFrames; }
    QVideoFrame::PixelFormat pixelFormat() const { return m_pixelFormat; }
    QSize frameSize() const { return m_frameSize; }
    QRect viewport() const { return m_viewport; }
    QVideoSurfacePainter *painter() const { return m_painter; }
    // Starts a surface stopped behind the sink's back (at the end of the
    // media) again with the format it had; nothing on an active surface or
    // one never started.
    void startAgain();

public slots:
    void viewportDestroyed();

signals:
    void frameChanged(qlonglong startTime, qlonglong endTime);

private:
    void createPainter() const;
    void makeContextCurrent() const;

    mutable QVideoSurfacePainter *m_painter = nullptr; // owned, made on demand
    QOpenGLContext *m_glContext = nullptr;
    int m_availableShaderTypes = NoShaders;
    int m_shaderType = NoShaders;
    QVideoFrame::PixelFormat m_pixelFormat = QVideoFrame::Format_Invalid;
    QSize m_frameSize;
    QRect m_viewport;
    std::atomic<bool> m_ready{false};
    bool m_textureFrames = false;
    // The format last started with: a frame of it starts a surface that the
    // media framework stopped on its own again (see present).
    QVideoSurfaceFormat m_restartFormat;
    // Stopped while the player still had a frame to draw.
    bool m_frameInHand = false;
    bool m_restartPending = false;
};
