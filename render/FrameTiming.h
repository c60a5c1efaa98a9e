#pragma once

#include <QtGlobal>

// How the output screen's refresh rate sets the loop's frame timing.
struct FrameTiming
{
    double refreshRateHz = 60.0; // the rate used (a rate of 0 or less counts as 60)
    double periodMs = 0;         // 1000 / rate
    int roundedPeriodMs = 0;     // the period rounded to whole ms, halves up
    int waitThresholdMs = 0;     // rounded period - 1, at least 1

    // A screen that reports no usable rate (0, negative, not a number) is
    // timed as a 60 Hz screen rather than dividing by zero.
    static FrameTiming forRate(double refreshRateHz);
};

// Sleeps for a duration in 100 ns units. A duration of 0 or less returns at
// once. Returns true (the monotonic clock cannot fail to sleep).
bool sleepOnWaitableTimer(qint64 duration100ns);
