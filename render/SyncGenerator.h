#pragma once

#include <QThread>

#include <atomic>
#include <functional>

class PlaybackTimeSource;

// The base clock ("BsClck"): calls a tick function at a steady 150 Hz,
// independent of the display. The period is held by sleeping and correcting
// the next sleep by a quarter of each period's measured error, so the tick
// function's own run time and the timer's lateness are absorbed and no drift
// builds up.
class SyncGenerator : public QThread
{
    Q_OBJECT
public:
    static constexpr qint64 defaultPeriod100ns = 66667; // 6.6667 ms

    // Starts the thread at once. The wait function is kept for the owner; the
    // generator never calls it. It reads and sleeps on time, the system's
    // monotonic clock when none is given.
    SyncGenerator(std::function<void()> tickFunction, std::function<void()> waitFunction,
                  qint64 period100ns = defaultPeriod100ns, QObject *parent = nullptr,
                  PlaybackTimeSource *time = nullptr);
    ~SyncGenerator() override;

    // Any thread; run() ends after the current period.
    void requestStop() { m_stop.store(true); }
    // Sets the stop flag and waits up to timeoutMs for the thread.
    bool stopAndWait(unsigned long timeoutMs = 100);

    qint64 targetPeriod100ns() const { return m_targetPeriod; }
    // Length of the next sleep, for diagnostics (written by the generator thread).
    qint64 sleepPeriod100ns() const { return m_sleepPeriod.load(); }

    // The next sleep after measuring one period of lapUs microseconds. The
    // error counted per period is bounded by one period and the sleep stays
    // within 0..2 periods: after a stall (a blocked tick, a suspended process)
    // the generator resumes its rate instead of firing a burst of catch-up
    // ticks at time-critical priority.
    static qint64 correctedSleep(qint64 sleep100ns, qint64 lapUs, qint64 target100ns);

protected:
    void run() override;

private:
    const std::function<void()> m_tick;
    const std::function<void()> m_wait;
    const qint64 m_targetPeriod;
    PlaybackTimeSource *const m_time;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sleepPeriod; // generator thread writes
};
