#pragma once

#include "platform/media/MediaClock.h"
#include "render/PlaybackStopwatch.h"

#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QWaitCondition>

#include <atomic>

class PlaybackTimeSource;

// What the time-based and the vsync-based playback clocks share: the value
// (offset + base), the jump and release flags that waitFor follows, the
// stopwatches and the locks. The subclasses decide how the clock ticks.
//
// Threads: value, waitFor, jumpTo and the sync calls come from the player's
// threads and the GUI thread; doTick from the ticking thread. m_updateLock
// guards the doubles, the tick counter and the stopwatches; the flags and the
// state are atomics because waitFor reads and clears them under the read lock.
class ClockAbstractBase : public QObject, public MediaClock
{
    Q_OBJECT
public:
    enum State { Running = 0, Paused = 1, Stopped = 2 };

    explicit ClockAbstractBase(PlaybackTimeSource *time, QObject *parent = nullptr);

    int state() const { return m_state.load(); }
    bool isRunning() const { return m_state.load() == Running; }
    int externalSync() const { return m_externalSync.load(); }
    qint64 ticks() const;
    double tickPeriod() const;
    double jumpTarget() const;

    // Shared operations of the clock interface.
    void setOffset(double seconds) override;
    double speed() const override;
    void setSpeed(double speed) override;
    bool syncStopped() const override;
    bool syncInterrupted() const override;
    double value(bool extrapolate = true) const override;
    void setExternalTime(double seconds) override;
    int waitFor(double pts) override;
    void jumpTo(double seconds) override;
    void stopSync() override;
    void startSync() override;

signals:
    void updated(double c);
    void paused();
    void resumed();
    void started();
    void stoped();

protected:
    // The clock's value as waitFor sees it; called under the read lock.
    virtual double waitValueLocked() const = 0;
    // How long waitFor sleeps on the wait condition between checks.
    virtual unsigned long waitSliceMs() const = 0;
    // How far behind the target jumpTo leaves the value until the next tick.
    virtual double jumpLeadSeconds() const = 0;

    // Sets the base to v (the value becomes offset + v), wakes waiters and
    // emits updated outside the lock.
    void updateTo(double v);
    // Serves a pending jump: re-initialises the clock at the jump target.
    // Returns false when no jump was pending.
    bool reinitAtJumpTarget();
    // Marks the clock running/paused with the stopwatches; returns false when
    // the clock already was in that state. Caller holds m_pauseMutex.
    bool applyPauseLocked(bool pause);
    void dropStaleExternalSync(bool warn);
    // ticks = floor(value / tick period), under the write lock.
    void recountTicksLocked();

    PlaybackTimeSource *m_time;

    std::atomic<int> m_state{Stopped};
    std::atomic<int> m_externalSync{0};
    std::atomic<bool> m_releaseWaiter{false};
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_reinitPending{false};

    // Guarded by m_updateLock.
    double m_speed = 1.0;
    double m_base = 0.0;
    double m_offset = 0.0;
    double m_externalTime = 0.0;
    double m_jumpTarget = 0.0;
    double m_tickPeriod = 0.04;
    qint64 m_ticks = 0;
    PlaybackStopwatch m_playWatch;
    PlaybackStopwatch m_updateWatch;
    PlaybackStopwatch m_externalWatch;

    mutable QReadWriteLock m_updateLock;
    QWaitCondition m_waitCondition;
    // Serialises pause; the time-based clock also holds it around each tick.
    QMutex m_pauseMutex;
};
