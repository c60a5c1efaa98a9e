#pragma once

#include "render/ClockAbstractBase.h"

#include <memory>


// The playback clock of the audio source: its own "Clock" thread ticks at the
// clock's frame rate (25 per second at first). Each tick moves the value on by
// one tick period and corrects the next sleep by a quarter of the measured
// error against the play time (or the outside time while following one).
class TimeBasedClock : public ClockAbstractBase
{
    Q_OBJECT
public:
    explicit TimeBasedClock(int externalSync, PlaybackTimeSource *time = nullptr,
                            QObject *parent = nullptr);
    ~TimeBasedClock() override;

    double frameRate() const;
    // The corrected length of the next sleep in ms at the current speed.
    double tickLengthMs() const;
    int correctionCount() const;

    void setSpeed(double speed) override;
    void setFrameRate(double framesPerSecond) override;

public slots:
    void start() override;
    void stop() override;
    void pause(bool paused) override;
    void jumpTo(double seconds) override;
    void stopSync() override;
    void startSync() override;
    void doTick() override;
    void initClock();

protected:
    double waitValueLocked() const override;
    unsigned long waitSliceMs() const override { return 10; }
    double jumpLeadSeconds() const override;

private:
    void runClock();

    // Guarded by m_updateLock.
    double m_frameRate = 0.0;
    double m_tickLengthMs = 40.0;
    // Clock thread only (and the callers of doTick in tests).
    int m_correctionCount = 0;

    QWaitCondition m_runCondition; // with m_pauseMutex, the run mutex
    class ClockThread;
    std::unique_ptr<ClockThread> m_thread;
    std::atomic<bool> m_threadRunning{false};
};
