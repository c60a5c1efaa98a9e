#pragma once

#include <QtGlobal>

// Positions inside a play range [startMs, stopMs) of a movie or sound. An
// empty range (stop at or before start) is allowed: every position is the
// start then, instead of a division by its zero length.
namespace PlayRange {

// The "random position" of the resume rule: start + (r1 * r2 * r3) mod
// (stop - start). The product of three random values overflows 64 bits, so
// it is taken modulo 2^64 (unsigned, well defined) and is never negative: the
// result always lies inside the range.
inline qint64 randomPosition(qint64 startMs, qint64 stopMs, quint32 r1, quint32 r2, quint32 r3)
{
    if (stopMs <= startMs)
        return startMs;
    const quint64 length = quint64(stopMs - startMs);
    const quint64 product = quint64(r1) * quint64(r2) * quint64(r3);
    return startMs + qint64(product % length);
}

// The position at percent of the range (0..100), truncated to ms.
inline qint64 percentPosition(qint64 startMs, qint64 stopMs, float percent)
{
    if (stopMs <= startMs)
        return startMs;
    const float scaled = float(stopMs - startMs) * percent;
    return qint64(double(startMs) + double(scaled) / 100.0);
}

} // namespace PlayRange
