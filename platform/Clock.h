#pragma once

#include <cstdint>

// Stands in for the Windows high-resolution performance counter, waitable
// timers and the multimedia timer resolution. Time is CLOCK_MONOTONIC; the
// timer-resolution calls have nothing to do here and are no-ops.
namespace PlatformClock {

// Monotonic time since an arbitrary fixed point.
std::int64_t nowNs();
std::int64_t nowUs();

// Sleeps until the monotonic time reaches deadlineNs (returns at once when it
// has passed). Restarts after signal interruptions.
void sleepUntilNs(std::int64_t deadlineNs);
void sleepForUs(std::int64_t durationUs);

// Windows raises the system timer resolution around timed waits; Linux timers
// are already fine-grained.
void beginTimerResolution();
void endTimerResolution();

} // namespace PlatformClock
