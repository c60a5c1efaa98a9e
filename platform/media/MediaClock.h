#pragma once

// The master clock a MediaPlayer takes its time from. The player asks it for
// the current media time, waits on it before presenting a frame, and tells it
// about starts, stops, pauses, speed changes and seeks. The playback clocks of
// the render layer implement it; the player has a plain wall clock of its own
// for when no master clock is given.
class MediaClock
{
public:
    // Results of waitFor.
    enum WaitResult {
        Present = 0,  // the frame's time has come: show it
        TimedOut = 1, // waited the longest allowed time without reaching it
        Late = 2,     // drop the frame (far behind, or a jump is in progress)
    };

    virtual ~MediaClock() = default;

    virtual void setOffset(double seconds) = 0;
    virtual double speed() const = 0;
    virtual void setSpeed(double speed) = 0;
    virtual void setFrameRate(double framesPerSecond) = 0;
    virtual bool syncStopped() const = 0;
    virtual bool syncInterrupted() const = 0;
    // Media time in seconds; extrapolated from the last update while running.
    virtual double value(bool extrapolate = true) const = 0;
    // Follow an outside time (playback sync) from now on.
    virtual void setExternalTime(double seconds) = 0;
    // Blocks the presenting thread until the clock reaches pts (seconds).
    virtual int waitFor(double pts) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void pause(bool paused) = 0;
    // A seek: the clock continues from seconds after its next tick.
    virtual void jumpTo(double seconds) = 0;
    // Releases a waiter at once; startSync cancels a release not yet taken.
    virtual void stopSync() = 0;
    virtual void startSync() = 0;
    virtual void doTick() = 0;
};
