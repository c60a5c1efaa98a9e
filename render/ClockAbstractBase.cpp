/*
 * Holds a playback position as offset plus base and blocks callers of waitFor until it reaches
 * their time. jumpTo moves the base, releases a waiter and raises a hold that keeps later waits
 * blocked. reinitAtJumpTarget then lines up ticks and stopwatches with the target and passes the
 * new base to updateTo, which drops the hold and wakes all waiters. Changes of position happen
 * under the write lock, while the flags are also read without it.
 */
#include "render/ClockAbstractBase.h"

#include "app/LogCategory.h"
#include "render/PlaybackTimeSource.h"

#include <cmath>

namespace {
constexpr qint64 WaitTimeoutUs = 1000 * 1000;
constexpr qint64 ExternalSyncLostUs = 10 * 1000 * 1000;
constexpr double LateSeconds = 1.0;
} // namespace

ClockAbstractBase::ClockAbstractBase(PlaybackTimeSource *time, QObject *parent)
    : QObject(parent)
    , m_time(time ? time : PlaybackTimeSource::system())
    , m_playWatch(m_time)
    , m_updateWatch(m_time)
    , m_externalWatch(m_time)
{
}

qint64 ClockAbstractBase::ticks() const
{
    QReadLocker lock(&m_updateLock);
    return m_ticks;
}

double ClockAbstractBase::tickPeriod() const
{
    QReadLocker lock(&m_updateLock);
    return m_tickPeriod;
}

double ClockAbstractBase::jumpTarget() const
{
    QReadLocker lock(&m_updateLock);
    return m_jumpTarget;
}

void ClockAbstractBase::setOffset(double seconds)
{
    QWriteLocker lock(&m_updateLock);
    m_offset = seconds;
    recountTicksLocked();
}

double ClockAbstractBase::speed() const
{
    QReadLocker lock(&m_updateLock);
    return m_speed;
}

void ClockAbstractBase::setSpeed(double speed)
{
    QWriteLocker lock(&m_updateLock);
    if (speed != m_speed)
        m_speed = speed;
}

bool ClockAbstractBase::syncStopped() const
{
    return m_releaseWaiter.load();
}

bool ClockAbstractBase::syncInterrupted() const
{
    return m_releaseWaiter.load() || m_hold.load();
}

double ClockAbstractBase::value(bool extrapolate) const
{
    QReadLocker lock(&m_updateLock);
    double v = m_offset + m_base;
    // Between updates the position runs on at the set speed: offset 2, base 10 and 0.02 s since
    // the last update at speed 2 give 12.04. A paused or stopped clock reports the bare sum.
    if (extrapolate && isRunning())
        v += m_updateWatch.elapsedSeconds() * m_speed;
    return v;
}

void ClockAbstractBase::setExternalTime(double seconds)
{
    QWriteLocker lock(&m_updateLock);
    m_externalTime = seconds;
    m_externalSync = 1;
    m_externalWatch.restart();
}

int ClockAbstractBase::waitFor(double pts)
{
    QReadLocker lock(&m_updateLock);
    const qint64 startUs = m_time->nowUs();
    double v = waitValueLocked();
    bool released = false;
    while ((pts > v || m_hold.load()) && isRunning()) {
        if (m_releaseWaiter.load()) {
            released = true;
            break;
        }
        // The wait gives up the read lock while it sleeps, so jumpTo and updateTo can get in.
        // applyPauseLocked wakes nobody, so a waiter notices a pause when its slice ends.
        m_waitCondition.wait(&m_updateLock, waitSliceMs());
        if (m_time->nowUs() - startUs >= WaitTimeoutUs)
            return TimedOut;
        v = waitValueLocked();
    }
    if (released || m_releaseWaiter.load()) {
        // The release is used up by the waiter that sees it. A hold still raised means a jump, so
        // the frame is Late; after stopSync, which lowers the hold, it is Present.
        m_releaseWaiter = false;
        return m_hold.load() ? Late : Present;
    }
    return v - pts > LateSeconds ? Late : Present;
}

void ClockAbstractBase::jumpTo(double seconds)
{
    qCDebug(lcMsg) << "Clock: jump to " << seconds;
    QWriteLocker lock(&m_updateLock);
    m_jumpTarget = seconds;
    m_base = seconds - jumpLeadSeconds();
    m_releaseWaiter = true;
    m_hold = true;
    m_reinitPending = true;
    m_waitCondition.wakeAll();
}

void ClockAbstractBase::stopSync()
{
    qCDebug(lcMsg) << "Stop clock sync";
    QWriteLocker lock(&m_updateLock);
    m_releaseWaiter = true;
    m_hold = false;
    m_waitCondition.wakeAll();
}

void ClockAbstractBase::startSync()
{
    qCDebug(lcMsg) << "Start clock sync";
    QWriteLocker lock(&m_updateLock);
    m_releaseWaiter = false;
    m_waitCondition.wakeAll();
}

void ClockAbstractBase::updateTo(double v)
{
    double current;
    {
        QWriteLocker lock(&m_updateLock);
        m_base = v;
        m_updateWatch.restart();
        m_hold = false;
        m_waitCondition.wakeAll();
        current = m_offset + m_base;
    }
    // Emitted after unlocking, so a directly connected slot may call value() without deadlock.
    emit updated(current);
}

bool ClockAbstractBase::reinitAtJumpTarget()
{
    if (!m_reinitPending.load())
        return false;
    double v;
    {
        QWriteLocker lock(&m_updateLock);
        m_externalTime = m_jumpTarget;
        if (m_externalWatch.isStarted())
            m_externalWatch.restart();
        // Snaps back to the start of a tick: target 1.03 with period 0.04 gives tick 25 and a
        // start of 1.0 s.
        m_ticks = qint64(std::floor(m_jumpTarget / m_tickPeriod));
        const double startSeconds = m_ticks * m_tickPeriod;
        m_playWatch.restartWithElapsed(qint64(std::llround(startSeconds * 1e6)));
        if (m_state.load() == Paused)
            m_playWatch.pause();
        m_reinitPending = false;
        v = startSeconds - m_offset;
    }
    // updateTo takes the same non-recursive lock, so it must run after the block ends.
    updateTo(v);
    return true;
}

bool ClockAbstractBase::applyPauseLocked(bool pause)
{
    QWriteLocker lock(&m_updateLock);
    // A stopped clock counts as not paused: true pauses it, false leaves it stopped and returns
    // false.
    if (pause == (m_state.load() == Paused))
        return false;
    if (pause) {
        m_state = Paused;
        m_updateWatch.pause();
        m_playWatch.pause();
        m_externalWatch.pause();
    } else {
        m_state = Running;
        m_playWatch.resume();
        m_updateWatch.resume();
    }
    return true;
}

void ClockAbstractBase::dropStaleExternalSync(bool warn)
{
    // Only the state set by setExternalTime can expire, once the watch that each new external time
    // restarts has passed ten seconds.
    if (m_externalSync.load() != 1)
        return;
    qint64 sinceUs;
    {
        QReadLocker lock(&m_updateLock);
        sinceUs = m_externalWatch.elapsedUs();
    }
    if (sinceUs > ExternalSyncLostUs) {
        m_externalSync = 0;
        if (warn)
            qCWarning(lcMsg) << "Clock lost external sync - switch to internal sync";
    }
}

void ClockAbstractBase::recountTicksLocked()
{
    // Offset 1 and base 2.5 with period 0.04 give 87.5, so tick 87.
    if (m_tickPeriod > 0)
        m_ticks = qint64(std::floor((m_offset + m_base) / m_tickPeriod));
}
