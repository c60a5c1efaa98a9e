/*
 * Measures how long laps take and how often they end. stop() closes a lap and updates atomic
 * totals that other threads can read without a lock; on request it also feeds a sliding window of
 * intervals between stops, from which the rate comes. For the extended kind, addFrameSample()
 * calls stop() itself and records the change from the previous frame under a mutex, which the
 * sample and deviation getters take too.
 */
#include "app/PerformanceCounter.h"

#include <cmath>
#include <cstdio>
#include <limits>

PerformanceCounter::PerformanceCounter(const QString &name, bool measuresRate, bool verbose,
                                       Kind kind)
    : m_name(name)
    , m_kind(kind)
    , m_measuresRate(measuresRate)
    , m_verbose(verbose)
{
    m_rateWatch.start();
    // Until the first stop(), timeSinceLastStopUs() counts from construction.
    m_lastStopUs.store(m_rateWatch.startUs());
}

void PerformanceCounter::start()
{
    m_lapWatch.start();
}

std::int64_t PerformanceCounter::stop(std::int64_t *nowUs)
{
    const std::int64_t elapsed = m_lapWatch.lap();
    // The start of the next lap serves as the time of this stop, so both figures come from one
    // clock value.
    const std::int64_t now = m_lapWatch.startUs();
    if (nowUs)
        *nowUs = now;

    // Clamped to 32 bits for the statistics: a negative time counts as 0 and anything above
    // 4294967295 us, about 71.6 minutes, as that maximum. The caller still gets the unclamped
    // value.
    const std::uint32_t elapsed32 = elapsed < 0 ? 0u
        : elapsed > std::int64_t(std::numeric_limits<std::uint32_t>::max())
            ? std::numeric_limits<std::uint32_t>::max()
            : std::uint32_t(elapsed);
    m_totalUs.fetch_add(std::uint64_t(elapsed32), std::memory_order_relaxed);
    m_count.fetch_add(1, std::memory_order_relaxed);
    // A separate load and store, not one atomic step, so the extremes hold only if one thread at a
    // time calls stop().
    if (elapsed32 > m_maxUs.load(std::memory_order_relaxed))
        m_maxUs.store(elapsed32, std::memory_order_relaxed);
    if (elapsed32 < m_minUs.load(std::memory_order_relaxed))
        m_minUs.store(elapsed32, std::memory_order_relaxed);

    if (m_verbose)
        std::printf("Performance for %s = %lld\n", qPrintable(m_name), static_cast<long long>(elapsed));

    if (m_measuresRate) {
        // A requested clear is applied first, so the interval added next is the first of the new
        // window.
        applyPendingRateClear();
        addInterval(m_rateWatch.lap());
    }
    m_lastStopUs.store(now, std::memory_order_relaxed);
    return elapsed;
}

void PerformanceCounter::addInterval(std::int64_t intervalUs)
{
    // When full, the ring overwrites its oldest interval at the head, taking it out of the running
    // sum first; until then new ones go in behind the last. Intervals of 10000 and 30000 us have a
    // mean of 20000, a rate of 50 per second.
    if (m_intervalCount == maxIntervals) {
        m_intervalSum -= m_intervals[m_intervalHead];
        m_intervals[m_intervalHead] = intervalUs;
        m_intervalHead = (m_intervalHead + 1) % maxIntervals;
    } else {
        m_intervals[(m_intervalHead + m_intervalCount) % maxIntervals] = intervalUs;
        ++m_intervalCount;
    }
    m_intervalSum += intervalUs;
    const double mean = double(m_intervalSum) / double(m_intervalCount);
    m_rate.store(mean > 0.0 ? 1000000.0 / mean : 0.0, std::memory_order_relaxed);
}

void PerformanceCounter::applyPendingRateClear()
{
    if (!m_clearRateRequested.exchange(false))
        return;
    m_intervalHead = 0;
    m_intervalCount = 0;
    m_intervalSum = 0;
}

void PerformanceCounter::clearRate()
{
    // The ring has no lock, so this just leaves a request for the next stop() and shows a rate of
    // 0 meanwhile.
    m_clearRateRequested.store(true);
    m_rate.store(0.0, std::memory_order_relaxed);
}

void PerformanceCounter::resetStatistics()
{
    m_count.store(0, std::memory_order_relaxed);
    m_maxUs.store(0, std::memory_order_relaxed);
    m_totalUs.store(0, std::memory_order_relaxed);
    // Back to the initial value rather than 0, since stop() stores only smaller times.
    m_minUs.store(initialMinUs, std::memory_order_relaxed);
}

std::int64_t PerformanceCounter::timeSinceLastStopUs() const
{
    return Stopwatch::nowUs() - m_lastStopUs.load(std::memory_order_relaxed);
}

double PerformanceCounter::averageMs() const
{
    // Read once, so a reset in between cannot turn the checked divisor into zero.
    const std::uint32_t n = count();
    if (n == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return double(totalUs()) / double(n) / 1000.0;
}

void PerformanceCounter::Deviations::add(double v)
{
    if (int(values.size()) >= maxDeviations) {
        sum -= values.front();
        values.pop_front();
    }
    values.push_back(v);
    sum += v;
}

void PerformanceCounter::addFrameSample(double expectedPeriodMs)
{
    if (m_kind != Kind::Extended || !m_enabled.load())
        return;
    std::int64_t now = 0;
    // Runs before the mutex is taken, so readers copying samples do not delay the end of the lap.
    const std::int64_t a = stop(&now);

    QMutexLocker lock(&m_sampleMutex);
    m_expectedPeriodMs = expectedPeriodMs;
    const std::int64_t b = m_lastElapsedUs;
    m_lastElapsedUs = a;
    const double deltaMs = double(a - b) / 1000.0;
    m_samples.push_back(FrameSample{now, double(a) / 1000.0, deltaMs, false});
    if (int(m_samples.size()) > maxSamples)
        m_samples.pop_front();
    // The sample is already stored by now; just the percentage is skipped, which also avoids
    // dividing by zero.
    if (expectedPeriodMs <= 0.0)
        return; // no meaningful percentage
    // With 16000 us before, 18000 us now and 20 ms expected, the change is 2 ms or 10 percent.
    // Negative changes are stored by magnitude in their own list.
    const double c = deltaMs * 100.0 / expectedPeriodMs;
    if (c >= 0.0)
        m_positive.add(c);
    else
        m_negative.add(-c);
}

double PerformanceCounter::expectedPeriodMs() const
{
    QMutexLocker lock(&m_sampleMutex);
    return m_expectedPeriodMs;
}

std::vector<PerformanceCounter::FrameSample> PerformanceCounter::samples() const
{
    QMutexLocker lock(&m_sampleMutex);
    return std::vector<FrameSample>(m_samples.begin(), m_samples.end());
}

double PerformanceCounter::positiveDeviationSum() const
{
    QMutexLocker lock(&m_sampleMutex);
    // Sum and count come from separate calls, so a frame added in between can make them differ by
    // one sample.
    return m_positive.sum;
}

double PerformanceCounter::negativeDeviationSum() const
{
    QMutexLocker lock(&m_sampleMutex);
    return m_negative.sum;
}

int PerformanceCounter::positiveDeviationCount() const
{
    QMutexLocker lock(&m_sampleMutex);
    return int(m_positive.values.size());
}

int PerformanceCounter::negativeDeviationCount() const
{
    QMutexLocker lock(&m_sampleMutex);
    return int(m_negative.values.size());
}
