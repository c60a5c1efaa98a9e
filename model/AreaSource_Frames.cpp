// The hand-off of a source's frames from its producer thread to the render
// thread: three texture slots, a GPU fence per published frame, and the
// decode-rate meter.
#include "model/AreaSource.h"

#include "app/WorkContext.h"
#include "model/SourceHost.h"
#include "model/sync/SyncItemBase.h"
#include "platform/Clock.h"

#include <QImage>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QPainter>

#include <utility>

namespace {

// The sync entry points, resolved from the context current on the calling
// thread (producer and render contexts share objects, so a fence made in one
// is waited on in the other).
using GLsyncHandle = void *;
using FenceSyncFn = GLsyncHandle (*)(unsigned condition, unsigned flags);
using DeleteSyncFn = void (*)(GLsyncHandle sync);
using ClientWaitSyncFn = unsigned (*)(GLsyncHandle sync, unsigned flags, quint64 timeoutNs);
using FlushFn = void (*)();

constexpr unsigned SyncGpuCommandsComplete = 0x9117;
constexpr unsigned SyncFlushCommandsBit = 0x00000001;
constexpr unsigned TimeoutExpired = 0x911B;
// How long the render thread waits for a published frame's fence before it
// shows the previous frame once more (about one frame at 50 Hz).
constexpr quint64 FrameFenceWaitNs = 20000000;

template <typename Fn>
Fn resolve(const char *name)
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    return ctx ? reinterpret_cast<Fn>(ctx->getProcAddress(name)) : nullptr;
}

} // namespace

void AreaSource::setRingTextures(unsigned t0, unsigned t1, unsigned t2, bool keepCurrent)
{
    QMutexLocker lock(&m_frameMutex);
    m_slotTextures[0] = t0;
    m_slotTextures[1] = t1;
    m_slotTextures[2] = t2;
    m_writeSlot = 0;
    m_readySlot = 1;
    m_displaySlot = 2;
    m_currentTexture = t2;
    m_keepCurrentTexture = keepCurrent;
    m_tripleBuffered = true;
}

void AreaSource::setFixedTexture(unsigned texture)
{
    QMutexLocker lock(&m_frameMutex);
    m_currentTexture = texture;
    m_keepCurrentTexture = true;
    m_tripleBuffered = false;
    m_textureTarget = 0x0DE1;
}

int AreaSource::writeSlot() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_writeSlot;
}

unsigned AreaSource::writeTexture() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_slotTextures[m_writeSlot];
}

bool AreaSource::replaceWriteTexture(unsigned old, unsigned made)
{
    QMutexLocker lock(&m_frameMutex);
    if (!m_tripleBuffered || m_slotTextures[m_writeSlot] != old)
        return false;
    m_slotTextures[m_writeSlot] = made;
    return true;
}

bool AreaSource::hasNewFrame() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_newFrame;
}

bool AreaSource::hasFence() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_fence != nullptr;
}

void AreaSource::publishFrame(qint64 stampMs)
{
    QMutexLocker lock(&m_frameMutex);
    m_slotStamps[m_writeSlot] = stampMs;
    std::swap(m_writeSlot, m_readySlot);
    m_newFrame = true;
    if (m_syncItem)
        m_syncItem->setNewFrame(true, stampMs);

    auto fenceSync = resolve<FenceSyncFn>("glFenceSync");
    auto deleteSync = resolve<DeleteSyncFn>("glDeleteSync");
    auto flush = resolve<FlushFn>("glFlush");
    if (m_fence && deleteSync)
        deleteSync(m_fence);
    m_fence = fenceSync ? fenceSync(SyncGpuCommandsComplete, 0) : nullptr;
    if (flush)
        flush();
    tickFrameMeter();
}

void AreaSource::dropFrameFence()
{
    QMutexLocker lock(&m_frameMutex);
    if (!m_fence)
        return;
    if (auto deleteSync = resolve<DeleteSyncFn>("glDeleteSync"))
        deleteSync(m_fence);
    m_fence = nullptr;
}

void AreaSource::beginMasterRender()
{
    if (!m_tripleBuffered) {
        QMutexLocker lock(&m_frameMutex);
        tickFrameMeter();
        return;
    }
    QMutexLocker lock(&m_frameMutex);
    if (!m_newFrame)
        return;
    if (m_fence) {
        // The producer's commands for the ready slot must be complete before
        // it becomes the shown one, for every context that draws the shown
        // texture: this loop's, and the canvas and sketch views in the GUI
        // thread, which take it without a fence of their own. So the wait is
        // on the processor here; a GPU-side wait (glWaitSync) orders this
        // context alone, and drivers without asynchronous flushes (Mesa's
        // llvmpipe among them) do nothing for it while the producer's
        // rendering may still be running on the driver's threads. A frame
        // not finished within FrameFenceWaitNs stays in the ready slot: the
        // previous one is shown again and this one is taken next time.
        auto clientWait = resolve<ClientWaitSyncFn>("glClientWaitSync");
        auto deleteSync = resolve<DeleteSyncFn>("glDeleteSync");
        if (clientWait && clientWait(m_fence, SyncFlushCommandsBit, FrameFenceWaitNs) == TimeoutExpired)
            return;
        if (deleteSync)
            deleteSync(m_fence);
        m_fence = nullptr;
    }
    // The parent deck changes under this mutex too, so it cannot go while
    // it is read here.
    const int deck = m_parentDeck ? m_parentDeck->deckNumber() : -1; // the mutex is held
    if ((deck == 0 || deck == 1) && m_syncItem && m_host && m_host->workContext()) {
        const double fps = m_syncItem->frameRate();
        if (fps > 0.0)
            m_host->workContext()
                ->counter(deck == 0 ? WorkContext::Deck1Present : WorkContext::Deck2Present)
                .addFrameSample(1000.0 / fps);
    }
    std::swap(m_displaySlot, m_readySlot);
    if (!m_keepCurrentTexture)
        m_currentTexture = m_slotTextures[m_displaySlot];
    m_newFrame = false;
    if (m_syncItem)
        m_syncItem->setNewFrame(false, 0);
}

void AreaSource::tickFrameMeter()
{
    const qint64 now = PlatformClock::nowUs();
    const qint64 interval = m_meterLastUs < 0 ? 0 : now - m_meterLastUs;
    m_meterLastUs = now;
    if (m_meterIntervals.size() >= 30)
        m_meterSum -= quint64(m_meterIntervals.takeFirst());
    m_meterIntervals.append(interval);
    m_meterSum += quint64(interval);
    const double mean = double(m_meterSum) / double(m_meterIntervals.size());
    // A sum of 0 (the first tick) gives an infinite rate, as a division by a
    // zero interval should.
    m_decodeFps = 1000000.0 / mean;
}

int AreaSource::parentDeckNumber() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_parentDeck ? m_parentDeck->deckNumber() : -1;
}

double AreaSource::decodeFps() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_decodeFps;
}

unsigned AreaSource::texture()
{
    const int pattern = (m_host && m_host->adjustmentPattern) ? m_host->adjustmentPattern() : 0;
    if (pattern == 0 || !m_host)
        return m_currentTexture.load();
    AreaSource *def = m_host->defaultSource(); // pins its count
    if (!m_host->patternTexture)
        return 0;
    const QSize size = (def == this && m_host->targetSize) ? m_host->targetSize() : frameSize();
    return m_host->patternTexture(size);
}

bool AreaSource::isVFlipped() const
{
    if (m_host && m_host->adjustmentPattern && m_host->adjustmentPattern() != 0)
        return false;
    return m_vFlipped.load();
}

bool AreaSource::frameFlag() const
{
    return m_frameFlag.load();
}

void AreaSource::drawTexture()
{
    const unsigned tex = texture();
    if (tex == 0 || !m_host || !m_host->drawTextureRect)
        return;
    // The picture fills the unit square of the map (y up), upright as the
    // output shows it. drawTextureRect gives the rectangle's top edge the
    // texture's last row: a picture stored bottom row first (GL's order)
    // has that row on top, one stored top row first at the bottom. Both
    // cover the same square; only the edge the rectangle starts from differs.
    if (isVFlipped())
        m_host->drawTextureRect(m_textureTarget, tex, QRectF(QPointF(0, 0), QPointF(1, 1)));
    else
        m_host->drawTextureRect(m_textureTarget, tex, QRectF(QPointF(0, 1), QPointF(1, 0)));
}

void AreaSource::frameUpdated(bool vFlipped, bool frameFlag)
{
    m_vFlipped = vFlipped;
    m_frameFlag = frameFlag;
    invalidateUsers();
}

void AreaSource::invalidateUsers()
{
    {
        // Producer thread: the deck may be leaving in the GUI thread.
        QMutexLocker lock(&m_frameMutex);
        if (m_parentDeck)
            emit m_parentDeck->needInvalidate();
    }
    emit needInvalidate();
}

void AreaSource::setPreviewImage(const QImage &image)
{
    static const QImage background(QStringLiteral(":/img/images/previewBG.png"));
    QPixmap pm(46, 46);
    pm.fill(Qt::black);
    {
        QPainter painter(&pm);
        if (!background.isNull())
            painter.drawImage(0, 0, background);
        painter.drawImage(0, 0, image.scaled(46, 46, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    m_preview = pm;
    emit previewChanged();
}
