/*
 * Formats a MIDI message as a fixed-width log line and gives the byte count of system messages.
 * toText picks a name by the high half of the status byte, or by the low half for system messages,
 * and adds the data bytes that kind carries. All output goes through Line, which tracks the length
 * and keeps it inside the caller's buffer.
 */
#include "control/midi/MIDIMessage.h"

#include <cstdio>
#include <cstring>

namespace {

// Indexed by status >> 4. A status byte has its top bit set, so the first eight entries mark a
// value that is none. Names are 12 characters wide to keep the columns aligned.
const char *const KindNames[16] = {
    "ERROR 00    ", "ERROR 10    ", "ERROR 20    ", "ERROR 30    ", "ERROR 40    ", "ERROR 50    ",
    "ERROR 60    ", "ERROR 70    ", "NOTE OFF    ", "NOTE ON     ", "POLY PRES.  ", "CTRL CHANGE ",
    "PG CHANGE   ", "CHAN PRES.  ", "BENDER      ", "SYSTEM      ",
};

const char *const SystemNames[16] = {
    "SYSEX       ", "MTC         ", "SONG POS    ", "SONG SELECT ", "ERR - F4    ", "ERR - F5    ",
    "TUNE REQ.   ", "SYSEX END   ", "CLOCK       ", "MEASURE END ", "START       ", "CONTINUE    ",
    "STOP        ", "ERR - FD    ", "SENSE       ", "META-EVENT  ",
};

const int SystemLengths[16] = {0, 2, 3, 2, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 3};

// Appends to the line at pos, never past the buffer.
class Line
{
public:
    explicit Line(char *buffer)
        : m_buffer(buffer)
    {
        m_buffer[0] = '\0';
    }

    // snprintf returns the length the whole text would need, so the advance is capped at what was
    // stored. At length 40 the room is 6: a 10-character text stores 5 and the length becomes 45,
    // after which further calls add nothing.
    template <class... Args>
    void add(const char *format, Args... args)
    {
        const int room = MIDIMessage::TextBufferSize - m_length;
        if (room <= 1)
            return;
        const int written = std::snprintf(m_buffer + m_length, size_t(room), format, args...);
        if (written > 0)
            m_length += qMin(written, room - 1);
    }

    void pad()
    {
        while (m_length < MIDIMessage::TextWidth)
            m_buffer[m_length++] = ' ';
        m_buffer[m_length] = '\0';
    }

private:
    char *m_buffer;
    int m_length = 0;
};

} // namespace

int MIDIMessage::systemLength(uchar status)
{
    return status >= 0xF0 ? SystemLengths[status & 0x0F] : 0;
}

char *MIDIMessage::toText(char *buffer) const
{
    Line line(buffer);
    const int realKind = kind();
    if (realKind == 0xB && data1 >= 122) {
        // The channel-mode controllers.
        line.add("Ch %2d  All Notes Off  (ctrl=%3d)", channel() + 1, int(data1));
        line.pad();
        return buffer;
    }
    // A note-on with velocity 0 is a release and is named so, while the switch below still goes by
    // the real kind and leaves the velocity out.
    const int shownKind = (realKind == 0x9 && data2 == 0) ? 0x8 : realKind;
    if (shownKind != 0xF)
        line.add("Ch %2d  ", channel() + 1);
    line.add("%s", KindNames[shownKind]);
    switch (realKind) {
    case 0x8:
        line.add("Note %3d  Vel  %3d  ", int(data1), int(data2));
        break;
    case 0x9:
        if (data2 == 0)
            line.add("Note %3d", int(data1));
        else
            line.add("Note %3d  Vel  %3d  ", int(data1), int(data2));
        break;
    case 0xA:
        line.add("Note %3d  Pres %3d  ", int(data1), int(data2));
        break;
    case 0xB:
        line.add("Ctrl %3d  Val  %3d  ", int(data1), int(data2));
        break;
    case 0xC:
        line.add("PG   %3d  ", int(data1));
        break;
    case 0xD:
        line.add("Pres %3d  ", int(data1));
        break;
    case 0xE:
        line.add("Val %5d", int(pitchBendValue()));
        break;
    case 0xF: {
        line.add("%s", SystemNames[status & 0x0F]);
        // The length counts the status byte: 0xF2 has 3, so both data bytes are shown, as in
        // "10,20".
        const int length = systemLength(status);
        if (length > 1)
            line.add("%02x", int(data1));
        if (length > 2)
            line.add(",%02x", int(data2));
        break;
    }
    default:
        break;
    }
    line.pad();
    return buffer;
}

QString MIDIMessage::text() const
{
    char buffer[TextBufferSize];
    return QString::fromLatin1(toText(buffer));
}
