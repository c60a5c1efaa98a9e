#pragma once

#include "app/Stopwatch.h"

#include <QMutex>
#include <QString>
#include <QVector>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

// A named timing record: count, total, maximum and minimum of measured
// durations in microseconds, and the rate of stops per second. Extended
// counters also keep frame samples and the deviation from an expected period.
//
// Threads: start, stop and addFrameSample are called by the one thread that
// measures (render loop, canvas, QML thread, deck, clock). The GUI thread reads
// the statistics and may reset them or clear the rate at any time; those fields
// are atomic, and clearing the rate is applied by the measuring thread at its
// next stop so that the interval window is only ever touched by its owner.
class PerformanceCounter
{
public:
    enum class Kind { Simple, Extended };

    struct FrameSample
    {
        std::int64_t timeUs = 0;
        double elapsedMs = 0.0;
        double deltaMs = 0.0; // change of elapsed since the previous sample
        bool flag = false;
    };

    static constexpr int maxIntervals = 120;
    static constexpr int maxDeviations = 60;
    static constexpr int maxSamples = 1000;
    static constexpr std::uint32_t initialMinUs = 2147483647u;

    PerformanceCounter(const QString &name, bool measuresRate, bool verbose = false,
                       Kind kind = Kind::Simple);
    PerformanceCounter(const PerformanceCounter &) = delete;
    PerformanceCounter &operator=(const PerformanceCounter &) = delete;

    QString name() const { return m_name; }
    bool isExtended() const { return m_kind == Kind::Extended; }
    bool measuresRate() const { return m_measuresRate; }

    // Measuring thread.
    void start();
    // Duration since start() (or since the previous stop when not started
    // again) in µs; nowUs receives the current time when given.
    std::int64_t stop(std::int64_t *nowUs = nullptr);
    // Extended counters only: stop, record a sample and its deviation from
    // expectedPeriodMs.
    void addFrameSample(double expectedPeriodMs);

    // Any thread.
    void clearRate();
    void resetStatistics();
    std::int64_t timeSinceLastStopUs() const;

    std::uint32_t count() const { return m_count.load(std::memory_order_relaxed); }
    std::uint32_t maxUs() const { return m_maxUs.load(std::memory_order_relaxed); }
    std::uint32_t minUs() const { return m_minUs.load(std::memory_order_relaxed); }
    std::uint64_t totalUs() const { return m_totalUs.load(std::memory_order_relaxed); }
    double rate() const { return m_rate.load(std::memory_order_relaxed); }
    // total / count / 1000 in ms; not a number while count is 0.
    double averageMs() const;

    // Extended counters.
    void setEnabled(bool enabled) { m_enabled.store(enabled); }
    bool isEnabled() const { return m_enabled.load(); }
    double expectedPeriodMs() const;
    std::vector<FrameSample> samples() const;
    double positiveDeviationSum() const;
    double negativeDeviationSum() const;
    int positiveDeviationCount() const;
    int negativeDeviationCount() const;

private:
    struct Deviations
    {
        std::deque<double> values;
        double sum = 0.0;
        void add(double v);
    };

    void addInterval(std::int64_t intervalUs);
    void applyPendingRateClear();

    const QString m_name;
    const Kind m_kind;
    const bool m_measuresRate;
    const bool m_verbose;

    // Measuring thread only.
    Stopwatch m_rateWatch;
    Stopwatch m_lapWatch;
    std::array<std::int64_t, maxIntervals> m_intervals{};
    int m_intervalHead = 0; // index of the oldest interval
    int m_intervalCount = 0;
    std::int64_t m_intervalSum = 0;

    // Read by the GUI thread without a lock.
    std::atomic<std::uint32_t> m_count{0};
    std::atomic<std::uint32_t> m_maxUs{0};
    std::atomic<std::uint32_t> m_minUs{initialMinUs};
    std::atomic<std::uint64_t> m_totalUs{0};
    std::atomic<double> m_rate{0.0};
    std::atomic<std::int64_t> m_lastStopUs{0};
    std::atomic<bool> m_clearRateRequested{false};

    // Extended part.
    std::atomic<bool> m_enabled{true};
    mutable QMutex m_sampleMutex; // guards everything below
    std::int64_t m_lastElapsedUs = 0;
    double m_expectedPeriodMs = 0.0;
    std::deque<FrameSample> m_samples;
    Deviations m_positive;
    Deviations m_negative;
};
