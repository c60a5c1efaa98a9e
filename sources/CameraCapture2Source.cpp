/*
 * Brings live camera pictures into the canvas as GL textures. The source starts a capture thread,
 * which opens the camera and pumps its events; each frame reaches the video surface's present in
 * that thread, is checked, repacked if its rows need it, and uploaded. Control flows the other way
 * through two atomic flags: one makes present drop frames while the camera keeps running, the
 * other ends the thread's loop. Tearing down follows a fixed order: ask the thread to quit,
 * withdraw its textures under the render lock, release the lock, then wait for the thread.
 */
#include "sources/CameraCapture2Source.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/SourceHost.h"
#include "render/VSyncBasedClockController.h"
#include "sources/MediaKindIcon.h"

#include <QCamera>
#include <QCameraInfo>
#include <QCoreApplication>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QPointer>
#include <QVideoSurfaceFormat>

#include <cstring>

namespace {

constexpr unsigned GlBgr = 0x80E0;
constexpr unsigned GlBgra = 0x80E1;
constexpr unsigned GlUnsignedInt8888 = 0x8035;

// Device name -> description of every camera, as last listed.
QHash<QByteArray, QString> &cameraDescriptions()
{
    // One table shared by all camera sources. It is rebuilt in place by availableCameras, so a
    // reference to it sees the new contents after the next listing.
    static QHash<QByteArray, QString> descriptions;
    return descriptions;
}

} // namespace

// ---- CameraFrameBuffer ---------------------------------------------------------

bool CameraFrameBuffer::uploadFormat(QVideoFrame::PixelFormat pixelFormat, Upload *upload)
{
    switch (pixelFormat) {
    case QVideoFrame::Format_RGB24:
        *upload = {GL_RGB, GL_UNSIGNED_BYTE, 3};
        return true;
    case QVideoFrame::Format_BGR24:
        *upload = {GlBgr, GL_UNSIGNED_BYTE, 3};
        return true;
    case QVideoFrame::Format_RGB32:
    case QVideoFrame::Format_ARGB32:
    case QVideoFrame::Format_ARGB32_Premultiplied:
        // 0xAARRGGBB words: B, G, R, A in memory.
        *upload = {GlBgra, GL_UNSIGNED_BYTE, 4};
        return true;
    case QVideoFrame::Format_BGR32:
    case QVideoFrame::Format_BGRA32:
    case QVideoFrame::Format_BGRA32_Premultiplied:
        // 0xBBGGRRAA words, read most significant byte first.
        *upload = {GlBgra, GlUnsignedInt8888, 4};
        return true;
    default:
        // The output is left untouched here, so callers must test the result before using it.
        // present does so before it maps the frame.
        return false;
    }
}

CameraFrameBuffer::CameraFrameBuffer(CameraCapture2Source *source, QObject *parent)
    : QAbstractVideoSurface(parent)
    , m_source(source)
{
}

QList<QVideoFrame::PixelFormat>
CameraFrameBuffer::supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType) const
{
    qCDebug(lcMsg) << "supportedPixelFormats:" << handleType;
    // These are the eight formats uploadFormat accepts; the two lists must stay in step, or a
    // camera could agree on a format whose frames present then skips. The handle type is only
    // logged and does not narrow the list.
    return {QVideoFrame::Format_RGB32,  QVideoFrame::Format_BGR32,  QVideoFrame::Format_BGR24,
            QVideoFrame::Format_RGB24,  QVideoFrame::Format_ARGB32, QVideoFrame::Format_ARGB32_Premultiplied,
            QVideoFrame::Format_BGRA32, QVideoFrame::Format_BGRA32_Premultiplied};
}

bool CameraFrameBuffer::isFormatSupported(const QVideoSurfaceFormat &format) const
{
    qCDebug(lcMsg) << "isFormat:" << format;
    return QAbstractVideoSurface::isFormatSupported(format);
}

QVideoSurfaceFormat CameraFrameBuffer::nearestFormat(const QVideoSurfaceFormat &format) const
{
    qCDebug(lcMsg) << "try to find nearestFormat for:" << format;
    // Used when the source has no host, context or project to give a target size.
    QSize size(1024, 768);
    if (SourceHost *host = m_source ? m_source->host() : nullptr) {
        if (WorkContext *context = host->workContext(); context && context->project())
            size = context->project()->targetSize();
    }
    QVideoSurfaceFormat nearest(size, QVideoFrame::Format_RGB24, QAbstractVideoBuffer::GLTextureHandle);
    nearest.setScanLineDirection(QVideoSurfaceFormat::BottomToTop);
    return nearest;
}

bool CameraFrameBuffer::start(const QVideoSurfaceFormat &format)
{
    qCDebug(lcMsg) << "Start. Format:" << format;
    // Rows running top to bottom are reported to the source before the base class starts the
    // surface, so the orientation is set ahead of the first frame.
    m_direction = format.scanLineDirection();
    if (m_source)
        m_source->frameUpdated(m_direction == QVideoSurfaceFormat::TopToBottom, false);
    return QAbstractVideoSurface::start(format);
}

bool CameraFrameBuffer::present(const QVideoFrame &frame)
{
    // Returning true tells Qt that the frame was handled. False would signal an error to the
    // camera, although a paused source is a normal state.
    if (!m_source || !m_source->isCapturing())
        return true; // dropped, no canvas update
    // Only the source's capture thread writes its textures.
    auto *producer = qobject_cast<ReadFrameThread2 *>(QThread::currentThread());
    if (!producer || producer->source() != m_source)
        return true;
    // Mapping needs a non-const frame; the copy shares the pixel data with the original.
    QVideoFrame mapped(frame);
    Upload upload;
    // The format is tested first, so an unknown one is never mapped and the unmap below pairs with
    // a successful map.
    if (uploadFormat(mapped.pixelFormat(), &upload) && mapped.map(QAbstractVideoBuffer::ReadOnly)) {
        const int width = mapped.width();
        const int height = mapped.height();
        const int stride = mapped.bytesPerLine();
        const int packed = width * upload.bytesPerPixel;
        // Rows padded to 1, 2, 4 or 8 bytes go as they are; rows with other
        // padding are packed first.
        int alignment = 0;
        // Finds the smallest alignment that explains the stride. An RGB24 row of 639 pixels has
        // 1917 bytes; with a stride of 1920, alignments 1 and 2 give 1917 and 1918, and 4 gives
        // 1920, so 4 is chosen.
        for (int a : {1, 2, 4, 8}) {
            if (stride == (packed + a - 1) / a * a) {
                alignment = a;
                break;
            }
        }
        const uchar *bits = mapped.bits();
        QByteArray packedRows;
        // A 640-pixel RGB24 row has 1920 bytes, so a stride of 2048 matches no alignment and the
        // rows are copied together. A stride shorter than the row, or a negative one, leaves
        // alignment at 0 and the frame is not uploaded.
        if (alignment == 0 && stride >= packed && width > 0 && height > 0) {
            packedRows.resize(packed * height);
            for (int y = 0; y < height; ++y)
                std::memcpy(packedRows.data() + y * packed, bits + qsizetype(y) * stride, size_t(packed));
            // The pointer refers into packedRows, which is declared outside this block so that it
            // lives until the upload is done.
            bits = reinterpret_cast<const uchar *>(packedRows.constData());
            alignment = 1;
        }
        const QSize size(width, height);
        // The order matters: the size is compared only after a successful upload, so a dropped
        // frame never changes the source's frame size.
        if (width > 0 && height > 0 && alignment
            && producer->upload(size, upload.format, upload.type, alignment, bits)
            && m_source->frameSize() != size) {
            QPointer<CameraCapture2Source> source(m_source);
            // The size is set in the source's own thread, not here in the capture thread. Frames
            // that arrive before the queued call has run may post the same size again.
            QMetaObject::invokeMethod(
                m_source, [source, size] {
                    if (source)
                        source->setFrameSize(size);
                },
                Qt::QueuedConnection);
        }
        mapped.unmap();
    }
    // Reached for frames that were not uploaded too; the canvas then redraws with what it already
    // has.
    if (SourceHost *host = m_source->host(); host && host->updateCanvas)
        host->updateCanvas();
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
        loop->requestFrame();
    return true;
}

// ---- ReadFrameThread2 ----------------------------------------------------------

namespace {

std::atomic<unsigned long> stopWait{ReadFrameThread2::DefaultStopWaitMs};

} // namespace

unsigned long ReadFrameThread2::stopWaitMs()
{
    return stopWait.load();
}

void ReadFrameThread2::setStopWaitMs(unsigned long ms)
{
    stopWait = ms;
}

ReadFrameThread2::ReadFrameThread2(CameraCapture2Source *source, QOpenGLContext *shareContext)
    : m_source(source)
    , m_gl(*source, source->uploadRenderLock(), shareContext,
           shareContext ? shareContext->format() : QSurfaceFormat(), "Capture thread")
{
    // The thread is started last, when all members are initialised, because run uses the source,
    // the GL part and the stop flag at once.
    setObjectName(QStringLiteral("Cptr"));
    start(QThread::InheritPriority);
}

ReadFrameThread2::~ReadFrameThread2()
{
    finish();
}

void ReadFrameThread2::finish()
{
    // Must precede the wait: the loop in run ends only when it sees this flag.
    m_stop = true;
    m_gl.waitForEnd(this, stopWaitMs(), [] {
        qCWarning(lcMsg) << "The capture thread has not stopped yet; still waiting for it";
    });
}

bool ReadFrameThread2::upload(const QSize &size, unsigned format, unsigned type, int alignment, const void *bits)
{
    // A frame that cannot have the render lock soon is dropped; the next
    // one follows.
    return m_gl.upload(m_stop, CameraFrameBuffer::UploadWaitMs, size, format, type, alignment, bits);
}

void ReadFrameThread2::run()
{
    // The GL side is set up before the camera exists, since the first frame may upload straight
    // away.
    m_gl.begin(m_stop);
    qCDebug(lcMsg) << "Capture thread start";
    {
        // The surface is declared before the camera and so destroyed after it; the camera never
        // holds a dead viewfinder. The block closes both before the GL side is ended.
        CameraFrameBuffer buffer(m_source);
        QCamera camera(m_source->deviceName());
        camera.setCaptureMode(QCamera::CaptureViewfinder);
        camera.setViewfinder(&buffer);
        camera.load();
        camera.start();
        while (!m_stop) {
            // run does not enter exec, so events for objects of this thread are delivered here.
            // One pass handles events for up to about 30 ms and then sleeps 3 ms, which keeps an
            // idle loop from spinning and bounds how late a stop is usually noticed.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
            QThread::msleep(3);
        }
        camera.stop();
        camera.unload();
    }
    m_gl.end();
    qCDebug(lcMsg) << "ReadFrameThread exit";
}

// ---- CameraCapture2Source ------------------------------------------------------

CameraCapture2Source::CameraCapture2Source(SourceHost *host, const QString &path, const QString &id)
    : AreaSource(host, path, id)
    , m_deviceName(QByteArray::fromBase64(id.toLatin1()))
{
    qCDebug(lcMsg).noquote() << "Create DirectShow capture with id:" << id << " url:" << path;
    // Called for its side effect: it fills the table the next line reads. A device that is not
    // listed gets an empty description.
    availableCameras();
    m_description = cameraDescriptions().value(m_deviceName);
    setPreviewImage(mediaKindIcon(QStringLiteral(":/img/images/web-camera.png"), QStringLiteral("Camera")));
    durationParameter()->setDoubleValue(0.0);
    m_ghostable = false;
}

CameraCapture2Source::~CameraCapture2Source()
{
    // Ends the thread while this object is still whole, as the thread reads the source and uploads
    // into it.
    unload();
}

QMap<QString, QByteArray> CameraCapture2Source::availableCameras()
{
    QMap<QString, QByteArray> cameras;
    QHash<QByteArray, QString> &descriptions = cameraDescriptions();
    // Cameras unplugged since the last listing must not keep their entry.
    descriptions.clear();
    for (const QCameraInfo &info : QCameraInfo::availableCameras()) {
        const QByteArray device = info.deviceName().toUtf8();
        // The result is keyed by description, so of two cameras with the same description the
        // later one stays; the description table, keyed by device, holds both.
        cameras.insert(info.description(), device);
        descriptions.insert(device, info.description());
    }
    return cameras;
}

QString CameraCapture2Source::durationText() const
{
    return QStringLiteral("Resolution: %1x%2").arg(frameSize().width()).arg(frameSize().height());
}

void CameraCapture2Source::createGLResources(QOpenGLContext *context)
{
    // A repeated call keeps the running thread and its camera.
    if (m_thread)
        return;
    m_textureTarget = GL_TEXTURE_2D;
    // The thread makes the textures in its own context and joins them to the
    // frame hand-off.
    m_thread = std::make_unique<ReadFrameThread2>(this, context);
    m_glReady = true;
    // Until this sets the capturing flag, present drops whatever the new thread already receives.
    start(ActionReason::Control);
}

void CameraCapture2Source::start(ActionReason::Type reason)
{
    AreaSource::start(reason);
    m_capturing = true;
}

void CameraCapture2Source::stop(ActionReason::Type reason)
{
    // Cleared first so that frames stop at once. While references remain, the thread and camera
    // keep running and start can resume without reopening the device; the last release unloads
    // them.
    m_capturing = false;
    AreaSource::stop(reason);
    if (refCount() <= 0)
        unload();
}

void CameraCapture2Source::unload()
{
    if (m_thread) {
        // Raised before taking the render lock, so the thread can already wind down while this one
        // waits for the lock.
        m_thread->quitCapture();
        {
            // The render thread and the canvas draw none of the thread's
            // textures from here on; the thread deletes them as it ends.
            QMutexLocker renderLocker(renderLock());
            setRingTextures(0, 0, 0);
            m_glReady = false;
        }
        // The lock must be released by now: the thread needs it to delete its textures, and
        // waiting while holding it would deadlock.
        m_thread->finish();
        m_thread.reset();
    }
    m_glReady = false;
}
