#include "app/WorkContext.h"
#include "control/OperateModule.h"
#include "control/midi/MidiAssignment.h"
#include "control/midi/MidiController.h"
#include "control/midi/MidiDevice.h"
#include "control/midi/MidiSetsFormat.h"
#include "platform/MidiPorts.h"
#include "tests/support/ControlRecorder.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TestMain.h"

#include <QMutex>
#include <QSignalSpy>

#include <memory>
#include <thread>

// MIDI control: converting messages into arguments, learning, executing from
// an input thread, the stored MIDI setup, and real ALSA ports where the
// machine has a sequencer.
namespace {

// Delivers the bytes the way RtMidi does: from a thread of its own.
void deliverFromInputThread(MidiDevice *device, const QByteArray &bytes)
{
    std::thread input([device, bytes] {
        device->deliver(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()));
    });
    input.join();
}

MidiAssignment noteAssignment(const QString &address, uchar channel, uchar note, int flags = 0)
{
    MidiAssignment a(address, channel, MidiAssignment::None, note, false, false, 0);
    a.flags = flags;
    return a;
}

// What Qt's logging was handed while it was installed.
struct LoggedMessages
{
    struct Message
    {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    LoggedMessages()
    {
        current() = this;
        m_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                QMutexLocker lock(&current()->mutex);
                current()->messages.append({type, QByteArray(context.category), text});
            });
    }
    ~LoggedMessages()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    static LoggedMessages *&current()
    {
        static LoggedMessages *installed = nullptr;
        return installed;
    }
    QMutex mutex;
    QList<Message> messages;

private:
    QtMessageHandler m_previous = nullptr;
};

QByteArray utf16(const char *text)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << QString::fromLatin1(text);
    return out;
}

} // namespace

class TestMidiControl : public QObject
{
    Q_OBJECT
private:
    WorkContext m_context;
    std::unique_ptr<ControlRecorder> m_recorder;
    std::unique_ptr<MidiDevice> m_device;
    MidiController *m_midi = nullptr;

private slots:
    void initTestCase()
    {
        m_midi = MidiController::instance();
        // The controller's thread logs as it starts. A line logged while the
        // test moves from one function to the next races with the test log's
        // own state, so the thread is waited for here: a call queued to it
        // returns once its loop runs, past its first line.
        QVERIFY(QMetaObject::invokeMethod(m_midi, [] {}, Qt::BlockingQueuedConnection));
        m_recorder = std::make_unique<ControlRecorder>(&m_context, QList<ControlArgKind>{ControlArgKind::Double});
        for (const char *address : {"/t/a", "/t/b", "/t/c"})
            m_recorder->add(QString::fromLatin1(address));
        m_device.reset(MidiDevice::detached(0, QStringLiteral("test input")));
        connect(m_device.get(), &MidiDevice::messageReady, m_midi, &MidiController::messageReady,
                Qt::DirectConnection);
    }

    void init()
    {
        m_midi->setLearnForTarget(QString());
        m_midi->clearMap();
        m_recorder->runs.clear();
    }

    void cleanupTestCase()
    {
        m_device.reset();
        m_recorder.reset();
        // The controller's thread logs as it starts, and on a busy machine
        // it may start only after the last function: ended here, while the
        // test's log still takes its lines, not after the run has closed it.
        m_midi->shutdown();
    }

    void conversion_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("runs");
        using A = MidiAssignment;
        QTest::newRow("cc 127") << 0 << 0.0 << 10.0 << hex("b0 07 7f") << QVariant(10.0) << true;
        QTest::newRow("cc 0") << 0 << 0.0 << 10.0 << hex("b0 07 00") << QVariant(0.0) << true;
        QTest::newRow("cc 64") << 0 << 0.0 << 10.0 << hex("b0 07 40") << QVariant(640.0 / 127.0) << true;
        QTest::newRow("cc 127 inverted") << int(A::Invert) << 0.0 << 10.0 << hex("b0 07 7f") << QVariant(0.0) << true;
        QTest::newRow("cc 0 in 2..4 inverted")
            << int(A::Invert) << 2.0 << 4.0 << hex("b0 07 00") << QVariant(4.0) << true;
        QTest::newRow("cc raw") << int(A::Raw) << 0.0 << 10.0 << hex("b0 07 64") << QVariant(100) << true;
        QTest::newRow("cc raw inverted") << int(A::Raw | A::Invert) << 0.0 << 10.0 << hex("b0 07 64") << QVariant(27)
                                         << true;
        QTest::newRow("cc discrete") << int(A::Discrete) << 0.0 << 1.0 << hex("b0 07 05") << QVariant(5) << true;
        QTest::newRow("cc raw toggle at 0") << int(A::Raw | A::Toggle) << 0.0 << 1.0 << hex("b0 07 00") << QVariant(-1)
                                            << true;
        QTest::newRow("cc toggle alone scales")
            << int(A::Toggle) << 0.0 << 1.0 << hex("b0 07 7f") << QVariant(1.0) << true;
        QTest::newRow("cc fixed") << int(A::FixedValue) << 0.0 << 1.0 << hex("b0 07 10") << QVariant("Text") << true;
        QTest::newRow("bend lowest") << 0 << 0.0 << 10.0 << hex("e0 00 00") << QVariant(0.0) << true;
        QTest::newRow("bend highest") << 0 << 0.0 << 10.0 << hex("e0 7f 7f") << QVariant(10.0 * 16383.0 / 16384.0)
                                      << true;
        QTest::newRow("bend highest inverted")
            << int(A::Invert) << 0.0 << 10.0 << hex("e0 7f 7f") << QVariant(10.0 / 16384.0) << true;
        // 4096 above the centre: 12288 = 96 << 7.
        QTest::newRow("bend raw 4096") << int(A::Raw) << 0.0 << 1.0 << hex("e0 00 60") << QVariant(0.5) << true;
        QTest::newRow("bend raw inverted") << int(A::Raw | A::Invert) << 0.0 << 1.0 << hex("e0 00 60")
                                           << QVariant(-0.5) << true;
        QTest::newRow("program 8") << 0 << 0.0 << 1.0 << hex("c0 08") << QVariant(0.5) << true;
        QTest::newRow("program 8 raw") << int(A::Raw) << 0.0 << 1.0 << hex("c0 08") << QVariant(8) << true;
        QTest::newRow("program 3 raw inverted")
            << int(A::Raw | A::Invert) << 0.0 << 1.0 << hex("c0 03") << QVariant(13) << true;
        QTest::newRow("note on") << 0 << 2.0 << 5.0 << hex("90 3c 64") << QVariant(5.0) << true;
        QTest::newRow("note on inverted") << int(A::Invert) << 2.0 << 5.0 << hex("90 3c 64") << QVariant(2.0) << true;
        QTest::newRow("note on raw") << int(A::Raw) << 2.0 << 5.0 << hex("90 3c 64") << QVariant(1.0) << true;
        QTest::newRow("note on raw inverted")
            << int(A::Raw | A::Invert) << 2.0 << 5.0 << hex("90 3c 64") << QVariant(0.0) << true;
        QTest::newRow("note on toggle") << int(A::Toggle) << 2.0 << 5.0 << hex("90 3c 64") << QVariant(-1) << true;
        QTest::newRow("note on fixed") << int(A::FixedValue) << 2.0 << 5.0 << hex("90 3c 64") << QVariant("Text")
                                       << true;
        QTest::newRow("note off") << 0 << 2.0 << 5.0 << hex("80 3c 40") << QVariant(2.0) << true;
        QTest::newRow("velocity 0 is a release") << 0 << 2.0 << 5.0 << hex("90 3c 00") << QVariant(2.0) << true;
        QTest::newRow("note off inverted") << int(A::Invert) << 2.0 << 5.0 << hex("80 3c 40") << QVariant(5.0) << true;
        QTest::newRow("note off raw") << int(A::Raw) << 2.0 << 5.0 << hex("80 3c 40") << QVariant(0.0) << true;
        QTest::newRow("note off toggle") << int(A::Toggle) << 2.0 << 5.0 << hex("80 3c 40") << QVariant() << false;
        QTest::newRow("velocity 0 toggle") << int(A::Toggle) << 2.0 << 5.0 << hex("90 3c 00") << QVariant() << false;
        QTest::newRow("channel pressure") << 0 << 0.0 << 1.0 << hex("d0 40") << QVariant() << true;
    }

    void conversion()
    {
        QFETCH(int, flags);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(QByteArray, message);
        QFETCH(QVariant, expected);
        QFETCH(bool, runs);
        MIDIMessage m(uchar(message.at(0)), uchar(message.at(1)), message.size() > 2 ? uchar(message.at(2)) : 0);
        MidiAssignment a(QStringLiteral("/t/a"), 0, 7, 60, false, false, 0);
        a.flags = flags;
        a.min = min;
        a.max = max;
        a.value = QStringLiteral("Text");
        bool hasValue = false;
        const QVariant v = a.convert(m, &hasValue);
        QCOMPARE(hasValue, runs);
        QCOMPARE(v.type(), expected.type());
        if (expected.type() == QVariant::Double)
            QVERIFY2(qFuzzyCompare(1.0 + v.toDouble(), 1.0 + expected.toDouble()), qPrintable(v.toString()));
        else
            QCOMPARE(v, expected);
    }

    void hashesAndCaptions()
    {
        using A = MidiAssignment;
        // (channel << 16) | (controller << 8) | note, plus the kind bits.
        QCOMPARE(A::hashOf(MIDIMessage(0x92, 60, 100)), 0x02FF3Cu);
        QCOMPARE(A::hashOf(MIDIMessage(0x82, 60, 0)), 0x02FF3Cu);
        QCOMPARE(A::hashOf(MIDIMessage(0xB1, 7, 1)), 0x0107FFu);
        QCOMPARE(A::hashOf(MIDIMessage(0xE3, 0, 0x40)), 0x0203FFFFu);
        QCOMPARE(A::hashOf(MIDIMessage(0xC3, 9)), 0x0103FFFFu);
        QCOMPARE(A::hashOf(MIDIMessage(0xD3, 9)), 0x03FFFFu);
        // Key pressure is a kind of its own: not its note, not channel pressure.
        QCOMPARE(A::hashOf(MIDIMessage(0xA3, 60, 9)), 0x0403FF3Cu);

        QCOMPARE(noteAssignment("/x", 0, 60).caption, QStringLiteral("Ch:1 N:60"));
        QCOMPARE(A("/x", 15, 7, A::None, false, false, 0).caption, QStringLiteral("Ch:16 CC:7"));
        QCOMPARE(A("/x", 1, A::None, A::None, true, false, 0).caption, QStringLiteral("Ch:2 PB"));
        QCOMPARE(A("/x", 1, A::None, A::None, false, true, 0).caption, QStringLiteral("Ch:2 PG"));
        QCOMPARE(A("/x", 1, A::None, A::None, false, false, 0).caption, QStringLiteral("Ch:2"));
        QCOMPARE(noteAssignment("/x", 0, 60).messageHash(), 0xFF3Cu);
    }

    // Messages from the input thread reach the assigned address in the GUI
    // thread; a toggle note flips on each press and ignores the release.
    void executesFromInputThread()
    {
        m_midi->addAssignment(noteAssignment("/t/a", 0, 60, MidiAssignment::Toggle));
        MidiAssignment pressure(QStringLiteral("/t/b"), 1, MidiAssignment::None, MidiAssignment::None, false, false, 0);
        m_midi->addAssignment(pressure);
        QSignalSpy messages(m_midi, &MidiController::haveMessage);

        deliverFromInputThread(m_device.get(), hex("90 3c 64"));
        deliverFromInputThread(m_device.get(), hex("80 3c 00"));
        deliverFromInputThread(m_device.get(), hex("90 3c 7f"));
        deliverFromInputThread(m_device.get(), hex("d1 22"));
        QTRY_COMPARE(m_recorder->runs.size(), 3);
        QCOMPARE(m_recorder->runs.at(0).first, QStringLiteral("/t/a"));
        QCOMPARE(m_recorder->runs.at(0).second, QVariantList{-1});
        QCOMPARE(m_recorder->runs.at(1).second, QVariantList{-1});
        // An argument that stays empty is still one argument.
        QCOMPARE(m_recorder->runs.at(2).first, QStringLiteral("/t/b"));
        QCOMPARE(m_recorder->runs.at(2).second.size(), 1);
        QVERIFY(!m_recorder->runs.at(2).second.first().isValid());
        QCOMPARE(messages.size(), 4);
    }

    // Start, continue, stop, sensing and clock carry no channel: with the
    // plain hash a start byte (0xFA) would be the channel-pressure message of
    // channel 11, and key pressure would be channel pressure.
    void kindsDoNotMeet()
    {
        MidiAssignment pressure(QStringLiteral("/t/b"), 10, MidiAssignment::None, MidiAssignment::None, false, false,
                                0);
        m_midi->addAssignment(pressure);
        QSignalSpy clocks(m_device.get(), &MidiDevice::clockMessage);
        deliverFromInputThread(m_device.get(), hex("fa fb fc fe f8 f6"));
        deliverFromInputThread(m_device.get(), hex("aa 3c 10"));
        deliverFromInputThread(m_device.get(), hex("da 10"));
        QTRY_COMPARE(m_recorder->runs.size(), 1);
        QTest::qWait(50);
        QCOMPARE(m_recorder->runs.size(), 1);
        QCOMPARE(clocks.size(), 1);
        QVERIFY(m_device->clock());
    }

    void learning()
    {
        QSignalSpy learned(m_midi, &MidiController::learnNewItem);
        m_midi->setLearnForTarget(QStringLiteral("/t/a"));
        QVERIFY(m_midi->learnMode());
        // Timing bytes while the user reaches for the key are not learned.
        deliverFromInputThread(m_device.get(), hex("fe f8 fa"));
        QCOMPARE(learned.size(), 0);

        deliverFromInputThread(m_device.get(), hex("93 3c 64"));
        QCOMPARE(learned.size(), 1);
        QCOMPARE(learned.at(0).at(0).toString(), QStringLiteral("/t/a"));
        QCOMPARE(learned.at(0).at(1).toUInt(), 0x03FF3Cu);
        // Learning stores the message without running it: a run would have
        // been posted to this thread by the time the input thread is done.
        QCoreApplication::processEvents();
        QVERIFY(m_recorder->runs.isEmpty());

        // The same message again: stored once, no signal, still learning.
        deliverFromInputThread(m_device.get(), hex("83 3c 00"));
        QCOMPARE(learned.size(), 1);
        QCOMPARE(m_midi->assignmentsOf(QStringLiteral("/t/a")).size(), 1);
        QVERIFY(m_midi->learnMode());

        // Learnt for another address, the message moves there.
        m_midi->setLearnForTarget(QStringLiteral("/t/b"));
        deliverFromInputThread(m_device.get(), hex("93 3c 64 b0 07 7f"));
        QCOMPARE(learned.size(), 3);
        QVERIFY(m_midi->assignmentsOf(QStringLiteral("/t/a")).isEmpty());
        const QList<MidiAssignment> b = m_midi->assignmentsOf(QStringLiteral("/t/b"));
        QCOMPARE(b.size(), 2);
        // Newest first.
        QCOMPARE(b.at(0).caption, QStringLiteral("Ch:1 CC:7"));
        QCOMPARE(b.at(1).caption, QStringLiteral("Ch:4 N:60"));
        QCOMPARE(m_midi->midiMap().size(), 2);

        m_midi->setLearnForTarget(QString());
        QVERIFY(!m_midi->learnMode());
        deliverFromInputThread(m_device.get(), hex("b0 07 7f"));
        QTRY_COMPARE(m_recorder->runs.size(), 1);
        QCOMPARE(m_recorder->runs.at(0).first, QStringLiteral("/t/b"));
        QCOMPARE(m_recorder->runs.at(0).second, QVariantList{1.0});
    }

    // The lines of each message, learning step and port change are debug
    // lines of the default category: the log writes them only in debug mode.
    void perEventLinesAreDebugLines()
    {
        LoggedMessages logged;
        m_midi->setLearnForTarget(QStringLiteral("/t/a"));
        deliverFromInputThread(m_device.get(), hex("93 3c 64"));
        m_midi->setLearnForTarget(QString());
        deliverFromInputThread(m_device.get(), hex("83 3c 00"));
        m_midi->activateInput(QStringLiteral("no such input"));
        QTRY_COMPARE(m_recorder->runs.size(), 1);

        const QStringList perEvent{QStringLiteral("Midi message:"), QStringLiteral("Start midi learn for:"),
                                   QStringLiteral("add midi map item for target:"),
                                   QStringLiteral("Midi device activate - device:")};
        QMutexLocker lock(&logged.mutex);
        QSet<QString> seen;
        for (const LoggedMessages::Message &m : std::as_const(logged.messages)) {
            for (const QString &start : perEvent) {
                if (!m.text.startsWith(start))
                    continue;
                seen.insert(start);
                QVERIFY2(m.type == QtDebugMsg && m.category == "default", qPrintable(m.category + ": " + m.text));
            }
        }
        QCOMPARE(seen.size(), perEvent.size());
    }

    void editing()
    {
        m_midi->addAssignment(noteAssignment("/t/a", 0, 60));
        m_midi->addAssignment(noteAssignment("/t/a", 0, 61));
        m_midi->addAssignment(noteAssignment("/t/b", 0, 62));
        // A hash that belongs to another address is left alone.
        m_midi->removeAssignment(QStringLiteral("/t/a"), noteAssignment("/t/b", 0, 62).messageHash());
        QCOMPARE(m_midi->midiMap().size(), 3);
        m_midi->removeAssignment(QStringLiteral("/t/a"), noteAssignment("/t/a", 0, 60).messageHash());
        QCOMPARE(m_midi->assignmentsOf(QStringLiteral("/t/a")).size(), 1);
        m_midi->removeAssignment(QStringLiteral("/t/a"), 0xFFFFFFFFu);
        QVERIFY(m_midi->assignmentsOf(QStringLiteral("/t/a")).isEmpty());
        QCOMPARE(m_midi->midiMap().keys(), QList<uint>{noteAssignment("/t/b", 0, 62).messageHash()});
        QCOMPARE(m_midi->midiByAddress().size(), 1);
        // An alias no device has changes nothing.
        QSignalSpy defaults(m_midi, &MidiController::defaultInputChanged);
        m_midi->activateInput(QStringLiteral("midi99"));
        QCOMPARE(defaults.size(), 0);
    }

    // An edit in place changes how the message converts, never what keys
    // the record; a hash with no record changes nothing.
    void updatingInPlace()
    {
        m_midi->addAssignment(noteAssignment("/t/a", 0, 60));
        const uint hash = noteAssignment("/t/a", 0, 60).messageHash();
        QVERIFY(m_midi->updateAssignment(hash, [](MidiAssignment &a) {
            a.flags = MidiAssignment::Invert;
            a.min = 2.0;
            a.max = 5.0;
            a.reservedA = 7;
            a.address = QStringLiteral("/t/b");
            a.note = 61;
            a.caption = QStringLiteral("other");
        }));
        MidiAssignment a;
        QVERIFY(m_midi->assignment(hash, &a));
        QCOMPARE(a.flags, int(MidiAssignment::Invert));
        QCOMPARE(a.min, 2.0);
        QCOMPARE(a.max, 5.0);
        QCOMPARE(a.reservedA, 7);
        QCOMPARE(a.address, QStringLiteral("/t/a"));
        QCOMPARE(a.note, uchar(60));
        QCOMPARE(a.caption, QStringLiteral("Ch:1 N:60"));
        QCOMPARE(m_midi->assignmentsOf(QStringLiteral("/t/a")).size(), 1);
        QVERIFY(m_midi->assignmentsOf(QStringLiteral("/t/b")).isEmpty());
        QVERIFY(!m_midi->updateAssignment(noteAssignment("/t/a", 0, 61).messageHash(),
                                          [](MidiAssignment &b) { b.flags = 1; }));
        QCOMPARE(m_midi->midiMap().size(), 1);

        // The edited record converts the next message: on, inverted, is min.
        deliverFromInputThread(m_device.get(), hex("90 3c 64"));
        QTRY_COMPARE(m_recorder->runs.size(), 1);
        QCOMPARE(m_recorder->runs.first().second, QVariantList{2.0});
    }

    // A device without a port, listed as an input, opens and closes like a
    // port and feeds the controller what it is given.
    void detachedInputIsListed()
    {
        MidiDevice *device = MidiDevice::detached(40, QStringLiteral("listed test input"));
        m_midi->addDetachedInput(device);
        QCOMPARE(m_midi->inputs().value(device->alias()), device);
        QVERIFY(!m_midi->hasOpenInput());
        m_midi->activateInput(device->alias());
        QVERIFY(device->isOpen());
        QVERIFY(m_midi->hasOpenInput());
        m_midi->addAssignment(noteAssignment("/t/c", 2, 40));
        deliverFromInputThread(device, hex("92 28 7f"));
        QTRY_COMPARE(m_recorder->runs.size(), 1);
        QCOMPARE(m_recorder->runs.first().first, QStringLiteral("/t/c"));
        m_midi->deactivateInput(device->alias());
        QVERIFY(!m_midi->hasOpenInput());
    }

    // The stored layout, written out by hand.
    void midisetsBytes()
    {
        QCOMPARE(MidiController::defaultSetup(), QByteArray(12, '\0'));

        MidiAssignment a(QStringLiteral("/a"), 2, 7, MidiAssignment::None, false, false, 5);
        a.flags = MidiAssignment::Raw | MidiAssignment::Invert;
        a.min = 0.5;
        a.max = 2.0;
        a.value = 3;
        QHash<uint, MidiAssignment> map;
        map.insert(a.messageHash(), a);
        const QByteArray expected = hex("00000001") + utf16("In A") + hex("00000000") + hex("00000001")
                                    + hex("000207ff") // hash
                                    + hex("00000000") // second word
                                    + hex("02 07 ff 00 00") // channel, controller, note, bend, program
                                    + hex("3fe0000000000000 4000000000000000") + utf16("/a")
                                    + hex("00000030 00000005") // flags, reservedA
                                    + hex("00000002 00 00000003"); // int 3
        QCOMPARE(MidiSetsFormat::write({QStringLiteral("In A")}, {}, map), expected);

        const MidiSetsFormat::Setup setup = MidiSetsFormat::read(expected);
        QCOMPARE(setup.openInputs, QStringList{QStringLiteral("In A")});
        QVERIFY(setup.openOutputs.isEmpty());
        QVERIFY(setup.assignmentsRead);
        QCOMPARE(setup.assignments.size(), 1);
        const MidiAssignment &r = setup.assignments.first();
        QCOMPARE(r.address, QStringLiteral("/a"));
        QCOMPARE(r.messageHash(), 0x000207FFu);
        QCOMPARE(r.caption, QStringLiteral("Ch:3 CC:7"));
        QCOMPARE(r.flags, 0x30);
        QCOMPARE(r.min, 0.5);
        QCOMPARE(r.max, 2.0);
        QCOMPARE(r.value, QVariant(3));
        QCOMPARE(r.reservedA, 5);
    }

    // Saved assignments come back on loading, replacing what was learned
    // since; key pressure keeps its kind through the blob.
    void assignmentsSurviveSaveAndLoad()
    {
        MidiAssignment fader(QStringLiteral("/t/a"), 0, 7, MidiAssignment::None, false, false, 0);
        fader.min = -1.0;
        fader.max = 3.0;
        fader.flags = MidiAssignment::Invert;
        MidiAssignment text = noteAssignment("/t/b", 9, 36, MidiAssignment::FixedValue);
        text.value = QStringLiteral("Text");
        MidiAssignment touch(QStringLiteral("/t/c"), 0, MidiAssignment::None, 60, false, false, 0);
        touch.polyPressure = true;
        for (const MidiAssignment &a : {fader, text, touch})
            m_midi->addAssignment(a);
        QByteArray blob;
        m_midi->saveSettings(&blob);

        m_midi->clearMap();
        m_midi->addAssignment(noteAssignment("/t/a", 0, 1));
        m_midi->loadSettings(blob, 131840);
        const QHash<uint, MidiAssignment> map = m_midi->midiMap();
        QCOMPARE(map.size(), 3);
        QVERIFY(!map.contains(noteAssignment("/t/a", 0, 1).messageHash()));
        const MidiAssignment back = map.value(fader.messageHash());
        QCOMPARE(back.address, QStringLiteral("/t/a"));
        QCOMPARE(back.min, -1.0);
        QCOMPARE(back.max, 3.0);
        QCOMPARE(back.flags, int(MidiAssignment::Invert));
        QCOMPARE(map.value(text.messageHash()).value, QVariant(QStringLiteral("Text")));
        QVERIFY(map.value(touch.messageHash()).polyPressure);
        QCOMPARE(m_midi->assignmentsOf(QStringLiteral("/t/b")).size(), 1);

        // The factory setup empties the map.
        m_midi->loadSettings(MidiController::defaultSetup());
        QVERIFY(m_midi->midiMap().isEmpty());
        QVERIFY(m_midi->midiByAddress().isEmpty());
    }

    // The saved setup is the same bytes however its assignments came to be
    // added, and after being loaded again: by message, the smallest first.
    // A project saved twice without a change is the same file twice.
    void savedSetupFollowsTheMessagesOnly()
    {
        QList<MidiAssignment> assignments;
        for (int i = 0; i < 40; ++i) {
            // Controllers and notes of every channel, spread as a show's are.
            const uchar channel = uchar(i * 7 % 16);
            const uchar number = uchar(i * 37 % 128);
            assignments << (i % 2 ? noteAssignment(QStringLiteral("/t/n%1").arg(i), channel, number)
                                  : MidiAssignment(QStringLiteral("/t/c%1").arg(i), channel, number,
                                                   MidiAssignment::None, false, false, 0));
        }
        auto savedAfterAdding = [&](bool backwards) {
            m_midi->clearMap();
            for (int i = 0; i < assignments.size(); ++i)
                m_midi->addAssignment(assignments.at(backwards ? assignments.size() - 1 - i : i));
            QByteArray blob;
            m_midi->saveSettings(&blob);
            return blob;
        };
        const QByteArray saved = savedAfterAdding(false);
        QCOMPARE(savedAfterAdding(true), saved);
        m_midi->loadSettings(saved, 131840);
        QByteArray again;
        m_midi->saveSettings(&again);
        QCOMPARE(again, saved);

        const MidiSetsFormat::Setup setup = MidiSetsFormat::read(saved);
        QVERIFY(setup.assignmentsRead);
        QCOMPARE(setup.assignments.size(), assignments.size());
        for (int i = 1; i < setup.assignments.size(); ++i)
            QVERIFY(setup.assignments.at(i - 1).messageHash() < setup.assignments.at(i).messageHash());
        m_midi->loadSettings(MidiController::defaultSetup());
    }

    void damagedBlobs_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<QStringList>("inputs");
        const QByteArray lists = hex("00000001") + utf16("In") + hex("00000000");
        const QByteArray record = hex("0000ff3c 00000000 00 ff 3c 00 00 0000000000000000 3ff0000000000000")
                                  + utf16("/t/b") + hex("00000000 00000000");
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("list count past the end") << hex("7fffffff 00000000") << QStringList();
        QTest::newRow("odd string length") << hex("00000001 00000003 0041") << QStringList();
        QTest::newRow("no record part") << lists << QStringList{"In"};
        QTest::newRow("negative count") << lists + hex("ffffffff") << QStringList{"In"};
        QTest::newRow("count past the end") << lists + hex("00100000") + record + hex("00000000 01")
                                            << QStringList{"In"};
        QTest::newRow("record cut") << lists + hex("00000001") + record << QStringList{"In"};
        QTest::newRow("user-type value") << lists + hex("00000001") + record + hex("00000400 00 00000004") + "Foo"
                                         << QStringList{"In"};
        QTest::newRow("list value") << lists + hex("00000001") + record + hex("00000009 00 00000000")
                                    << QStringList{"In"};
    }

    // A damaged record part keeps the map; the lists read before it count.
    void damagedBlobs()
    {
        QFETCH(QByteArray, blob);
        QFETCH(QStringList, inputs);
        const MidiSetsFormat::Setup setup = MidiSetsFormat::read(blob);
        QVERIFY(!setup.assignmentsRead);
        QCOMPARE(setup.openInputs, inputs);
        m_midi->addAssignment(noteAssignment("/t/a", 0, 60));
        m_midi->loadSettings(blob);
        QCOMPARE(m_midi->midiMap().size(), 1);
    }

    // A port that is gone (unplugged since the listing) or a machine with
    // no sequencer: asked to open, the device says it is closed.
    void missingPortStaysClosed()
    {
        for (MidiDevice::Direction direction : {MidiDevice::Input, MidiDevice::Output}) {
            MidiDevice device(999, QStringLiteral("gone"), direction);
            QSignalSpy changes(&device, &MidiDevice::isOpenChanged);
            device.setOpen(true);
            QVERIFY(!device.isOpen());
            QCOMPARE(changes.size(), 0);
            QVERIFY(!device.send(hex("90 3c 64")));
        }
    }

    // A note from another ALSA client reaches the assigned address through a
    // real input device, opened by name and reopened after "Refresh".
    void alsaNoteReachesAddress()
    {
        if (!MidiPorts::sequencerAvailable())
            QSKIP("This machine has no ALSA sequencer (/dev/snd/seq)");
        std::unique_ptr<MidiOutputPort> keyboard = MidiOutputPort::create();
        if (!keyboard || !keyboard->openVirtual(QStringLiteral("korbo-test-keyboard")))
            QSKIP("The ALSA sequencer refuses a virtual port here");

        m_midi->enumerateDevices();
        QString alias;
        const QMap<QString, MidiDevice *> inputs = m_midi->inputs();
        for (MidiDevice *device : inputs) {
            if (device->name().contains(QStringLiteral("korbo-test-keyboard")))
                alias = device->alias();
        }
        QVERIFY2(!alias.isEmpty(), "the virtual port is not listed");
        m_midi->activateInput(alias);
        QVERIFY(m_midi->inputs().value(alias)->isOpen());
        QCOMPARE(m_midi->defaultInput(), alias);

        // Listed again, the device is open again (it is known by name).
        m_midi->enumerateDevices();
        QVERIFY(m_midi->hasOpenInput());
        QByteArray blob;
        m_midi->saveSettings(&blob);
        QVERIFY(MidiSetsFormat::read(blob).openInputs.join(' ').contains(QStringLiteral("korbo-test-keyboard")));

        m_midi->addAssignment(noteAssignment("/t/c", 0, 60));
        QVERIFY(keyboard->send(hex("90 3c 64")));
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->runs.size(), 1, 10000);
        QCOMPARE(m_recorder->runs.at(0).first, QStringLiteral("/t/c"));
        QCOMPARE(m_recorder->runs.at(0).second, QVariantList{1.0});

        // The stored setup with no open device closes it.
        m_midi->loadSettings(MidiController::defaultSetup());
        QVERIFY(!m_midi->hasOpenInput());
    }
};

KORBO_TEST_GUILESS_MAIN(TestMidiControl)
#include "tst_midicontrol.moc"
