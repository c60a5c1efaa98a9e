/*
 * Checks MIDI in two halves: raw bytes through the parser, and finished messages through their
 * predicates, pitch bend value and log line. The parser rows push one byte at a time through a
 * single parser, so status and half-read data carry over from byte to byte, and compare every
 * message that comes out. The message rows build a status and data bytes directly and need no
 * parser. That is why 0xFF can be a meta event there, while in the byte stream it only cancels.
 */
#include "control/midi/MIDIMessage.h"
#include "control/midi/MIDIParser.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TestMain.h"

// MIDI bytes into messages, and the log line of a message.
namespace {

// Every message the bytes complete, as "ss dd dd" (the status, then the data
// bytes the message holds at that moment).
QStringList feed(MIDIParser &parser, const QByteArray &bytes)
{
    // One message object serves the whole run, so data bytes the parser leaves unwritten still
    // show the message before.
    QStringList messages;
    MIDIMessage out;
    for (char c : bytes) {
        if (parser.parse(uchar(c), &out))
            messages.append(QString::asprintf("%02x %02x %02x", out.status, out.data1, out.data2));
    }
    return messages;
}

// Pads but does not cut: a line longer than 45 characters stays longer.
QString padded(const QString &line)
{
    return line.leftJustified(45, QLatin1Char(' '));
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot once per row of the slot named like it
// with _data.
class TestMidiMessage : public QObject
{
    Q_OBJECT
private slots:
    void parserTable_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("messages");
        // 3e 00 has no status byte of its own and takes over 90. Velocity 0 leaves the status at
        // 90; only the predicates and the log line turn it into a note off.
        QTest::newRow("running status, velocity 0")
            << hex("90 3c 64 3e 00") << QStringList{"90 3c 64", "90 3e 00"};
        QTest::newRow("clock inside a note") << hex("90 3c f8 64") << QStringList{"f8 00 00", "90 3c 64"};
        // One data byte completes this message, so 07 and 09 each give one under the same c5.
        QTest::newRow("program change repeats") << hex("c5 07 09") << QStringList{"c5 07 00", "c5 09 00"};
        QTest::newRow("channel pressure repeats") << hex("d2 40 41") << QStringList{"d2 40 00", "d2 41 00"};
        QTest::newRow("control change") << hex("b0 07 7f 07 00") << QStringList{"b0 07 7f", "b0 07 00"};
        QTest::newRow("sysex block") << hex("f0 01 02 f7") << QStringList{"f0 00 00"};
        QTest::newRow("sysex end alone") << hex("f7 45") << QStringList{};
        // The status does not carry on here: 24 finds none and gives nothing, unlike the song
        // position below.
        QTest::newRow("quarter frame once") << hex("f1 23 24") << QStringList{"f1 23 00"};
        QTest::newRow("song position repeats") << hex("f2 01 02 03 04") << QStringList{"f2 01 02", "f2 03 04"};
        QTest::newRow("song select") << hex("f3 05") << QStringList{"f3 05 00"};
        // The first note is already out when f4 comes; f4 ends the running status, so the second
        // 3c 64 belongs to nothing.
        QTest::newRow("f4 cancels") << hex("90 3c 64 f4 3c 64") << QStringList{"90 3c 64"};
        QTest::newRow("f5 cancels") << hex("b0 f5 07 7f") << QStringList{};
        QTest::newRow("fd cancels") << hex("c0 fd 05") << QStringList{};
        QTest::newRow("ff cancels") << hex("e0 ff 00 40") << QStringList{};
        QTest::newRow("data without status") << hex("3c 64") << QStringList{};
        // fa shows 00 00 although 07 was already read: pending data reaches the message only on
        // completion. fe then sets the status alone, so 07 40 remain from the control change.
        QTest::newRow("real time keeps the pending bytes")
            << hex("b1 07 fa 40 fe") << QStringList{"fa 00 00", "b1 07 40", "fe 07 40"};
        // 80 discards the waiting 3c; otherwise the next 3c would complete a note on.
        QTest::newRow("new status drops a half message") << hex("90 3c 80 3c 00") << QStringList{"80 3c 00"};
        QTest::newRow("sysex swallows data and status-free bytes")
            << hex("f0 7e 7f f7 3c") << QStringList{"f0 00 00"};
    }

    void parserTable()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, messages);
        MIDIParser parser;
        QCOMPARE(feed(parser, bytes), messages);
    }

    // The device resets the state before each delivery: what was half read
    // does not join the next message.
    void stateResetDropsPending()
    {
        MIDIParser parser;
        QCOMPARE(feed(parser, hex("90 3c")), QStringList{});
        // Without this, 64 would complete 90 3c 64.
        parser.state = MIDIParser::Idle;
        QCOMPARE(feed(parser, hex("64")), QStringList{});
    }

    void predicates()
    {
        QVERIFY(MIDIMessage(0x90, 60, 100).isNoteOn());
        QVERIFY(!MIDIMessage(0x90, 60, 0).isNoteOn());
        QVERIFY(MIDIMessage(0x90, 60, 0).isNoteOff());
        // The low four bits are the channel, so 8F is a note off on the last one.
        QVERIFY(MIDIMessage(0x8F, 60, 100).isNoteOff());
        QVERIFY(MIDIMessage(0xFF, 0x7F).isSequencerSpecific());
        QVERIFY(MIDIMessage(0xFF, 0x58).isTimeSignature());
        QVERIFY(!MIDIMessage(0xFE, 0x58).isTimeSignature());
        // Counted from 0 here (0x9A gives 10), while the log line counts from 1 (0x93 prints Ch
        // 4).
        QCOMPARE(MIDIMessage(0x9A, 1, 2).channel(), 10);
    }

    void pitchBend_data()
    {
        QTest::addColumn<int>("lsb");
        QTest::addColumn<int>("msb");
        QTest::addColumn<int>("value");
        // The value is msb * 128 + lsb - 8192: 0x40 * 128 is 8192, which gives 0.
        QTest::newRow("centre") << 0x00 << 0x40 << 0;
        QTest::newRow("lowest") << 0x00 << 0x00 << -8192;
        QTest::newRow("highest") << 0x7F << 0x7F << 8191;
        QTest::newRow("one above centre") << 0x01 << 0x40 << 1;
        // 0x3F * 128 + 0x7F = 8191, one short of the centre.
        QTest::newRow("one below centre") << 0x7F << 0x3F << -1;
    }

    void pitchBend()
    {
        QFETCH(int, lsb);
        QFETCH(int, msb);
        QFETCH(int, value);
        QCOMPARE(int(MIDIMessage(0xE0, uchar(lsb), uchar(msb)).pitchBendValue()), value);
    }

    void textLine_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("data1");
        QTest::addColumn<int>("data2");
        QTest::addColumn<QString>("line");
        QTest::newRow("note on") << 0x90 << 60 << 100 << padded("Ch  1  NOTE ON     Note  60  Vel  100  ");
        QTest::newRow("note on velocity 0") << 0x93 << 62 << 0 << padded("Ch  4  NOTE OFF    Note  62");
        QTest::newRow("note off") << 0x8F << 1 << 2 << padded("Ch 16  NOTE OFF    Note   1  Vel    2  ");
        QTest::newRow("key pressure") << 0xA0 << 60 << 7 << padded("Ch  1  POLY PRES.  Note  60  Pres   7  ");
        QTest::newRow("all notes off") << 0xB0 << 123 << 0 << padded("Ch  1  All Notes Off  (ctrl=123)");
        // 122 still prints as All Notes Off; 121 in the next row is an ordinary controller.
        QTest::newRow("mode controller 122") << 0xB2 << 122 << 0 << padded("Ch  3  All Notes Off  (ctrl=122)");
        QTest::newRow("controller 121") << 0xB0 << 121 << 5 << padded("Ch  1  CTRL CHANGE Ctrl 121  Val    5  ");
        QTest::newRow("program change") << 0xC5 << 7 << 0 << padded("Ch  6  PG CHANGE   PG     7  ");
        QTest::newRow("channel pressure") << 0xD0 << 99 << 0 << padded("Ch  1  CHAN PRES.  Pres  99  ");
        QTest::newRow("bender low") << 0xE0 << 0 << 0 << padded("Ch  1  BENDER      Val -8192");
        QTest::newRow("bender centre") << 0xE1 << 0 << 0x40 << padded("Ch  2  BENDER      Val     0");
        QTest::newRow("clock") << 0xF8 << 0 << 0 << padded("SYSTEM      CLOCK       ");
        // System data bytes print in hex, channel data in decimal.
        QTest::newRow("quarter frame") << 0xF1 << 0x23 << 0 << padded("SYSTEM      MTC         23");
        QTest::newRow("song position") << 0xF2 << 0x01 << 0x7F << padded("SYSTEM      SONG POS    01,7f");
        QTest::newRow("sysex prints no bytes") << 0xF0 << 0x12 << 0x34 << padded("SYSTEM      SYSEX       ");
        QTest::newRow("meta event") << 0xFF << 0x58 << 0x04 << padded("SYSTEM      META-EVENT  58,04");
        QTest::newRow("empty message") << 0x00 << 0 << 0 << padded("Ch  1  ERROR 00    ");
        // The low half of 0x35 still counts as a channel, 5 + 1 = 6, and the high half prints as
        // 30.
        QTest::newRow("data byte as status") << 0x35 << 0 << 0 << padded("Ch  6  ERROR 30    ");
    }

    void textLine()
    {
        QFETCH(int, status);
        QFETCH(int, data1);
        QFETCH(int, data2);
        QFETCH(QString, line);
        char buffer[MIDIMessage::TextBufferSize];
        // Whatever the buffer held before is gone.
        memset(buffer, 'x', sizeof buffer);
        // The text lives in the caller's buffer, so it outlasts the temporary message.
        const char *text = MIDIMessage(uchar(status), uchar(data1), uchar(data2)).toText(buffer);
        QCOMPARE(text, static_cast<const char *>(buffer));
        QCOMPARE(QString::fromLatin1(text), line);
        QCOMPARE(int(strlen(text)), 45);
    }
};

KORBO_TEST_GUILESS_MAIN(TestMidiMessage)
#include "tst_midimessage.moc"
