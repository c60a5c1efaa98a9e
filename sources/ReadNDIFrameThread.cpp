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
{
    setObjectName(QStringLiteral("NDIRv"));
    setProperty("log_thread_name", QStringLiteral("NDIRv"));
    m_surface = std::make_unique<QOffscreenSurface>();
    m_surface->setFormat(QSurfaceFormat::defaultFormat());
    m_surface->create();
    m_context = std::make_unique<QOpenGLContext>();
    m_context->setFormat(QSurfaceFormat::defaultFormat());
    m_context->setShareContext(shareContext);
    if (!m_context->create())
        qCWarning(lcMsg) << "NDI receive thread: cannot make its OpenGL context";
    m_context->moveToThread(this);
    // Set before the thread starts, so that a stop that comes first is kept.
    m_running.store(true);
    start(QThread::InheritPriority);
}

ReadNDIFrameThread::~ReadNDIFrameThread()
{
    m_running.store(false);
    wait();
}

void ReadNDIFrameThread::resetFrameSize()
{
    m_frameWidth.store(1);
    m_frameHeight.store(1);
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

void ReadNDIFrameThread::run()
{
    if (!m_context->makeCurrent(m_surface.get()))
        qCWarning(lcMsg) << "NDI receive thread: cannot use its OpenGL context";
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
    m_context->doneCurrent();
    // Destroyed in the thread that used it, not later in the GUI thread
    // while the canvas context is current there.
    m_context.reset();
    qDebug() << "NDI reciever thread exit";
}

void ReadNDIFrameThread::upload(const uchar *pixels, int width, int height, int stride)
{
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    if (!gl || !pixels || width <= 0 || height <= 0 || stride != width * 4)
        return;
    QOpenGLFunctions *f = gl->functions();
    {
        // One thread in the GL driver at a time: the upload, the textures'
        // new size and the published frame's fence run under the render
        // lock. A frame that cannot have it soon is dropped; the next one
        // follows within a frame's time.
        const PlayerRenderLock driver(m_source->uploadRenderLock(), UploadWaitMs);
        if (!driver.isHeld())
            return;
        // The source makes its textures anew under the same mutex.
        QMutexLocker lock(m_source->textureMutex());
        const unsigned target = m_source->textureTarget();
        const unsigned texture = m_source->writeTexture();
        if (texture == 0)
            return;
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
            for (int i = 0; i < 3; ++i) {
                f->glBindTexture(target, m_source->ringTexture(i));
                f->glTexImage2D(target, 0, GL_RGB, width, height, 0, Bgra, GL_UNSIGNED_BYTE, nullptr);
            }
        }
        f->glBindTexture(target, texture);
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        f->glTexSubImage2D(target, 0, 0, 0, width, height, Bgra, GL_UNSIGNED_BYTE, pixels);
        f->glBindTexture(target, 0);
        f->glFlush();
        m_source->publishFrame(0);
    }
    m_uploads.fetch_add(1);
    if (SourceHost *host = m_source->host(); host && host->updateCanvas)
        host->updateCanvas();
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
        loop->requestFrame();
}
