#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One MIDI message: a status byte and up to two data bytes. A value class,
// copied across threads (registered as "MIDIMessage" for queued signals).
class MIDIMessage
{
public:
    // Room toText needs: a 45-character line and its terminating zero.
    static constexpr int TextBufferSize = 46;
    static constexpr int TextWidth = 45;

    MIDIMessage() = default;
    MIDIMessage(uchar status, uchar data1 = 0, uchar data2 = 0)
        : status(status)
        , data1(data1)
        , data2(data2)
    {
    }

    uchar status = 0;
    uchar data1 = 0;
    uchar data2 = 0;

    int kind() const { return status >> 4; }
    int channel() const { return status & 0x0F; }

    bool isNoteOn() const { return kind() == 0x9 && data2 != 0; }
    bool isNoteOff() const { return kind() == 0x8 || (kind() == 0x9 && data2 == 0); }
    bool isPolyPressure() const { return kind() == 0xA; }
    bool isControlChange() const { return kind() == 0xB; }
    bool isProgramChange() const { return kind() == 0xC; }
    bool isChannelPressure() const { return kind() == 0xD; }
    bool isPitchBend() const { return kind() == 0xE; }
    bool isSystem() const { return status >= 0xF0; }
    bool isSysex() const { return status == 0xF0; }
    bool isQuarterFrame() const { return status == 0xF1; }
    bool isClock() const { return status == 0xF8; }
    bool isSequencerSpecific() const { return status == 0xFF && data1 == 0x7F; }
    bool isTimeSignature() const { return status == 0xFF && data1 == 0x58; }

    // -8192 .. 8191, 0 at the centre.
    qint16 pitchBendValue() const { return qint16(((int(data2) << 7) | int(data1)) - 8192); }

    // The log line, padded with spaces to 45 characters, into buffer (at
    // least TextBufferSize bytes); returns buffer.
    char *toText(char *buffer) const;
    QString text() const;

    // Bytes of a system message, status byte included (0 for the variable
    // system exclusive and for undefined statuses).
    static int systemLength(uchar status);
};

Q_DECLARE_METATYPE(MIDIMessage)
