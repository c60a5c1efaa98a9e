#include "sources/CameraCapture2Source.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/SourceHost.h"
#include "render/VSyncBasedClockController.h"
#include "sources/MediaKindIcon.h"
#include "sources/PlayerRenderLock.h"
#include "sources/SourceGL.h"

#include <QCamera>
#include <QCameraInfo>
#include <QCoreApplication>
#include <QMutexLocker>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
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
    m_direction = format.scanLineDirection();
    if (m_source)
        m_source->frameUpdated(m_direction == QVideoSurfaceFormat::TopToBottom, false);
    return QAbstractVideoSurface::start(format);
}

bool CameraFrameBuffer::present(const QVideoFrame &frame)
{
    if (!m_source || !m_source->isCapturing())
        return true; // dropped, no canvas update
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    QVideoFrame mapped(frame);
    Upload upload;
    if (gl && uploadFormat(mapped.pixelFormat(), &upload) && mapped.map(QAbstractVideoBuffer::ReadOnly)) {
        const int width = mapped.width();
        const int height = mapped.height();
        const int stride = mapped.bytesPerLine();
        const int packed = width * upload.bytesPerPixel;
        // Rows padded to 1, 2, 4 or 8 bytes go as they are; rows with other
        // padding are packed first.
        int alignment = 0;
        for (int a : {1, 2, 4, 8}) {
            if (stride == (packed + a - 1) / a * a) {
                alignment = a;
                break;
            }
        }
        const uchar *bits = mapped.bits();
        QByteArray packedRows;
        if (alignment == 0 && stride >= packed && width > 0 && height > 0) {
            packedRows.resize(packed * height);
            for (int y = 0; y < height; ++y)
                std::memcpy(packedRows.data() + y * packed, bits + qsizetype(y) * stride, size_t(packed));
            bits = reinterpret_cast<const uchar *>(packedRows.constData());
            alignment = 1;
        }
        if (width > 0 && height > 0 && alignment) {
            QOpenGLFunctions *f = gl->functions();
            // One thread in the GL driver at a time: the upload and the
            // published frame's fence run under the render lock. A frame that
            // cannot have it soon is dropped; the next one follows.
            const PlayerRenderLock driver(m_source->uploadRenderLock(), UploadWaitMs);
            QMutexLocker lock(m_source->textureMutex());
            const unsigned texture = driver.isHeld() ? m_source->writeTexture() : 0;
            if (texture) {
                const unsigned target = m_source->textureTarget();
                f->glEnable(target);
                f->glBindTexture(target, texture);
                f->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
                f->glTexImage2D(target, 0, GL_RGB, width, height, 0, upload.format, upload.type, bits);
                f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                f->glBindTexture(target, 0);
                f->glFlush();
                const QSize size(width, height);
                if (m_source->frameSize() != size) {
                    QPointer<CameraCapture2Source> source(m_source);
                    QMetaObject::invokeMethod(
                        m_source, [source, size] {
                            if (source)
                                source->setFrameSize(size);
                        },
                        Qt::QueuedConnection);
                }
                m_source->publishFrame(0);
            }
        }
        mapped.unmap();
    }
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
{
    setObjectName(QStringLiteral("Cptr"));
    m_surface = std::make_unique<QOffscreenSurface>();
    if (shareContext) {
        m_surface->setFormat(shareContext->format());
        m_surface->create();
        m_context = new QOpenGLContext;
        m_context->setFormat(shareContext->format());
        m_context->setShareContext(shareContext);
        m_context->create();
        m_context->moveToThread(this);
    }
    // Running from here on, so that a quit before the thread gets going holds.
    m_running = true;
    start(QThread::InheritPriority);
}

ReadFrameThread2::~ReadFrameThread2()
{
    finish();
}

void ReadFrameThread2::finish()
{
    m_running = false;
    while (!wait(stopWaitMs()))
        qCWarning(lcMsg) << "The capture thread has not stopped yet; still waiting for it";
}

void ReadFrameThread2::run()
{
    if (m_context)
        m_context->makeCurrent(m_surface.get());
    qCDebug(lcMsg) << "Capture thread start";
    {
        CameraFrameBuffer buffer(m_source);
        QCamera camera(m_source->deviceName());
        camera.setCaptureMode(QCamera::CaptureViewfinder);
        camera.setViewfinder(&buffer);
        camera.load();
        camera.start();
        while (m_running) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
            QThread::msleep(3);
        }
        camera.stop();
        camera.unload();
    }
    if (m_context) {
        m_context->doneCurrent();
        delete m_context;
        m_context = nullptr;
    }
    qCDebug(lcMsg) << "ReadFrameThread exit";
}

// ---- CameraCapture2Source ------------------------------------------------------

CameraCapture2Source::CameraCapture2Source(SourceHost *host, const QString &path, const QString &id)
    : AreaSource(host, path, id)
    , m_deviceName(QByteArray::fromBase64(id.toLatin1()))
{
    qCDebug(lcMsg).noquote() << "Create DirectShow capture with id:" << id << " url:" << path;
    availableCameras();
    m_description = cameraDescriptions().value(m_deviceName);
    setPreviewImage(mediaKindIcon(QStringLiteral(":/img/images/web-camera.png"), QStringLiteral("Camera")));
    durationParameter()->setDoubleValue(0.0);
    m_ghostable = false;
}

CameraCapture2Source::~CameraCapture2Source()
{
    unload();
}

QMap<QString, QByteArray> CameraCapture2Source::availableCameras()
{
    QMap<QString, QByteArray> cameras;
    QHash<QByteArray, QString> &descriptions = cameraDescriptions();
    descriptions.clear();
    for (const QCameraInfo &info : QCameraInfo::availableCameras()) {
        const QByteArray device = info.deviceName().toUtf8();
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
    if (m_thread)
        return;
    m_thread = std::make_unique<ReadFrameThread2>(this, context);
    SourceGL::toCanvasContext(m_host);
    {
        QMutexLocker lock(m_sourceMutex.get());
        if (!SourceGL::remakeBlackRing(*this, m_textures))
            return;
        m_textureTarget = GL_TEXTURE_2D;
    }
    SourceGL::toCanvasContext(m_host);
    m_glReady = true;
    start(ActionReason::Control);
}

void CameraCapture2Source::start(ActionReason::Type reason)
{
    AreaSource::start(reason);
    m_capturing = true;
}

void CameraCapture2Source::stop(ActionReason::Type reason)
{
    m_capturing = false;
    AreaSource::stop(reason);
    if (refCount() <= 0)
        unload();
}

void CameraCapture2Source::unload()
{
    // The thread is waited for outside the texture mutex: an upload in
    // progress takes that mutex and must be able to finish.
    if (m_thread) {
        m_thread->finish();
        m_thread.reset();
    }
    {
        // The render thread draws none of them from here on.
        QMutexLocker renderLocker(renderLock());
        if (m_textures[0])
            setRingTextures(0, 0, 0);
        m_glReady = false;
    }
    QMutexLocker lock(m_sourceMutex.get());
    SourceGL::toCanvasContext(m_host);
    SourceGL::deleteRing(m_textures);
}
