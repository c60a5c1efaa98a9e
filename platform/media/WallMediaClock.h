#pragma once

#include "platform/media/MediaClock.h"

#include <QMutex>
#include <QWaitCondition>

// The clock a player uses when it is given no master clock: media time runs
// with the monotonic clock at the player's speed from the last start or jump.
// waitFor sleeps until the time has come, at most one second, and wakes at
// once for a pause, a jump or stopSync.
class WallMediaClock final : public MediaClock
{
public:
    void setOffset(double seconds) override;
    double speed() const override;
    void setSpeed(double speed) override;
    void setFrameRate(double) override {}
    bool syncStopped() const override;
    bool syncInterrupted() const override;
    double value(bool extrapolate = true) const override;
    void setExternalTime(double seconds) override;
    int waitFor(double pts) override;
    void start() override;
    void stop() override;
    void pause(bool paused) override;
    void jumpTo(double seconds) override;
    void stopSync() override;
    void startSync() override;
    void doTick() override {}

private:
    double valueLocked() const;
    void rebaseLocked(double seconds);

    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    // Guarded by m_mutex.
    bool m_running = false;
    bool m_release = false;
    double m_speed = 1.0;
    double m_offset = 0.0;
    double m_base = 0.0;
    qint64 m_baseStampUs = 0;
};
