/*
 * Runs a playback clock on its own thread: the loop alternates a tick with a sleep, and the drift
 * measured in the tick sets the length of the sleep after it. m_pauseMutex keeps a tick of the
 * loop apart from the state changes in pause() and stop(), while m_updateLock covers the numbers
 * the tick works with; where both are held, m_pauseMutex is taken first. start() brings the loop
 * up through a short handshake, stop() asks it to end and waits a limited time, and the destructor
 * waits without limit.
 */
#include "render/TimeBasedClock.h"

#include "app/LogCategory.h"
#include "render/PlaybackTimeSource.h"

#include <QThread>

#include <cmath>
#include <functional>
#include <cstdlib>

namespace {
// Floor for the loop's sleep, which matters at high speeds: 25 frames per second at speed 10 gives
// a tick of 4 ms, and the loop sleeps 5.
constexpr double MinSleepMs = 5.0;
// Fixed point: milliseconds times 65536.
constexpr double FixedPerSecond = 65536000.0;
} // namespace

// A thread that runs the clock loop; unlike QThread::create it can be started
// again after a stop.
class TimeBasedClock::ClockThread : public QThread
{
public:
    explicit ClockThread(std::function<void()> body)
        : m_body(std::move(body))
    {
    }

protected:
    void run() override { m_body(); }

private:
    std::function<void()> m_body;
};

TimeBasedClock::TimeBasedClock(int externalSync, PlaybackTimeSource *time, QObject *parent)
    : ClockAbstractBase(time, parent)
{
    m_externalSync = externalSync;
    m_jumpTarget = -1.0;
    m_tickPeriod = 0.04;
    setFrameRate(25);
    qCDebug(lcMsg) << "Create clock with sync to " << externalSync;
    m_thread = std::make_unique<ClockThread>([this] { runClock(); });
    m_thread->setObjectName(QStringLiteral("Clock"));
    m_thread->setProperty("log_thread_name", QStringLiteral("Clock"));
}

TimeBasedClock::~TimeBasedClock()
{
    // The state changes before the wake, so a parked loop that wakes finds Stopped and leaves. The
    // wait has no limit because the loop uses this object until it returns.
    m_state = Stopped;
    {
        QMutexLocker lock(&m_pauseMutex);
        m_runCondition.wakeAll();
    }
    m_thread->wait();
}

double TimeBasedClock::frameRate() const
{
    QReadLocker lock(&m_updateLock);
    return m_frameRate;
}

double TimeBasedClock::tickLengthMs() const
{
    QReadLocker lock(&m_updateLock);
    return m_tickLengthMs;
}

// Length of the current run of ticks that were off by more than one period, not a total: doTick()
// zeroes it on a tick within one period and after a correction.
int TimeBasedClock::correctionCount() const
{
    return m_correctionCount;
}

void TimeBasedClock::setSpeed(double speed)
{
    if (!(speed > 0))
        return; // the tick length divides by the speed
    ClockAbstractBase::setSpeed(speed);
}

void TimeBasedClock::setFrameRate(double framesPerSecond)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // rates.
    if (!(framesPerSecond > 0))
        return;
    double period;
    double length;
    {
        QWriteLocker lock(&m_updateLock);
        if (framesPerSecond == m_frameRate)
            return;
        m_frameRate = framesPerSecond;
        m_tickPeriod = 1.0 / framesPerSecond;
        // Wall-clock length of a tick: 25 frames per second at speed 2 gives 20 ms, while
        // m_tickPeriod stays 0.04 s of play time.
        m_tickLengthMs = 1000.0 / framesPerSecond / m_speed;
        recountTicksLocked();
        period = m_tickPeriod;
        length = m_tickLengthMs;
    }
    qCDebug(lcMsg).noquote() << "Clock init rate:" << QStringLiteral("%1 %2").arg(period).arg(length);
    // Called after the block because initClock() takes m_updateLock itself. A new rate therefore
    // restarts the tick count and the play time from zero.
    initClock();
}

void TimeBasedClock::initClock()
{
    double periodMs;
    {
        QWriteLocker lock(&m_updateLock);
        m_playWatch.restart();
        // A paused clock must keep its restarted watch paused, or play time would run on while no
        // ticks are counted and the first tick after the resume would see a large error.
        if (m_state.load() == Paused)
            m_playWatch.pause();
        m_ticks = 0;
        periodMs = m_tickPeriod * 1000.0 / m_speed;
    }
    qCDebug(lcMsg) << "Clock tick period:" << periodMs << " ms";
}

void TimeBasedClock::start()
{
    qCDebug(lcMsg) << "TimeBasedClock started!!!!!!!!";
    if (m_threadRunning.load() && m_state.load() == Stopped) {
        // A stop that did not see the loop end in time: it ends after its
        // current sleep. Marked running now it would either go on or be gone
        // with nobody left to tick the clock.
        m_thread->wait();
        m_threadRunning = false;
    }
    // Set before the thread starts: runClock() leaves at once if it finds Stopped.
    m_state = Running;
    initClock();
    updateTo(0);
    if (!m_threadRunning.load()) {
        m_threadRunning = true;
        m_thread->start(QThread::TimeCriticalPriority);
        // The loop marks itself paused once it runs; then it is set going.
        while (m_state.load() != Paused && m_thread->isRunning())
            QThread::msleep(2);
        QMutexLocker lock(&m_pauseMutex);
        m_state = Running;
        m_runCondition.wakeAll();
    }
    emit started();
}

void TimeBasedClock::stop()
{
    qCDebug(lcMsg) << "Clock stopped!";
    {
        // Under the tick's lock: a tick in flight ends first, and none
        // starts after this, so nothing moves the stopped clock off zero.
        QMutexLocker lock(&m_pauseMutex);
        m_state = Stopped;
        initClock();
        m_runCondition.wakeAll();
    }
    updateTo(0);
    if (m_threadRunning.load()) {
        // A loop in a long sleep can outlast this wait (at 1 frame per second it sleeps about 1000
        // ms). m_threadRunning then stays true, which tells the next start() to wait for the old
        // loop first.
        if (m_thread->wait(500))
            m_threadRunning = false;
    }
    emit stoped();
}

void TimeBasedClock::pause(bool paused)
{
    bool changed;
    {
        // The signals go out after this lock is released, so directly connected slots do not run
        // with the tick held up.
        QMutexLocker lock(&m_pauseMutex);
        changed = applyPauseLocked(paused);
        if (changed && !paused) {
            QWriteLocker updateLock(&m_updateLock);
            if (m_externalWatch.isStarted())
                m_externalWatch.resume();
            m_runCondition.wakeAll();
        }
    }
    if (!changed)
        return;
    if (paused)
        emit this->paused();
    else
        emit resumed();
}

void TimeBasedClock::jumpTo(double seconds)
{
    ClockAbstractBase::jumpTo(seconds);
}

void TimeBasedClock::stopSync()
{
    ClockAbstractBase::stopSync();
}

void TimeBasedClock::startSync()
{
    ClockAbstractBase::startSync();
}

double TimeBasedClock::jumpLeadSeconds() const
{
    return m_tickLengthMs / 1000.0;
}

double TimeBasedClock::waitValueLocked() const
{
    // Estimates the present position between ticks: the offset that doTick() subtracted is added
    // back, then the time since the last update, scaled by the speed.
    double v = m_offset + m_base;
    if (isRunning())
        v += m_updateWatch.elapsedSeconds() * m_speed;
    return v;
}

void TimeBasedClock::runClock()
{
    qCDebug(lcMsg) << "TimeBasedClock is started";
    {
        QMutexLocker lock(&m_pauseMutex);
        if (m_state.load() != Stopped)
            m_state = Paused;
    }
    while (m_state.load() != Stopped) {
        if (m_state.load() == Running) {
            double sleepMs;
            {
                // Held over the check and the tick but not over the sleep, so pause() and stop()
                // wait for one tick at most.
                QMutexLocker lock(&m_pauseMutex);
                if (m_state.load() != Running)
                    continue; // stopped or paused since the check
                doTick();
                // Read after the tick, so the sleep already carries the correction that tick
                // worked out.
                sleepMs = std::max(tickLengthMs(), MinSleepMs);
            }
            m_time->sleepForUs(qint64(sleepMs * 1000.0));
        } else {
            QMutexLocker lock(&m_pauseMutex);
            // Checked again under the mutex that the wakers hold, so a resume or stop that came
            // just before cannot be missed.
            if (m_state.load() == Paused)
                m_runCondition.wait(&m_pauseMutex);
        }
    }
    qCDebug(lcMsg) << "TimeBasedClock is stopped";
}

void TimeBasedClock::doTick()
{
    if (reinitAtJumpTarget())
        return;

    dropStaleExternalSync(false);

    double v;
    {
        QWriteLocker lock(&m_updateLock);
        ++m_ticks;
        // Expected is the play time by tick count, actual the time by the watch, both in fixed
        // point. A positive error means the ticks are ahead. The outside time is not scaled by the
        // speed.
        const qint64 expected = qint64(m_ticks * m_tickPeriod * FixedPerSecond);
        qint64 actual;
        if (m_externalSync.load() == 0)
            actual = qint64(double(m_playWatch.elapsedUs() * 65536) * m_speed / 1000.0);
        else
            actual = qint64(m_externalTime * FixedPerSecond) + m_externalWatch.elapsedUs() * 65536 / 1000;
        const qint64 error = expected - actual;
        const qint32 oneTick = qint32(m_tickPeriod * FixedPerSecond);
        qint64 rest = error;
        if (oneTick > 0 && std::llabs(error) > oneTick) {
            // Whole ticks of error are split off and only the remainder steers the sleep. At 25
            // frames per second an error of 100 ms gives n = 2 and a rest of 20 ms. The count
            // moves by n only on the 31st such tick in a row, so a brief stall does not make the
            // value jump.
            const qint64 n = error / oneTick;
            rest = error % oneTick;
            if (++m_correctionCount > 30) {
                m_ticks -= n;
                qCDebug(lcMsg) << "Clock: corrected ticks counter:" << m_ticks << " error was:" << n;
                m_correctionCount = 0;
            }
        } else {
            m_correctionCount = 0;
        }
        // A quarter of the rest is spread into each sleep to ease the drift out: 20 ms ahead gives
        // 45 ms instead of 40 at speed 1, and 20 ms behind gives 35.
        m_tickLengthMs = double(oneTick + rest / 4) / 65536.0 / m_speed;
        v = m_ticks * m_tickPeriod - m_offset;
    }
    updateTo(v);
}
