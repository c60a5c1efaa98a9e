/*
 * Computes media time as offset plus base, plus the monotonic time since the last stamp times the
 * speed while running. A change that must not make time jump reads the current value first and
 * rebases on it afterwards. One mutex guards the state, and changes that can end a wait early wake
 * the sleepers in waitFor, which then work out the time again.
 */
#include "platform/media/WallMediaClock.h"

#include "platform/Clock.h"

namespace {
constexpr qint64 WaitTimeoutUs = 1000 * 1000;
constexpr double LateSeconds = 1.0;
} // namespace

double WallMediaClock::valueLocked() const
{
    double v = m_offset + m_base;
    if (m_running)
        v += (PlatformClock::nowUs() - m_baseStampUs) / 1e6 * m_speed;
    return v;
}

void WallMediaClock::rebaseLocked(double seconds)
{
    // The base is stored without the offset, since valueLocked adds it back. At value 5, setting
    // the offset to 2 makes the base 3 and the value stays 5.
    m_base = seconds - m_offset;
    m_baseStampUs = PlatformClock::nowUs();
}

void WallMediaClock::setOffset(double seconds)
{
    QMutexLocker lock(&m_mutex);
    const double v = valueLocked();
    m_offset = seconds;
    rebaseLocked(v);
}

double WallMediaClock::speed() const
{
    QMutexLocker lock(&m_mutex);
    return m_speed;
}

void WallMediaClock::setSpeed(double speed)
{
    // Written as a negation so that NaN is refused too; waitFor divides by the speed.
    if (!(speed > 0))
        return;
    QMutexLocker lock(&m_mutex);
    // Time already elapsed is settled at the old speed first. Otherwise 10 s played at speed 1
    // would turn into 20 s on a switch to 2.
    rebaseLocked(valueLocked());
    m_speed = speed;
    m_changed.wakeAll();
}

bool WallMediaClock::syncStopped() const
{
    QMutexLocker lock(&m_mutex);
    return m_release;
}

bool WallMediaClock::syncInterrupted() const
{
    return syncStopped();
}

double WallMediaClock::value(bool extrapolate) const
{
    QMutexLocker lock(&m_mutex);
    // Without extrapolation the result is the time at the last rebase, even while the clock runs.
    if (!extrapolate)
        return m_offset + m_base;
    return valueLocked();
}

void WallMediaClock::setExternalTime(double seconds)
{
    jumpTo(seconds);
}

int WallMediaClock::waitFor(double pts)
{
    QMutexLocker lock(&m_mutex);
    const qint64 startUs = PlatformClock::nowUs();
    for (;;) {
        if (m_release) {
            // The release is used up by the one wait it ends. A stopSync made while nobody waits
            // ends the next waitFor at once.
            m_release = false;
            return Present;
        }
        const double v = valueLocked();
        // A stopped clock would never reach pts, so the call returns immediately. Up to one second
        // behind still counts as Present.
        if (!m_running || v >= pts)
            return v - pts > LateSeconds ? Late : Present;
        const qint64 waitedUs = PlatformClock::nowUs() - startUs;
        if (waitedUs >= WaitTimeoutUs)
            return TimedOut;
        const double aheadUs = (pts - v) / m_speed * 1e6;
        // Media time is turned into real time: 0.04 s ahead at speed 2 is 20000 us, slept as 21
        // ms. The extra millisecond makes up for the truncating division.
        const qint64 sliceUs = qBound<qint64>(500, qint64(aheadUs), WaitTimeoutUs - waitedUs);
        m_changed.wait(&m_mutex, QDeadlineTimer(sliceUs / 1000 + 1));
    }
}

void WallMediaClock::start()
{
    QMutexLocker lock(&m_mutex);
    m_running = true;
    // Time begins at 0 whatever the offset, because the rebase subtracts it.
    rebaseLocked(0.0);
    m_changed.wakeAll();
}

void WallMediaClock::stop()
{
    QMutexLocker lock(&m_mutex);
    m_running = false;
    m_base = 0.0;
    m_changed.wakeAll();
}

void WallMediaClock::pause(bool paused)
{
    QMutexLocker lock(&m_mutex);
    if (paused == !m_running)
        return;
    // Read before m_running changes, as a stopped clock leaves out the time since the stamp. On
    // resuming, the new stamp keeps the paused span from being counted.
    const double v = valueLocked();
    m_running = !paused;
    rebaseLocked(v);
    m_changed.wakeAll();
}

void WallMediaClock::jumpTo(double seconds)
{
    QMutexLocker lock(&m_mutex);
    rebaseLocked(seconds);
    m_changed.wakeAll();
}

void WallMediaClock::stopSync()
{
    QMutexLocker lock(&m_mutex);
    m_release = true;
    m_changed.wakeAll();
}

void WallMediaClock::startSync()
{
    QMutexLocker lock(&m_mutex);
    m_release = false;
}
