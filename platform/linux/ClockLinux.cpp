/*
 * Reads the monotonic clock and sleeps to absolute deadlines on it; relative sleeps are turned
 * into such deadlines first.
 */
#include "platform/Clock.h"

#include <cerrno>
#include <ctime>

namespace PlatformClock {

std::int64_t nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t nowUs()
{
    return nowNs() / 1000;
}

void sleepUntilNs(std::int64_t deadlineNs)
{
    // Also stops a negative deadline, whose remainder below would give an invalid tv_nsec.
    if (deadlineNs <= nowNs())
        return;
    timespec ts;
    ts.tv_sec = deadlineNs / 1000000000;
    ts.tv_nsec = deadlineNs % 1000000000;
    // The deadline is absolute, so a sleep interrupted by a signal resumes without lengthening the
    // wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void sleepForUs(std::int64_t durationUs)
{
    if (durationUs > 0)
        sleepUntilNs(nowNs() + durationUs * 1000);
}

void beginTimerResolution() {}
void endTimerResolution() {}

} // namespace PlatformClock
