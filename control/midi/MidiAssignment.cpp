/*
 * Describes how one MIDI message is matched to an address and turned into its argument. hashOf
 * packs the channel, number and kind of a message into one integer, and messageHash does the same
 * from the stored fields, so that equal keys mean a match. convert then applies the flags and the
 * min..max range to the message's data.
 */
#include "control/midi/MidiAssignment.h"

#include "control/midi/MIDIMessage.h"

MidiAssignment::MidiAssignment(const QString &address, uchar channel, uchar controllerNumber, uchar note,
                               bool pitchBend, bool programChange, int reservedA)
    : address(address)
    , channel(channel)
    , controllerNumber(controllerNumber)
    , note(note)
    , pitchBend(pitchBend)
    , programChange(programChange)
    , reservedA(reservedA)
{
    buildCaption();
}

// The three numbers fill the low 24 bits and the kind bits lie above them, so the additions never
// carry. Controller 7 on channel 0 gives (7 << 8) | 255 = 0x7FF.
uint MidiAssignment::hashOf(uchar channel, uchar controllerNumber, uchar note, bool pitchBend, bool programChange,
                            bool polyPressure)
{
    uint hash = (uint(channel) << 16) | (uint(controllerNumber) << 8) | uint(note);
    if (pitchBend)
        hash += PitchBendBit;
    if (programChange)
        hash += ProgramChangeBit;
    if (polyPressure)
        hash += PolyPressureBit;
    return hash;
}

// Press and release of a note give the same key, so both reach the same assignment.
uint MidiAssignment::hashOf(const MIDIMessage &m)
{
    const bool noteMessage = m.isNoteOn() || m.isNoteOff() || m.isPolyPressure();
    return hashOf(uchar(m.channel()), m.isControlChange() ? m.data1 : None, noteMessage ? m.data1 : None,
                  m.isPitchBend(), m.isProgramChange(), m.isPolyPressure());
}

uint MidiAssignment::messageHash() const
{
    return hashOf(channel, controllerNumber, note, pitchBend, programChange, polyPressure);
}

void MidiAssignment::buildCaption()
{
    caption = QStringLiteral("Ch:%1").arg(int(channel) + 1);
    if (note != None)
        caption += QStringLiteral(" N:%1").arg(int(note));
    else if (controllerNumber != None)
        caption += QStringLiteral(" CC:%1").arg(int(controllerNumber));
    else if (pitchBend)
        caption += QStringLiteral(" PB");
    else if (programChange)
        caption += QStringLiteral(" PG");
}

QVariant MidiAssignment::convert(const MIDIMessage &m, bool *hasValue) const
{
    *hasValue = true;
    const bool fixed = flags & FixedValue;
    const bool raw = flags & Raw;
    const bool invert = flags & Invert;
    const bool toggle = flags & Toggle;
    const double range = max - min;

    if (m.isNoteOn()) {
        if (toggle)
            return -1;
        if (fixed)
            return value;
        if (!invert)
            return raw ? 1.0 : max;
        return raw ? 0.0 : min;
    }
    if (m.isNoteOff()) {
        if (toggle) {
            *hasValue = false;
            return QVariant();
        }
        if (fixed)
            return value;
        if (!invert)
            return raw ? 0.0 : min;
        return raw ? 1.0 : max;
    }
    if (m.isControlChange()) {
        const int d = m.data2;
        if (fixed)
            return value;
        if (!raw && !(flags & Discrete)) {
            const double w = d * range / 127.0;
            return invert ? max - w : min + w;
        }
        // Toggle matters for a control change only with Raw or Discrete set, because the scaled
        // branch above has already returned.
        if (toggle)
            return -1;
        return invert ? 127 - d : d;
    }
    if (m.isPitchBend()) {
        const int b = m.pitchBendValue();
        if (fixed)
            return value;
        if (!raw) {
            // Dividing by 16384 puts the centre exactly halfway; the highest position, 16383/16384
            // of the range, stays just short of the end.
            const double w = (b + 8192.0) * (1.0 / 16384.0) * range;
            return invert ? max - w : min + w;
        }
        return double(b) * range * (invert ? -1.0 / 8192.0 : 1.0 / 8192.0);
    }
    if (m.isProgramChange()) {
        const int p = m.data1;
        if (fixed)
            return value;
        if (!raw)
            return p * 0.0625;
        return invert ? 16 - p : p;
    }
    // Key and channel pressure end here with hasValue still true and an invalid variant as the
    // argument.
    return QVariant();
}
