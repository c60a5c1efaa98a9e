#pragma once

#include "model/AreaSource.h"
#include "sources/ThreadGLContext.h"

#include <QAbstractVideoSurface>
#include <QVideoSurfaceFormat>
#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QThread>

#include <atomic>
#include <memory>

class CameraCapture2Source;
class QCamera;
class QOpenGLContext;

// The video surface of a camera: takes each frame in the capture thread and
// hands it to that thread's upload (ReadFrameThread2::upload). Frames
// presented in any other thread are dropped: only the capture thread
// writes the source's textures.
class CameraFrameBuffer : public QAbstractVideoSurface
{
    Q_OBJECT
public:
    // How a frame's bytes go to GL: the pixel format and type, and the bytes
    // per pixel. BGR32 and BGRA32 frames hold 0xBBGGRRAA words, read as
    // packed 8-8-8-8 words so that the colours land where they belong.
    struct Upload
    {
        unsigned format = 0;
        unsigned type = 0;
        int bytesPerPixel = 0;
    };
    static bool uploadFormat(QVideoFrame::PixelFormat pixelFormat, Upload *upload);
    // How long one frame waits for the render lock before it is dropped.
    static constexpr int UploadWaitMs = 200;

    CameraFrameBuffer(CameraCapture2Source *source, QObject *parent = nullptr);

    QList<QVideoFrame::PixelFormat>
    supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType) const override;
    bool isFormatSupported(const QVideoSurfaceFormat &format) const override;
    QVideoSurfaceFormat nearestFormat(const QVideoSurfaceFormat &format) const override;
    bool start(const QVideoSurfaceFormat &format) override;
    // The capture thread, its context current.
    bool present(const QVideoFrame &frame) override;

private:
    CameraCapture2Source *m_source;
    QVideoSurfaceFormat::Direction m_direction = QVideoSurfaceFormat::TopToBottom;
};

// The capture thread "Cptr": owns the camera and, through ThreadGLContext,
// its surface, a GL context shared with the canvas and the source's three
// textures, all of whose GL work runs under the render lock. Nothing else
// makes, changes or deletes those textures.
class ReadFrameThread2 : public QThread
{
    Q_OBJECT
public:
    // A stop waits this long at a time, logging each time the thread has
    // not ended yet (tests shorten it).
    static constexpr unsigned long DefaultStopWaitMs = 8000;
    static unsigned long stopWaitMs();
    static void setStopWaitMs(unsigned long ms);

    ReadFrameThread2(CameraCapture2Source *source, QOpenGLContext *shareContext);
    // Stops the thread and waits for its end (finish).
    ~ReadFrameThread2() override;

    void quitCapture() { m_stop = true; }
    // Asks the thread to stop and waits until it has ended, however long
    // the camera takes to let go: the thread uploads into its source and
    // must never outlive it, nor be destroyed while it runs. The source lets
    // go of the thread's textures first. Not from the thread itself.
    void finish();
    bool isRunning2() const { return !m_stop; }
    CameraCapture2Source *source() const { return m_source; }

    // This thread, from its video surface: the frame (rows of `alignment`
    // bytes) into the source's write slot, then published. False, with the
    // frame dropped, when the render lock cannot be had within
    // CameraFrameBuffer::UploadWaitMs or the thread has no GL.
    bool upload(const QSize &size, unsigned format, unsigned type, int alignment, const void *bits);

protected:
    void run() override;

private:
    CameraCapture2Source *m_source;
    ThreadGLContext m_gl;
    std::atomic<bool> m_stop{false};
};

// The camera source of type 5: a camera through Qt Multimedia, uploaded into
// a three-texture ring by the capture thread. The source id is the Base64 of
// the camera's device name. No camera (or an unknown one) is a source that
// shows nothing, never a failure.
//
// GUI thread, except the capture thread's uploads.
class CameraCapture2Source : public AreaSource
{
    Q_OBJECT
public:
    CameraCapture2Source(SourceHost *host, const QString &path, const QString &id);
    ~CameraCapture2Source() override;

    // Description -> device name of every camera; refreshes the descriptions.
    static QMap<QString, QByteArray> availableCameras();

    QByteArray deviceName() const { return m_deviceName; }
    QString description() const { return m_description; }
    bool isCapturing() const { return m_capturing.load(); }
    ReadFrameThread2 *frameThread() const { return m_thread.get(); }
    // Held by the receiving thread around its uploads (see PlayerRenderLock).
    QRecursiveMutex *uploadRenderLock() const { return renderLock(); }
    unsigned textureTarget() const { return m_textureTarget; }

    QString caption() const override { return QStringLiteral("Camera: ") + m_description; }
    QString typeName() const override { return QStringLiteral("Camera capture (internal)"); }
    QString durationText() const override;
    int sourceType() const override { return 5; }
    void load() override { clearGhost(); }
    bool isLoaded() const override { return bool(m_thread); }
    bool isPlaying() const override { return m_capturing.load(); }
    void createGLResources(QOpenGLContext *context) override;
    void start(ActionReason::Type reason) override;
    void stop(ActionReason::Type reason) override;
    void unload() override;

private:
    QByteArray m_deviceName;
    QString m_description;
    std::atomic<bool> m_capturing{false};
    std::unique_ptr<ReadFrameThread2> m_thread;
};
