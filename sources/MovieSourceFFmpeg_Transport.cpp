// Transport of the FFmpeg movie source: start, stop, pause, seeks, steps,
// the play range, the end of the range and the frame lock.
#include "sources/MovieSourceFFmpeg.h"

#include "app/LogCategory.h"
#include "model/sync/SyncItemBase.h"
#include "platform/media/MediaPlayer.h"
#include "sources/MovieParameter.h"

#include <QMutexLocker>

bool MovieSourceFFmpeg::playerReady() const
{
    return m_player && isLoaded() && m_firstFrameDone;
}

void MovieSourceFFmpeg::start(ActionReason::Type reason)
{
    qCDebug(lcMsg) << "MovieSourceFFmpeg::start reason:" << int(reason);
    if (isClosing() || !m_player)
        return;
    if (!isLoaded()) {
        m_pendingStart = true;
        return;
    }
    if (!m_firstFrameDone) {
        // Recorded for the frame handler; when the first frame came in the
        // meantime and the handler did not take the start, go on here.
        m_pendingStart = true;
        if (!m_firstFrameDone || !m_pendingStart.exchange(false))
            return;
    }
    unlockLastFrame(false);
    playFrom(reason);
}

void MovieSourceFFmpeg::stop(ActionReason::Type reason)
{
    qCDebug(lcMsg) << "MovieSourceFFmpeg::stop";
    if (playerReady())
        halt(reason);
}

void MovieSourceFFmpeg::afterStopState()
{
    qCDebug(lcMsg) << "MovieSourceFFmpeg::afterStopState";
    if (!m_player)
        return;
    switch (resumeMode()) {
    case FromBeginning: {
        sendSync(SyncCommand::ToBegin, 0);
        if (m_online)
            lockLastFrame();
        const qint64 start = m_movieParameter->startPosition();
        qCDebug(lcMsg) << "player seek to start:" << start;
        m_player->seek(start);
        break;
    }
    case RandomPosition: {
        const qint64 target = randomResumePosition();
        if (m_online)
            lockLastFrame();
        m_player->seek(target);
        break;
    }
    default:
        break;
    }
}

void MovieSourceFFmpeg::toStart(ActionReason::Type reason)
{
    qCDebug(lcMsg) << "MovieSourceFFmpeg::toStart";
    AreaSource::toStart(reason);
    if (!playerReady())
        return;
    sendSync(SyncCommand::ToBegin, 0);
    unlockLastFrame(true);
    m_player->seek(m_movieParameter->startPosition());
}

void MovieSourceFFmpeg::toRandom()
{
    qCDebug(lcMsg) << "MovieSourceFFmpeg::toRandom";
    if (!playerReady())
        return;
    unlockLastFrame(true);
    m_player->seek(randomResumePosition());
}

void MovieSourceFFmpeg::unpause()
{
    qCDebug(lcMsg) << "MovieSourceFFmpeg::unpause";
    if (!m_player)
        return;
    qCDebug(lcMsg) << "unlockLastFrame:" << int(m_frameLocked.load());
    m_frameLocked = false;
    m_frameHeld = false;
    resumePlayer();
}

void MovieSourceFFmpeg::seek(qint64 ms)
{
    qCDebug(lcMsg) << "MovieSourceFFmpeg::seek:" << ms;
    qCDebug(lcMsg) << "unlockLastFrame:" << int(m_frameLocked.load());
    m_frameLocked = false;
    m_frameHeld = false;
    if (!playerReady() || !m_player->isSeekable())
        return;
    m_player->seek(ms);
    sendSync(SyncCommand::Seek, ms);
}

void MovieSourceFFmpeg::setStartPosition(qint64 ms)
{
    qCDebug(lcMsg) << "MovieSourceFFmpeg::setStartPosition:" << ms;
    if (!m_player || !m_player->isSeekable())
        return;
    m_player->setStartPosition(qMax<qint64>(ms, 0));
    rewindIfOutsideRange();
    emit stateChanged();
}

void MovieSourceFFmpeg::setStopPosition(qint64 ms)
{
    qCDebug(lcMsg) << "MovieSourceFFmpeg::setStopPosition:" << ms;
    if (!m_player || !m_player->isSeekable())
        return;
    m_player->setStopPosition(qMin(ms, m_player->duration()));
    rewindIfOutsideRange();
    emit stateChanged();
}

void MovieSourceFFmpeg::nextFrame()
{
    if (!playerReady())
        return;
    sendSync(SyncCommand::StepForward, 0);
    unlockLastFrame(true);
    m_player->stepForward();
}

void MovieSourceFFmpeg::previousFrame()
{
    if (!playerReady())
        return;
    unlockLastFrame(true);
    sendSync(SyncCommand::StepBackward, 0);
    m_player->stepBackward();
}

void MovieSourceFFmpeg::goToAir(bool isOnlineNow)
{
    m_online = isOnlineNow;
    qCDebug(lcMsg) << (isOnlineNow ? "to ONLINE" : "to OFFLINE");
    if (!isOnlineNow)
        unlockLastFrame(false);
}

void MovieSourceFFmpeg::startPositionReached()
{
    qCDebug(lcMsg) << "MovieSourceFFmpeg::startPositionReached()";
    QMutexLocker lock(m_sourceMutex.get());
    if (!m_player)
        return;
    m_player->setStartPosition(m_movieParameter->startPosition());
    if (rangeEndStops())
        stop(startReason() == ActionReason::Network ? ActionReason::Control : ActionReason::Internal);
    else if (timeLine()->state() == QTimeLine::Running)
        m_player->pause(false); // the loop goes on
    // A movie paused since the player went back to the start stays paused:
    // the pause was pressed as the range ended, and came here first.
}

void MovieSourceFFmpeg::stopPositionReached()
{
    qCDebug(lcMsg) << "stopPositionReached";
    if (!m_player || !rangeEndStops())
        return; // outside a deck the movie simply loops
    if (endBehavior() == Once)
        lockLastFrame();
    m_player->pause(true);
}

void MovieSourceFFmpeg::lockLastFrame()
{
    qCDebug(lcMsg) << "lockLastFrame";
    m_lockedPositionMs = elapsedMs();
    m_frameLocked = true;
}

void MovieSourceFFmpeg::unlockLastFrame(bool dropHeldFrame)
{
    qCDebug(lcMsg) << "unlockLastFrame:" << int(m_frameLocked.load());
    if (!m_frameLocked.exchange(false))
        return;
    if (!m_frameHeld.exchange(false))
        return;
    if (!dropHeldFrame) {
        // The held frame becomes visible; its fence is made in this thread's
        // context, under the lock that keeps GL work to one thread.
        QMutexLocker lock(renderLock());
        publishFrame(0);
        QMetaObject::invokeMethod(this, "frameReady", Qt::QueuedConnection);
    }
}
