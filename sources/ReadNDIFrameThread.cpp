/*
 * Finds a network video sender by name, connects a receiver to it and copies its frames into
 * textures that the canvas can draw. selectSource leaves the result in the found name and address
 * and raises the pending flag; the loop in run takes the flag, replaces the receiver and hands
 * each captured video frame to upload. After a successful upload, the source is told of a changed
 * size and the canvas is asked to redraw. Control from other threads passes through atomic flags
 * that the loop reads once a round, so a change takes effect at the next round, not at once.
 */
#include "sources/ReadNDIFrameThread.h"

#include "sources/NDISource.h"

#include "app/LogCategory.h"
#include "model/SourceHost.h"
#include "platform/FrameShare.h"
#include "platform/NdiLink.h"
#include "render/VSyncBasedClockController.h"

#include <QOpenGLContext>
#include <QPointer>

namespace {

// Matches the BgrxBgra colour format asked of the receiver in run: four bytes a pixel, blue first.
constexpr GLenum Bgra = 0x80E1;

} // namespace

// The loop starts at once but m_paused is initially true, so it only idles until setPaused(false).
ReadNDIFrameThread::ReadNDIFrameThread(QOpenGLContext *shareContext, NDISource *source)
    : m_source(source)
    , m_gl(*source, source->uploadRenderLock(), shareContext, QSurfaceFormat::defaultFormat(),
           "NDI receive thread")
{
    setObjectName(QStringLiteral("NDIRv"));
    setProperty("log_thread_name", QStringLiteral("NDIRv"));
    // Set before the thread starts, so that a stop that comes first is kept.
    m_running.store(true);
    start(QThread::InheritPriority);
}

ReadNDIFrameThread::~ReadNDIFrameThread()
{
    // The wait has to come before the members go, since run uses m_gl, m_receiver and the flags
    // until its end.
    finish(NDISource::UnloadWaitMs);
}

void ReadNDIFrameThread::finish(unsigned long waitLogMs)
{
    stopRunning();
    m_gl.waitForEnd(this, waitLogMs, [waitLogMs] {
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
        // Only a finder made by this call is given time to discover senders; an existing one is
        // asked with a wait of 0, so its present list is used.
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
    // The pending flag goes up last, after name, address and m_senderFound are written. It is
    // raised even when the name is not among the senders, which makes run drop its receiver
    // without creating another; an empty list leaves the present receiver in place.
    m_senderCount.store(quint32(sources.size()));
    if (!sources.isEmpty())
        m_connectPending.store(true);
    if (!m_senderFound.load())
        qCWarning(lcMsg).noquote() << QStringLiteral("NDI source \"%1\" not found").arg(name);
}

void ReadNDIFrameThread::run()
{
    m_gl.begin(m_stopping);
    qDebug() << "NDI reciever thread start";
    while (m_running.load()) {
        int delayMs = IdleDelayMs;
        if (!m_paused.load()) {
            // Taking the flag in one step before connecting keeps a request made meanwhile for the
            // next round. While paused it is not taken, so the connection waits for unpausing.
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
                    // Freed only after upload has returned, as the pixels are read straight from
                    // the receiver's frame.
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
    // Released here because the receiver belongs to this thread.
    m_receiver.reset();
    m_hasReceiver.store(false);
    m_gl.end();
    qDebug() << "NDI reciever thread exit";
}

void ReadNDIFrameThread::upload(const uchar *pixels, int width, int height, int stride)
{
    // Only tightly packed four-byte rows pass: a frame 1920 wide needs a stride of 7680, and one
    // with padded rows is skipped.
    if (!pixels || width <= 0 || height <= 0 || stride != width * 4)
        return;
    // A frame that cannot have the render lock soon is dropped; the next one
    // follows within a frame's time.
    if (!m_gl.upload(m_stopping, UploadWaitMs, QSize(width, height), Bgra, GL_UNSIGNED_BYTE, 4, pixels))
        return;
    // Reached only after a successful upload, so a dropped frame leaves the old size and the next
    // uploaded one still reports the change.
    if (width != m_frameWidth.load() || height != m_frameHeight.load()) {
        m_frameWidth.store(width);
        m_frameHeight.store(height);
        QPointer<NDISource> source(m_source);
        const QSize size(width, height);
        // Queued so that setFrameSize runs in the source's own thread; the size is captured by
        // value because this call returns first.
        QMetaObject::invokeMethod(
            m_source,
            [source, size] {
                if (source)
                    source->setFrameSize(size);
            },
            Qt::QueuedConnection);
    }
    m_uploads.fetch_add(1);
    if (SourceHost *host = m_source->host(); host && host->updateCanvas)
        host->updateCanvas();
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
        loop->requestFrame();
}
