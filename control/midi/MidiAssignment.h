#pragma once

#include <QString>
#include <QVariant>

class MIDIMessage;

// One learned binding of a MIDI message to a control address, and how the
// message becomes the address's argument. Records are keyed by their message
// hash: a message drives one address at a time.
class MidiAssignment
{
public:
    enum Flag {
        Discrete = 0x02,   // control changes give raw integers
        Toggle = 0x04,     // a press sends -1, a release nothing
        Raw = 0x10,        // 0 and 1 or the MIDI numbers instead of min..max
        Invert = 0x20,     // the range runs from max down to min
        FixedValue = 0x40, // value is sent as it is
    };

    // 255 in controllerNumber or note: the message has none.
    static constexpr uchar None = 255;
    static constexpr uint ProgramChangeBit = 0x1000000;
    static constexpr uint PitchBendBit = 0x2000000;
    // Key pressure carries its note, like a note does; this bit keeps the
    // two apart (and apart from channel pressure).
    static constexpr uint PolyPressureBit = 0x4000000;

    MidiAssignment() = default;
    MidiAssignment(const QString &address, uchar channel, uchar controllerNumber, uchar note, bool pitchBend,
                   bool programChange, int reservedA);

    // The key of a message: (channel << 16) | (controller << 8) | note, plus
    // the bits of the kinds that have neither.
    static uint hashOf(uchar channel, uchar controllerNumber, uchar note, bool pitchBend, bool programChange,
                       bool polyPressure = false);
    // The key an incoming channel message looks up.
    static uint hashOf(const MIDIMessage &message);
    uint messageHash() const;

    // Rebuilds caption from the message fields.
    void buildCaption();

    // The argument a message gives this assignment; hasValue is false when
    // the message must execute nothing (a release on a toggle).
    QVariant convert(const MIDIMessage &message, bool *hasValue) const;

    QString address;
    uchar channel = 0;
    uchar controllerNumber = None;
    uchar note = None;
    bool pitchBend = false;
    bool programChange = false;
    // Stored in the record's second word, which records of other messages
    // keep at 0.
    bool polyPressure = false;
    QString caption;
    int flags = 0;
    double min = 0.0;
    double max = 1.0;
    QVariant value;
    int reservedA = 0;
    int reservedB = 0;
};
