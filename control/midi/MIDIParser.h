#pragma once

#include "control/midi/MIDIMessage.h"

// Turns a MIDI byte stream into messages: running status, real-time bytes
// between the data bytes of another message, system exclusive blocks
// (reported as one message without their bytes) and the undefined statuses
// that cancel running status. One parser per input; not shared by threads.
class MIDIParser
{
public:
    enum State {
        Idle = 0,        // no status in force: data bytes are ignored
        OneByte = 1,     // one data byte completes a message; repeats
        FirstOfTwo = 2,  // first of two data bytes
        SecondOfTwo = 3, // second of two data bytes; then back to FirstOfTwo
        QuarterFrame = 4,
        InSysex = 5,
    };

    // Feeds one byte; true when out now holds a complete message. Only the
    // fields the byte completes are written into out.
    bool parse(uchar byte, MIDIMessage *out);

    MIDIMessage pending;
    int state = Idle;
};
