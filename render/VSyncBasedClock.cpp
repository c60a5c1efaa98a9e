/*
 * Derives the clock's value from elapsed time at each outside call of doTick(), so a late or
 * skipped call costs smoothness but adds no drift. start() and stop() reset the play watch and the
 * value, and pause() switches the state under m_pauseMutex. m_updateLock guards the rates, watches
 * and offset that the tick reads. The frame rate does not drive the value; it only sets the margin
 * used for waiting and for jumps.
 */
#include "render/VSyncBasedClock.h"

#include "app/LogCategory.h"

VSyncBasedClock::VSyncBasedClock(PlaybackTimeSource *time, QObject *parent)
    : ClockAbstractBase(time, parent)
{
    m_externalSync = 0;
    m_jumpTarget = 0.0;
    setFrameRate(30);
    setBaseRate(60);
}

VSyncBasedClock::~VSyncBasedClock()
{
    if (m_beforeDestroy)
        m_beforeDestroy(this);
}

void VSyncBasedClock::setBeforeDestroy(std::function<void(VSyncBasedClock *)> hook)
{
    m_beforeDestroy = std::move(hook);
}

double VSyncBasedClock::frameRate() const
{
    QReadLocker lock(&m_updateLock);
    return m_frameRate;
}

double VSyncBasedClock::framePeriod() const
{
    QReadLocker lock(&m_updateLock);
    return m_framePeriod;
}

double VSyncBasedClock::baseRate() const
{
    QReadLocker lock(&m_updateLock);
    return m_baseRate;
}

void VSyncBasedClock::setBaseRate(double rateHz)
{
    // Turns away zero, negative and NaN rates, since the period is their reciprocal.
    if (!(rateHz > 0))
        return;
    {
        QWriteLocker lock(&m_updateLock);
        if (rateHz == m_baseRate)
            return;
        m_baseRate = rateHz;
        m_tickPeriod = 1.0 / rateHz;
        recountTicksLocked();
    }
    qCDebug(lcMsg) << "Base clock rate:" << rateHz;
}

// Changes the frame period only: unlike a rate change in TimeBasedClock, it leaves the play time
// and the tick count alone.
void VSyncBasedClock::setFrameRate(double framesPerSecond)
{
    if (!(framesPerSecond > 0))
        return;
    double period;
    {
        QWriteLocker lock(&m_updateLock);
        if (framesPerSecond == m_frameRate)
            return;
        m_frameRate = framesPerSecond;
        m_framePeriod = 1.0 / framesPerSecond;
        period = m_framePeriod;
    }
    qCDebug(lcMsg) << "Clock rate init:" << period;
}

void VSyncBasedClock::start()
{
    m_state = Running;
    {
        QWriteLocker lock(&m_updateLock);
        m_playWatch.restart();
        m_ticks = 0;
    }
    updateTo(0);
    emit started();
}

void VSyncBasedClock::stop()
{
    qCDebug(lcMsg) << "Clock stopped!";
    // Set first, so that a caller that checks isRunning() before ticking skips this clock from
    // here on.
    m_state = Stopped;
    updateTo(0);
    {
        QWriteLocker lock(&m_updateLock);
        m_playWatch.clear();
        m_ticks = 0;
    }
    emit stoped();
}

void VSyncBasedClock::pause(bool paused)
{
    bool changed;
    {
        QMutexLocker lock(&m_pauseMutex);
        changed = applyPauseLocked(paused);
        if (changed) {
            QWriteLocker updateLock(&m_updateLock);
            if (paused) {
                // Wakes the threads waiting on the clock, so they notice the pause without sitting
                // out their wait slice.
                m_waitCondition.wakeAll();
            } else {
                // Restarted, not resumed: after a pause the outside time counts on from
                // m_externalTime with nothing elapsed.
                m_externalWatch.restart();
            }
        }
    }
    if (!changed)
        return;
    if (paused) {
        qCDebug(lcMsg) << "Pause clock";
        emit this->paused();
    } else {
        qCDebug(lcMsg) << "Resume clock";
        emit resumed();
    }
}

void VSyncBasedClock::doTick()
{
    if (reinitAtJumpTarget())
        return;
    dropStaleExternalSync(true);
    double t;
    {
        QReadLocker lock(&m_updateLock);
        // At speed 1.5, 2 s on the watch is 3 s of play time, and an offset of 1 s makes the value
        // 2. While following an outside time, that time replaces the product and the speed is not
        // applied.
        t = m_playWatch.elapsedSeconds() * m_speed;
        if (m_externalSync.load() == 1)
            t = m_externalTime + m_externalWatch.elapsedSeconds();
        t -= m_offset;
    }
    updateTo(t);
}

double VSyncBasedClock::waitValueLocked() const
{
    double v = m_offset + m_base;
    // Holds the estimate back by 98% of a frame, about 32.7 ms at 30 frames per second. The
    // elapsed time is not scaled by the speed here.
    if (isRunning())
        v += m_updateWatch.elapsedSeconds() - 0.98 * m_framePeriod;
    return v;
}
