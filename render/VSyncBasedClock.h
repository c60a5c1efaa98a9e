#pragma once

#include "render/ClockAbstractBase.h"

#include <functional>

// The playback clock of the movie players. It has no thread of its own: the
// base clock generator calls doTick at the base rate (150 Hz once the output
// loop's controller has registered it) while the clock runs. Its value is the
// play time (or the outside time while following one).
class VSyncBasedClock : public ClockAbstractBase
{
    Q_OBJECT
public:
    explicit VSyncBasedClock(PlaybackTimeSource *time = nullptr, QObject *parent = nullptr);
    ~VSyncBasedClock() override;

    double frameRate() const;
    double framePeriod() const;
    double baseRate() const;
    void setBaseRate(double rateHz);

    // Called first thing in the destructor, while the clock is still whole,
    // so that whoever ticks the clock can take it out of its list under its
    // own lock.
    void setBeforeDestroy(std::function<void(VSyncBasedClock *)> hook);

    void setFrameRate(double framesPerSecond) override;
    void start() override;
    void stop() override;
    void pause(bool paused) override;
    void doTick() override;

protected:
    double waitValueLocked() const override;
    unsigned long waitSliceMs() const override { return 200; }
    double jumpLeadSeconds() const override { return m_framePeriod; }

private:
    // Guarded by m_updateLock.
    double m_frameRate = 0.0;
    double m_framePeriod = 1.0 / 30.0;
    double m_baseRate = 0.0;
    std::function<void(VSyncBasedClock *)> m_beforeDestroy;
};
