/*
 * Measures elapsed time from three stored values: the start, the mark of a pause in progress and
 * the sum of finished pauses. While paused, the measurement ends at the mark; resume() adds the
 * length of the pause to the sum.
 */
#include "app/Stopwatch.h"

#include "platform/Clock.h"

// Each stopwatch holds a timer-resolution reservation while it exists, the way
// the frame clocks expect; on this platform the reservation costs nothing.
Stopwatch::Stopwatch()
{
    PlatformClock::beginTimerResolution();
}

// The copy takes its own reservation, because its destructor will release one.
Stopwatch::Stopwatch(const Stopwatch &other)
    : m_startUs(other.m_startUs)
    , m_pauseMarkUs(other.m_pauseMarkUs)
    , m_pausedUs(other.m_pausedUs)
{
    PlatformClock::beginTimerResolution();
}

Stopwatch::~Stopwatch()
{
    PlatformClock::endTimerResolution();
}

std::int64_t Stopwatch::nowUs()
{
    // Never 0, so that 0 keeps meaning "not started" / "not paused".
    const std::int64_t now = PlatformClock::nowUs();
    return now > 0 ? now : 1;
}

void Stopwatch::start()
{
    m_startUs = nowUs();
    m_pauseMarkUs = 0;
    m_pausedUs = 0;
}

std::int64_t Stopwatch::elapsedUs() const
{
    if (m_startUs == 0)
        return 0;
    const std::int64_t end = m_pauseMarkUs != 0 ? m_pauseMarkUs : nowUs();
    return end - m_pausedUs - m_startUs;
}

std::int64_t Stopwatch::lap()
{
    if (m_startUs == 0) {
        start();
        return 0;
    }
    // One clock reading both ends this lap and starts the next, so no time is lost between them.
    // Started at 1000 and paused at 5000, a lap at 9000 returns 4000 and runs on unpaused from
    // 9000.
    const std::int64_t now = nowUs();
    const std::int64_t end = m_pauseMarkUs != 0 ? m_pauseMarkUs : now;
    const std::int64_t elapsed = end - m_pausedUs - m_startUs;
    m_startUs = now;
    m_pauseMarkUs = 0;
    m_pausedUs = 0;
    return elapsed;
}

void Stopwatch::pause()
{
    // A second pause in a row keeps the first mark.
    if (m_startUs != 0 && m_pauseMarkUs == 0)
        m_pauseMarkUs = nowUs();
}

void Stopwatch::resume()
{
    if (m_startUs == 0) {
        start();
        return;
    }
    if (m_pauseMarkUs != 0) {
        // Start 1000, pause 3000, resume 7000: 4000 is added, so elapsedUs() at 8000 gives 3000.
        m_pausedUs += nowUs() - m_pauseMarkUs;
        m_pauseMarkUs = 0;
    }
}

void Stopwatch::reset()
{
    m_startUs = 0;
    m_pauseMarkUs = 0;
    m_pausedUs = 0;
}
