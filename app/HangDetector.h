#pragma once

#include <cstdint>

// Decides, one poll at a time, whether the heartbeat has stood still for too
// long. A heartbeat of 0 (not started) or a changed value resets the count; the
// poll after `threshold` unchanged polls reports a hang.
class HangDetector
{
public:
    static constexpr int defaultThreshold = 12;

    explicit HangDetector(int threshold = defaultThreshold)
        : m_threshold(threshold)
    {
    }

    // True when this poll finds the application hung.
    bool poll(std::uint64_t heartbeat)
    {
        if (heartbeat == 0 || heartbeat != m_last) {
            m_last = heartbeat;
            m_unchanged = 0;
            return false;
        }
        return ++m_unchanged > m_threshold;
    }
    // After a report the count starts again.
    void restart() { m_unchanged = 0; }
    int unchangedPolls() const { return m_unchanged; }

private:
    int m_threshold;
    std::uint64_t m_last = 0;
    int m_unchanged = 0;
};
