/*
 * Derives frame timing from a refresh rate and sleeps on the monotonic clock.
 */
#include "render/FrameTiming.h"

#include "platform/Clock.h"

#include <cmath>

FrameTiming FrameTiming::forRate(double refreshRateHz)
{
    FrameTiming t;
    t.refreshRateHz = (std::isfinite(refreshRateHz) && refreshRateHz > 0) ? refreshRateHz : 60.0;
    t.periodMs = 1000.0 / t.refreshRateHz;
    // At 59.94 Hz the period of 16.68 ms becomes 17 and the threshold 16.
    t.roundedPeriodMs = int(std::floor(t.periodMs + 0.5));
    t.waitThresholdMs = qMax(1, t.roundedPeriodMs - 1);
    return t;
}

bool sleepOnWaitableTimer(qint64 duration100ns)
{
    if (duration100ns <= 0)
        return true;
    // One unit is 100 ns, so 10000 units sleep 1 ms.
    PlatformClock::sleepUntilNs(PlatformClock::nowNs() + duration100ns * 100);
    return true;
}
