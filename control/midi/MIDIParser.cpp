#include "control/midi/MIDIParser.h"

bool MIDIParser::parse(uchar byte, MIDIMessage *out)
{
    if (byte < 0x80) {
        switch (state) {
        case OneByte:
            pending.data1 = byte;
            break;
        case FirstOfTwo:
            pending.data1 = byte;
            state = SecondOfTwo;
            return false;
        case SecondOfTwo:
            pending.data2 = byte;
            state = FirstOfTwo;
            break;
        case QuarterFrame:
            pending.data1 = byte;
            state = Idle;
            break;
        default: // idle, or inside a system exclusive block
            return false;
        }
        out->status = pending.status;
        out->data1 = pending.data1;
        out->data2 = pending.data2;
        return true;
    }

    if (byte < 0xF0) {
        pending.status = byte;
        // Program change and channel pressure carry one data byte.
        const int kind = byte >> 4;
        state = (kind == 0xC || kind == 0xD) ? OneByte : FirstOfTwo;
        return false;
    }

    switch (byte) {
    case 0xF0:
        state = InSysex;
        return false;
    case 0xF1:
        pending.status = byte;
        state = QuarterFrame;
        return false;
    case 0xF2: // song position: two data bytes
        pending.status = byte;
        state = FirstOfTwo;
        return false;
    case 0xF3: // song select: one data byte
        pending.status = byte;
        state = OneByte;
        return false;
    case 0xF7:
        if (state != InSysex)
            return false;
        state = Idle;
        out->status = 0xF0;
        return true;
    case 0xF4:
    case 0xF5:
    case 0xFD:
    case 0xFF:
        state = Idle;
        return false;
    default: // 0xF6 and the real-time bytes, which may arrive inside another message
        out->status = byte;
        return true;
    }
}
