#include "sources/ReadNDIFrameThread.h"

#include "sources/NDISource.h"

#include "app/LogCategory.h"
#include "model/SourceHost.h"
#include "platform/FrameShare.h"
#include "platform/NdiLink.h"
#include "render/VSyncBasedClockController.h"
#include "sources/PlayerRenderLock.h"

#include <QMutexLocker>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>

namespace {

constexpr GLenum Bgra = 0x80E1;

} // namespace

ReadNDIFrameThread::ReadNDIFrameThread(QOpenGLContext *shareContext, NDISource *source)
    : m_source(source)
    , m_shareContext(shareContext)
{
    setObjectName(QStringLiteral("NDIRv"));
    setProperty("log_thread_name", QStringLiteral("NDIRv"));
    {
        // The surface's own GL (a pbuffer on GLX) is made under the render
        // lock as well.
        const RenderLockTurn::Turn turn(m_source->uploadRenderLock());
        m_surface = std::make_unique<QOffscreenSurface>();
        m_surface->setFormat(QSurfaceFormat::defaultFormat());
        m_surface->create();
    }
    // Set before the thread starts, so that a stop that comes first is kept.
    m_running.store(true);
    start(QThread::InheritPriority);
}

ReadNDIFrameThread::~ReadNDIFrameThread()
{
    finish(NDISource::UnloadWaitMs);
    const RenderLockTurn::Turn turn(m_source->uploadRenderLock());
    m_surface.reset();
}

void ReadNDIFrameThread::finish(unsigned long waitLogMs)
{
    stopRunning();
    m_handOver.waitForEnd(this, m_source->uploadRenderLock(), waitLogMs, [waitLogMs] {
        // Threads are never killed: one pass ends within its capture
        // time-out, so this wait ends too.
        qCWarning(lcMsg) << "NDI receive thread did not stop in" << waitLogMs << "ms; waiting for it";
    });
}

void ReadNDIFrameThread::selectSource(const QString &name)
{
    m_senderCount.store(0);
    bool made = false;
    NdiLink::Finder *finder = NDISource::sharedFinder(&made);
    QList<NdiLink::Source> sources;
    if (finder) {
        finder->waitForSources(made ? NDISource::FirstSelectWaitMs : 0);
        sources = finder->currentSources();
    }
    m_senderFound.store(false);
    const QByteArray wanted = name.toLocal8Bit();
    for (const NdiLink::Source &source : sources) {
        if (source.name != wanted)
            continue;
        // Kept within the sizes the receive side allows, cut on a character.
        m_foundName = FrameShare::truncatedUtf8(source.name, MaxNameBytes);
        m_foundAddress = FrameShare::truncatedUtf8(source.urlAddress, MaxAddressBytes);
        m_senderFound.store(true);
        break;
    }
    m_senderCount.store(quint32(sources.size()));
    if (!sources.isEmpty())
        m_connectPending.store(true);
    if (!m_senderFound.load())
        qCWarning(lcMsg).noquote() << QStringLiteral("NDI source \"%1\" not found").arg(name);
}

bool ReadNDIFrameThread::beginGL()
{
    QOpenGLContext *share = m_shareContext.data();
    // Given up when a stop comes while it waits: the thread that stops this
    // one may hold the lock.
    const PlayerRenderLock gl(m_source->uploadRenderLock(), m_stopping);
    if (!gl.isHeld() || m_stopping.load())
        return false;
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->setShareContext(share);
    if (!context->create()) {
        qCWarning(lcMsg) << "NDI receive thread: cannot make its OpenGL context";
        return false;
    }
    if (!context->makeCurrent(m_surface.get())) {
        qCWarning(lcMsg) << "NDI receive thread: cannot use its OpenGL context";
        return false;
    }
    m_context = std::move(context);
    if (!m_ring.create(*m_source))
        qCWarning(lcMsg) << "NDI receive thread: no textures for the frames";
    return true;
}

void ReadNDIFrameThread::endGL()
{
    if (!m_context)
        return;
    const RenderLockHandOver::Hold hold(m_handOver, m_source->uploadRenderLock());
    m_ring.destroy();
    m_source->dropFrameFence();
    m_context->functions()->glFinish();
    m_context->doneCurrent();
    // Destroyed in the thread that used it, not later in the GUI thread
    // while the canvas context is current there.
    m_context.reset();
}

void ReadNDIFrameThread::run()
{
    beginGL();
    qDebug() << "NDI reciever thread start";
    while (m_running.load()) {
        int delayMs = IdleDelayMs;
        if (!m_paused.load()) {
            if (m_connectPending.exchange(false)) {
                m_receiver.reset();
                m_hasReceiver.store(false);
                if (m_senderFound.load()) {
                    qDebug().noquote() << "Create NDI reviever for:" << QString::fromLocal8Bit(m_foundName);
                    NdiLink::ReceiverSettings settings;
                    settings.source = {m_foundName, m_foundAddress};
                    settings.colorFormat = NdiLink::ColorFormat::BgrxBgra;
                    settings.bandwidth = NdiLink::Bandwidth::Highest;
                    settings.allowVideoFields = true;
                    m_receiver = NdiLink::Receiver::create(settings);
                    m_hasReceiver.store(m_receiver != nullptr);
                }
            }
            // Without a receiver there is nothing to wait for: the thread
            // idles as while paused.
            if (m_receiver) {
                m_captures.fetch_add(1);
                NdiLink::VideoFrame video;
                NdiLink::MetadataFrame metadata;
                switch (m_receiver->capture(&video, &metadata, CaptureTimeoutMs)) {
                case NdiLink::FrameType::Video:
                    upload(video.data, video.width, video.height, video.lineStride);
                    m_receiver->freeVideo(&video);
                    break;
                case NdiLink::FrameType::Metadata:
                    m_receiver->freeMetadata(&metadata);
                    break;
                case NdiLink::FrameType::Error:
                    qDebug() << "NDI frame error";
                    break;
                default:
                    break;
                }
                delayMs = FrameDelayMs;
            }
        }
        QThread::msleep(static_cast<unsigned long>(delayMs));
        m_rounds.fetch_add(1);
    }
    m_receiver.reset();
    m_hasReceiver.store(false);
    endGL();
    qDebug() << "NDI reciever thread exit";
}

void ReadNDIFrameThread::upload(const uchar *pixels, int width, int height, int stride)
{
    if (!pixels || width <= 0 || height <= 0 || stride != width * 4)
        return;
    {
        // One thread in the GL driver at a time: the upload, a new texture
        // for a new size and the published frame's fence run under the
        // render lock. A frame that cannot have it soon is dropped; the next
        // one follows within a frame's time.
        const PlayerRenderLock driver(m_source->uploadRenderLock(), m_stopping, UploadWaitMs);
        if (!driver.isHeld() || !m_context || m_stopping.load())
            return;
        if (!m_ring.upload(*m_source, QSize(width, height), Bgra, GL_UNSIGNED_BYTE, 4, pixels))
            return;
        m_source->publishFrame(0);
        if (width != m_frameWidth.load() || height != m_frameHeight.load()) {
            m_frameWidth.store(width);
            m_frameHeight.store(height);
            QPointer<NDISource> source(m_source);
            const QSize size(width, height);
            QMetaObject::invokeMethod(
                m_source,
                [source, size] {
                    if (source)
                        source->setFrameSize(size);
                },
                Qt::QueuedConnection);
        }
    }
    m_uploads.fetch_add(1);
    if (SourceHost *host = m_source->host(); host && host->updateCanvas)
        host->updateCanvas();
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
        loop->requestFrame();
}
