#pragma once

#include <QtGlobal>

// Where the playback clocks read the time and how they sleep. The program uses
// the monotonic system clock; tests hand in a clock they advance themselves.
class PlaybackTimeSource
{
public:
    virtual ~PlaybackTimeSource() = default;

    virtual qint64 nowUs() const = 0;
    virtual void sleepForUs(qint64 durationUs) = 0;

    // The monotonic system clock, shared by every clock that is given none.
    static PlaybackTimeSource *system();
};
