#pragma once

#include <cstdint>

// Measures durations in microseconds on the monotonic clock, with pausing.
// Also the time base of the frame clocks. Not thread-safe: one thread owns it.
class Stopwatch
{
public:
    Stopwatch();
    ~Stopwatch();
    Stopwatch(const Stopwatch &other);
    Stopwatch &operator=(const Stopwatch &other) = default;

    static std::int64_t nowUs();

    // Starts a fresh measurement now.
    void start();
    // Time since start minus paused time, then starts a new measurement.
    // The very first lap of a never-started stopwatch only starts it and gives 0.
    std::int64_t lap();
    // Time since start minus paused time, without restarting.
    std::int64_t elapsedUs() const;
    void pause();
    // Continues after pause(); a never-started stopwatch starts fresh.
    void resume();
    void reset();

    bool isStarted() const { return m_startUs != 0; }
    bool isPaused() const { return m_pauseMarkUs != 0; }
    std::int64_t startUs() const { return m_startUs; }
    std::int64_t pausedUs() const { return m_pausedUs; }

private:
    std::int64_t m_startUs = 0;     // 0 = never started
    std::int64_t m_pauseMarkUs = 0; // 0 = running
    std::int64_t m_pausedUs = 0;
};
