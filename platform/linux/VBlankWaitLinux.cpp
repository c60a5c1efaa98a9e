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
    // A driver that holds each swap until the blank makes consecutive swaps
    // about one period apart; three quarters of a period leaves room for jitter.
    m_lastSwapPaced = m_lastSwapNs != 0 && now - m_lastSwapNs >= period * 3 / 4;
    if (!m_lastSwapPaced)
        waitForVBlank();
    m_lastSwapNs = PlatformClock::nowNs();
}
