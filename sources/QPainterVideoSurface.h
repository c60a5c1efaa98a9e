#pragma once

#include <QAbstractVideoSurface>
#include <QMutex>
#include <QRect>
#include <QSize>
#include <QVideoFrame>
#include <QVideoSurfaceFormat>

#include <atomic>
#include <functional>

class QOpenGLContext;
class QPainter;
class QVideoSurfacePainter;

// The video output of the system movie player: the media backend negotiates a
// frame format with it and presents each decoded frame; the surface checks the
// frame against the started format, keeps it and announces it with
// frameChanged. The player then uploads it to the painter (GLSL or generic)
// and draws it. It takes one frame at a time: after a frame is taken it drops
// the next ("skip") until the player, having drawn it, marks it ready again.
// A dropped frame is no error to the media framework, which would end the
// stream on one.
//
// present does no GL work and returns at once: the media framework waits only
// a short while for it (300 ms with GStreamer) and ends the stream with an
// error when it takes longer, and an upload waits for the GL locks that the
// other contexts of the share group hold (a busy machine holds them long).
//
// Threads: lives in the player's thread; the backend presents there and
// frameChanged reaches the player queued, right after present has returned,
// so that the backend does not wait while the player uploads and draws.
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
    // Makes the painter and lets it build ahead what starting it needs (the
    // GL painter's programs): start runs inside the media framework's wait
    // (1000 ms with GStreamer, which fails the stream after it), so the
    // long GL work must be done before, once the context and the shader type
    // are set. start still builds what is missing.
    void preparePainter();
    // Runs just before the GL painter builds each of its programs, in the
    // building thread (tests hold the build up there, as GL locks held
    // elsewhere do).
    void setBeforeProgramBuild(std::function<void()> call);

    // Player's thread, before drawing: hands the frame taken by present to the
    // painter (for GL, uploads it into the painter's textures); false, with a
    // warning and the surface's error set, when the frame cannot be read.
    // Without a frame taken it does nothing (true). paint and drawFrame
    // upload a frame still waiting first.
    bool uploadFrame();
    // A frame taken by present waits to be uploaded; a stop lets it go.
    bool hasFrameToUpload() const;
    // Runs just before each upload, in the uploading thread (tests hold the
    // upload up there, as GL locks held elsewhere do).
    void setBeforeUpload(std::function<void()> call);

    // source in units of the viewport (0..1 covers it).
    void paint(QPainter *painter, const QRectF &target, const QRectF &source = QRectF(0, 0, 1, 1));
    // Draws the current frame over the bound framebuffer (frames that are GL
    // textures).
    void drawFrame();
    bool isReady() const { return m_ready; }
    // Ready: the frame taken is drawn or not to be drawn (it is let go).
    void setReady(bool ready);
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

    mutable QMutex m_frameMutex; // guards the members below
    // Taken by present, not uploaded yet.
    QVideoFrame m_frameToUpload;
    std::function<void()> m_beforeUpload;
    // Given to each GL painter made; the surface's thread only.
    std::function<void()> m_beforeProgramBuild;
};
