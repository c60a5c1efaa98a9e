#include "platform/VBlankWait.h"

#include "platform/Clock.h"

#include <cmath>

namespace {

std::int64_t periodForRate(double hz)
{
    return std::llround(1e9 / VBlankWait::usableRate(hz));
}

} // namespace

double VBlankWait::usableRate(double hz)
{
    if (!std::isfinite(hz) || hz < 2.0 || hz > 300.0)
        return fallbackRateHz;
    return hz;
}

VBlankWait::VBlankWait()
    : m_periodNs(periodForRate(fallbackRateHz))
{
}

void VBlankWait::setRefreshRate(double hz)
{
    m_periodNs.store(periodForRate(hz));
    m_restartGrid.store(true);
}

double VBlankWait::refreshRate() const
{
    return 1e9 / double(m_periodNs.load());
}

std::int64_t VBlankWait::periodNs() const
{
    return m_periodNs.load();
}

void VBlankWait::waitForVBlank()
{
    const std::int64_t period = m_periodNs.load();
    const std::int64_t now = PlatformClock::nowNs();
    if (m_restartGrid.exchange(false) || m_gridOriginNs == 0)
        m_gridOriginNs = now;
    // The grid keeps its phase however late a caller arrives, like a display's
    // vertical blank; the next line strictly after now is the one to wait for.
    const std::int64_t lines = (now - m_gridOriginNs) / period + 1;
    PlatformClock::sleepUntilNs(m_gridOriginNs + lines * period);
}

void VBlankWait::afterSwap()
{
    const std::int64_t period = m_periodNs.load();
    const std::int64_t now = PlatformClock::nowNs();
    // Measured from when the previous frame was let go, not from its swap: a
    // frame that took most of a period to render and came back from an
    // unpaced swap is not a swap the driver held, and letting it go early
    // would tick the loop off its rate.
    const std::int64_t due = m_lastReleaseNs + period;
    m_lastSwapPaced = m_lastReleaseNs != 0 && now >= due - pacedToleranceNs;
    if (m_lastReleaseNs == 0 || m_lastSwapPaced) {
        m_lastReleaseNs = now;
        return;
    }
    PlatformClock::sleepUntilNs(due);
    // The due time, not the wake-up: a late wake-up must not push the next
    // frames later.
    m_lastReleaseNs = due;
}
