// A desk message lands on what it named when it arrived, in the real main
// window with OSC over UDP on its input port. A slice address names the slice
// at that number as the project stands when the port's reader takes the
// message; the value lands on that slice whatever the window does before the
// GUI thread runs it, or nowhere (with a log line) when the slice is gone. A
// toggle runs once per message, in the queue and behind a question. A locked
// slice says why it took nothing. The desk's select leaves the slice named
// selected. A value right behind a desk's undo that has not run yet names
// what the undo leaves. Work that waits when a project is loaded never
// reaches the loaded one. And a seeded run of desk messages (OSC, the key
// map, a master's relayed values) and the operator's own keys and clicks at
// random moments, with a load among them, ends where a plain model of the
// same events, taken in the order they arrived, ends.
#include "app/EditQuestion.h"
#include "control/ControlWorkQueue.h"
#include "control/OSCPacket.h"
#include "control/OSCPort.h"
#include "control/OperateSystemController.h"
#include "control/keys/KeyAssignment.h"
#include "control/keys/KeysControlManager.h"
#include "control/midi/MidiAssignment.h"
#include "control/midi/MidiController.h"
#include "control/midi/MidiDevice.h"
#include "model/Area.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "network/ProjectSync.h"
#include "network/ProjectSyncPayloads.h"
#include "ui/ProjectExplorer.h"
#include "ui/SnapshotSelector.h"
#include "ui/SnapshotUIItem.h"
#include "widgets/PopupButtonWidget.h"
#include "widgets/PopupWindow.h"

#include "tests/support/DeskOverUdp.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"
#include "tests/support/x11/KeyFocus.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr int Slices = 4;
// The MIDI fader of the first slice's opacity, on channel 1 (0..127 over
// 0..1).
constexpr uchar FaderCc = 12;
// Keys of the key map: the first slice's opacity 0.3125, the second's
// 0.6875, the first slice's rectangle input flipped.
constexpr int FirstKey = Qt::Key_F5;
constexpr int SecondKey = Qt::Key_F6;
constexpr int FlipKey = Qt::Key_F7;
constexpr int ActPatienceMs = 20000;
const QUuid LookId("{00000000-0000-0000-0000-00000000a117}");

QByteArray sliceAddress(int number, const char *key)
{
    return "/korbo/project/slice" + QByteArray::number(number) + '/' + key;
}

// --------------------------------------------------------------- the model
// What the events make of the project, taken one after the other in the
// order they arrived, written from what each event means to the operator:
// the slices in their order with their opacity and rectangle input, the
// current slice, which snapshot is on and what each snapshot holds, and the
// undo history, each step the whole of it.
struct SliceState
{
    int id = -1;
    QString name;
    double opacity = 1.0;
    bool rect = false;
    bool operator==(const SliceState &o) const
    {
        return id == o.id && name == o.name && qAbs(opacity - o.opacity) < 1e-6 && rect == o.rect;
    }
};

struct Values
{
    double opacity = 1.0;
    bool rect = false;
    bool operator==(const Values &o) const { return qAbs(opacity - o.opacity) < 1e-6 && rect == o.rect; }
};

struct Shown
{
    QList<SliceState> slices;
    int snapshot = 0; // 0 "Base", 1 "Look"
    QHash<int, Values> saved[2];
    bool operator==(const Shown &o) const
    {
        return slices == o.slices && snapshot == o.snapshot && saved[0] == o.saved[0] && saved[1] == o.saved[1];
    }
};

struct Model
{
    Shown now;
    int currentId = -1;
    QList<Shown> history;
    int point = 0;
    // The address whose run of values the newest step holds: the values of
    // one address in a row, from any source, are one step.
    QString stream;
    // The newest step is the stream's own (its first value changed
    // something).
    bool streamOwnsTop = false;
    Shown file;
    int fileCurrentId = -1;

    int indexOf(int id) const
    {
        for (int i = 0; i < now.slices.size(); ++i) {
            if (now.slices.at(i).id == id)
                return i;
        }
        return -1;
    }
    // Each change of the project is one step; one that changes nothing is
    // none.
    void step()
    {
        stream.clear();
        if (history.value(point) == now)
            return;
        history = history.mid(0, point + 1);
        history.append(now);
        point = history.size() - 1;
    }
    // A value of address: the step of the run it continues, or its own.
    void valueStep(const QString &address)
    {
        if (stream == address && streamOwnsTop) {
            history = history.mid(0, point + 1);
            history[point] = now;
            return;
        }
        const int before = point;
        step();
        stream = address;
        streamOwnsTop = point != before;
    }
    void setOpacity(int number, double value, const QString &address)
    {
        now.slices[number - 1].opacity = value;
        valueStep(address);
    }
    void flipRect(int number)
    {
        now.slices[number - 1].rect = !now.slices[number - 1].rect;
        step();
    }
    // A key of the key map: a keystroke is a step of its own.
    void keyValue(int number, double value)
    {
        now.slices[number - 1].opacity = value;
        step();
    }
    // The file again: what came before it is gone with the project it was
    // meant for.
    void load()
    {
        now = file;
        currentId = fileCurrentId;
        history = {now};
        point = 0;
        stream.clear();
    }
    // The snapshot on keeps the slices as they are; the other gives its
    // values to the slices it holds.
    void switchTo(int snapshot)
    {
        stream.clear();
        if (snapshot == now.snapshot)
            return;
        QHash<int, Values> &left = now.saved[now.snapshot];
        left.clear();
        for (const SliceState &s : qAsConst(now.slices))
            left.insert(s.id, Values{s.opacity, s.rect});
        now.snapshot = snapshot;
        for (SliceState &s : now.slices) {
            const auto held = now.saved[snapshot].constFind(s.id);
            if (held != now.saved[snapshot].constEnd()) {
                s.opacity = held->opacity;
                s.rect = held->rect;
            }
        }
        step();
    }
    void select(int index)
    {
        stream.clear();
        if (index >= 0 && index < now.slices.size())
            currentId = now.slices.at(index).id;
    }
    // A copy of the current slice at the end of the order, current.
    void paste(int newId)
    {
        SliceState copy = now.slices.at(indexOf(currentId));
        copy.id = newId;
        copy.name += QStringLiteral(" copy");
        now.slices.append(copy);
        currentId = newId;
        step();
    }
    // The current slice goes; the one now at its place is current.
    void removeCurrent()
    {
        const int at = indexOf(currentId);
        now.slices.removeAt(at);
        currentId = now.slices.value(at < now.slices.size() ? at : now.slices.size() - 1).id;
        step();
    }
    // A step back or forth keeps the current slice by its name, else the
    // first slice is current.
    void restore(int to)
    {
        stream.clear();
        const QString name = now.slices.value(indexOf(currentId)).name;
        point = to;
        now = history.at(point);
        currentId = now.slices.first().id;
        for (const SliceState &s : qAsConst(now.slices)) {
            if (s.name == name) {
                currentId = s.id;
                break;
            }
        }
    }
    bool canUndo() const { return point > 0; }
    bool canRedo() const { return point + 1 < history.size(); }
    void undo() { restore(point - 1); }
    void redo() { restore(point + 1); }
};

} // namespace

class TstDeskArrival : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_file;
    DeskOverUdp m_desk;
    // Datagrams the port's reader has routed (counted in the reader thread).
    std::shared_ptr<std::atomic<int>> m_routed = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<MidiDevice> m_midi;

    Area *slice(int id) const { return DeskOverUdp::sliceById(project, id); }
    double opacity(int id) const { return slice(id)->opacityParameter()->normalizedValue(); }
    bool rect(int id) const { return slice(id)->rectangleInputParameter()->toBool(); }
    ProjectSnapshots *snapshots() const { return ProjectSnapshots::of(project); }
    QList<int> sliceIds() const
    {
        QList<int> ids;
        for (MapPrimitive *item : project->orderedPrimitives(false)) {
            if (item->flags() & Element::SliceFlag)
                ids << item->id();
        }
        return ids;
    }
    static bool known(const QString &address)
    {
        QMutexLocker locker(OperateSystemController::mutex());
        return !OperateSystemController::instance()->itemsFor(address).isEmpty();
    }

    // A datagram sent and routed by the port's reader, while this (the GUI)
    // thread runs no event at all: it has arrived, and nothing of it ran.
    void routed(const QByteArray &datagram)
    {
        const int before = m_routed->load();
        QUdpSocket socket;
        socket.writeDatagram(datagram, QHostAddress::LocalHost, context().oscInputPort()->port());
        ProgressWait::waitWithoutEvents([&] { return m_routed->load() > before; }, ActPatienceMs);
        QVERIFY2(m_routed->load() > before, "the OSC reader did not route the message");
    }
    void routedValue(const QByteArray &address, const QVariant &value = QVariant())
    {
        routed(OscDatagram::oscMessage(address, value));
    }
    void routedInt(const QByteArray &address, int value) { routed(OscDatagram::oscIntMessage(address, value)); }
    // A control change of the fader as MIDI's input thread delivers it.
    void midiFader(int value)
    {
        const QByteArray bytes = QByteArray("\xB0", 1) + char(FaderCc) + char(value);
        MidiDevice *device = m_midi.get();
        std::thread input([device, bytes] {
            device->deliver(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()));
        });
        input.join();
    }
    // A key of the key map as the window system hands it over, with no pass
    // of the event loop before it.
    void mapKey(int key)
    {
        qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyPress, key, Qt::NoModifier);
        qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyRelease, key, Qt::NoModifier);
    }
    // A value the master relays to this node, handled as the network
    // controller's queued command reaches it.
    void relayed(const QByteArray &address, const QVariant &value)
    {
        ProjectSync *sync = context().projectSync();
        QVERIFY(sync);
        QVERIFY(QMetaObject::invokeMethod(sync, "oscArrived", Qt::DirectConnection, Q_ARG(QUuid, QUuid()),
                                          Q_ARG(QByteArray, ProjectSyncPayloads::writeOsc(
                                                                QString::fromLatin1(address), value))));
    }
    // Everything the desk asked has run, and what it asked of the history
    // is stored.
    void drained()
    {
        QTRY_VERIFY_WITH_TIMEOUT(ControlWorkQueue::waitingCount() == 0 && EditQuestion::heldCount() == 0,
                                 ActPatienceMs);
        QCoreApplication::processEvents();
        waitForHistory();
    }
    // A project of Slices slices, "Base" on and "Look" beside it, both
    // holding the slices as they are; their addresses exist.
    void freshProject()
    {
        QVERIFY(project->loadFromFile(m_file, false));
        lookBeside();
    }
    // After a load: "Look" beside "Base", both holding the slices as they
    // are; their addresses exist.
    void lookBeside()
    {
        QTRY_VERIFY(!project->busy());
        mapControls();
        QCOMPARE(sliceIds().size(), Slices);
        snapshots()->addSnapshot(QStringLiteral("Look"), LookId, QUuid());
        snapshots()->selectSnapshot(QUuid());
        QCOMPARE(project->currentSnapshotId(), QUuid());
        settleState();
        QTRY_VERIFY_WITH_TIMEOUT(known(QString::fromLatin1(sliceAddress(Slices, "opacity"))), ActPatienceMs);
        drained();
    }

    // The MIDI fader and the keys of the key map (a project loaded brings
    // the maps it holds, or the defaults).
    void mapControls()
    {
        MidiController::instance()->addAssignment(MidiAssignment(QString::fromLatin1(sliceAddress(1, "opacity")), 0,
                                                                 FaderCc, MidiAssignment::None, false, false, 0));
        KeysControlManager *keys = KeysControlManager::instance();
        const KeyAssignment mapped[] = {
            {QKeySequence(FirstKey), QString::fromLatin1(sliceAddress(1, "opacity")), 0.3125, KeyAssignment::ScopeGlobal},
            {QKeySequence(SecondKey), QString::fromLatin1(sliceAddress(2, "opacity")), 0.6875, KeyAssignment::ScopeGlobal},
            {QKeySequence(FlipKey), QString::fromLatin1(sliceAddress(1, "input/onlyrect")), -1, KeyAssignment::ScopeGlobal},
        };
        for (const KeyAssignment &key : mapped) {
            keys->clearAddress(key.address);
            keys->addKey(key);
        }
    }

    // --- the operator's hand, through the window
    void keys(int key, Qt::KeyboardModifiers modifiers)
    {
        QVERIFY(activateWindow(window()));
        QTest::keyClick(window()->windowHandle(), Qt::Key(key), modifiers);
    }
    // Ctrl+Backspace and the explorer's "OK?": the current slice goes.
    void removeCurrent()
    {
        ProjectExplorer *explorer = window()->explorer();
        keys(Qt::Key_Backspace, Qt::ControlModifier);
        QTRY_VERIFY(explorer->removeButton()->popup()->isVisible());
        QTest::mouseClick(explorer->confirmRemoveButton(), Qt::LeftButton);
        QTRY_VERIFY(!explorer->removeButton()->popup()->isVisible());
    }
    SnapshotSelector *selector() const { return window()->findChild<SnapshotSelector *>(); }
    // The snapshot chosen in the selector's panel.
    void chooseSnapshot(int number)
    {
        QVERIFY(activateWindow(window()));
        if (!selector()->popup()->isVisible())
            QTest::mouseClick(selector(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 23));
        QTRY_VERIFY(selector()->popup()->isVisible());
        SnapshotUIItem *entry = nullptr;
        for (SnapshotUIItem *e : selector()->entries()) {
            if (e->snapshotId() == (number == 0 ? QUuid() : LookId))
                entry = e;
        }
        QVERIFY(entry && entry->isVisible());
        QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier, QPoint(40, 16));
        QTRY_VERIFY(!selector()->popup()->isVisible());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("four.kbo"));
        // The window first: its temporary settings folder (and with it the
        // OSC input port this run alone listens on) must be in place before
        // anything opens the settings, as writing a project does.
        QVERIFY(startWindow());
        QVERIFY(writeSliceGridProject(m_file, Slices, 1));
        std::shared_ptr<std::atomic<int>> count = m_routed;
        connect(
            context().oscInputPort(), &OSCPort::recievePacket, this, [count](OSCPacket *) { ++*count; },
            Qt::DirectConnection);

        m_midi.reset(MidiDevice::detached(72, QStringLiteral("desk arrival input")));
        connect(m_midi.get(), &MidiDevice::messageReady, MidiController::instance(), &MidiController::messageReady,
                Qt::DirectConnection);
        MidiController::instance()->setLearnForTarget(QString());
    }
    void cleanupTestCase()
    {
        m_midi.reset();
        closeWindow();
    }

    // slice2's opacity 0.3 arrives; before it runs, a slice goes. It lands
    // on the slice that was second when it came, or nowhere when that one
    // went, and the log says so. A value that comes after a delete and
    // before the addresses are rebuilt names the slice second by then.
    void aValueLandsOnTheSliceItNamedAsItCame_data()
    {
        QTest::addColumn<int>("goneBefore");  // the index of the slice gone before it came, or -1
        QTest::addColumn<int>("goneBehind");  // the index of the slice gone behind it, or -1
        QTest::addColumn<int>("lands");       // the index (of the first order) it lands on, or -1
        QTest::newRow("the first slice goes behind it") << -1 << 0 << 1;
        QTest::newRow("the slice it named goes behind it") << -1 << 1 << -1;
        QTest::newRow("the first slice went before it came") << 0 << -1 << 2;
    }
    void aValueLandsOnTheSliceItNamedAsItCame()
    {
        QFETCH(int, goneBefore);
        QFETCH(int, goneBehind);
        QFETCH(int, lands);
        freshProject();
        const QList<int> ids = sliceIds();
        QHash<int, double> before;
        for (int id : ids)
            before.insert(id, opacity(id));

        LogCapture log;
        if (goneBefore >= 0)
            project->deletePrimitives({ids.at(goneBefore)});
        routedValue(sliceAddress(2, "opacity"), 0.3);
        if (goneBehind >= 0)
            project->deletePrimitives({ids.at(goneBehind)});
        drained();

        for (int i = 0; i < ids.size(); ++i) {
            if (!slice(ids.at(i)))
                continue;
            const double expected = i == lands ? 0.3 : before.value(ids.at(i));
            QVERIFY2(qAbs(opacity(ids.at(i)) - expected) < 1e-4,
                     qPrintable(QStringLiteral("slice %1 (first order) has %2").arg(i + 1).arg(opacity(ids.at(i)))));
        }
        if (lands < 0) {
            QVERIFY2(log.text().contains(QStringLiteral("/korbo/project/slice2/opacity: not run, the item it named is gone.")),
                     qPrintable(log.text()));
        }
    }

    // onlyrect -1 sent n times flips the switch n times: in the queue, where
    // the messages wait side by side, and behind a question, which holds
    // each of them.
    void aToggleRunsForEveryMessage_data()
    {
        QTest::addColumn<bool>("question");
        QTest::addColumn<int>("times");
        QTest::newRow("twice in the queue") << false << 2;
        QTest::newRow("three times in the queue") << false << 3;
        QTest::newRow("twice behind a question") << true << 2;
    }
    void aToggleRunsForEveryMessage()
    {
        QFETCH(bool, question);
        QFETCH(int, times);
        freshProject();
        const int first = sliceIds().first();
        const bool before = rect(first);
        std::unique_ptr<EditQuestion> open;
        if (question)
            open = std::make_unique<EditQuestion>(QStringLiteral("Operation warning"));
        for (int i = 0; i < times; ++i) {
            routedValue("/korbo/project/slice1/input/onlyrect", -1.0);
            // Behind a question each one runs into the question's hold.
            if (question)
                QTRY_COMPARE_WITH_TIMEOUT(ControlWorkQueue::waitingCount(), 0, ActPatienceMs);
        }
        if (question) {
            QCOMPARE(rect(first), before);
            open.reset();
        }
        drained();
        QCOMPARE(rect(first), times % 2 ? !before : before);
    }

    // A value for a locked slice changes nothing and the log says why.
    void aValueForALockedSliceSaysSo()
    {
        freshProject();
        const QList<int> ids = sliceIds();
        Area *second = slice(ids.at(1));
        second->setLockedWithLinked(true);
        const double before = opacity(ids.at(1));
        LogCapture log;
        routedValue(sliceAddress(2, "opacity"), 0.3);
        drained();
        second->setLockedWithLinked(false);
        QCOMPARE(opacity(ids.at(1)), before);
        const QString line = QStringLiteral("/korbo/project/slice2/opacity: not run, \"%1\" is locked.").arg(second->name());
        QVERIFY2(log.text().contains(line), qPrintable(log.text()));
    }

    // The desk's select (and its next) leaves the slice named current and
    // selected, the only one.
    void aSelectedSliceCarriesItsFlag()
    {
        freshProject();
        const QList<int> ids = sliceIds();
        auto onlySelected = [&](int id) {
            for (int other : ids) {
                if (slice(other)->isSelected() != (other == id))
                    return false;
            }
            return project->currentPrimitive() == slice(id);
        };
        m_desk.sendInt(context(), "/korbo/project/select", 2);
        QTRY_VERIFY_WITH_TIMEOUT(project->currentPrimitive() == slice(ids.at(2)), ActPatienceMs);
        drained();
        QVERIFY(onlySelected(ids.at(2)));
        m_desk.send(context(), "/korbo/project/selectprevious");
        QTRY_VERIFY_WITH_TIMEOUT(project->currentPrimitive() == slice(ids.at(1)), ActPatienceMs);
        drained();
        QVERIFY(onlySelected(ids.at(1)));
    }

    // Four slices, the first deleted; the desk's undo, and right behind it,
    // before the undo ran, the first slice's opacity from the port, from
    // MIDI or relayed by a master: "slice 1" is the slice the undo brings
    // back, and it takes the value; the slice that was first before the
    // undo keeps its own.
    void aValueBehindAnUndoNamesWhatTheUndoLeaves_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("the port") << QStringLiteral("port");
        QTest::newRow("MIDI") << QStringLiteral("midi");
        QTest::newRow("a relayed value") << QStringLiteral("relay");
    }
    void aValueBehindAnUndoNamesWhatTheUndoLeaves()
    {
        QFETCH(QString, source);
        freshProject();
        const QList<int> ids = sliceIds();
        const double before = opacity(ids.at(1));
        project->markHistoryBoundary();
        project->deletePrimitives({ids.at(0)});
        drained();
        QVERIFY(!slice(ids.at(0)));

        routedValue("/korbo/project/undo");
        double value = 0.4;
        if (source == QLatin1String("port")) {
            routedValue(sliceAddress(1, "opacity"), value);
        } else if (source == QLatin1String("midi")) {
            midiFader(51);
            value = 51 / 127.0;
        } else {
            relayed(sliceAddress(1, "opacity"), value);
        }
        drained();
        QVERIFY2(slice(ids.at(0)), "the undo did not bring the first slice back");
        QVERIFY2(qAbs(opacity(ids.at(0)) - value) < 1e-4,
                 qPrintable(QStringLiteral("slice 1 has %1").arg(opacity(ids.at(0)))));
        QVERIFY2(qAbs(opacity(ids.at(1)) - before) < 1e-4,
                 qPrintable(QStringLiteral("slice 2 has %1").arg(opacity(ids.at(1)))));
    }

    // Slice 2's opacity waits in the queue when the project is loaded again
    // (the same file: its items keep their ids): the value is for the
    // project it was sent to, and never lands on the loaded one.
    void workBeforeALoadNeverReachesTheLoadedProject()
    {
        freshProject();
        const QList<int> ids = sliceIds();
        QHash<int, double> before;
        for (int id : ids)
            before.insert(id, opacity(id));
        routedValue(sliceAddress(2, "opacity"), 0.3);
        QVERIFY(ControlWorkQueue::waitingCount() > 0);
        QVERIFY(project->loadFromFile(m_file, false));
        lookBeside();
        QCOMPARE(sliceIds(), ids);
        for (int id : ids) {
            QVERIFY2(qAbs(opacity(id) - before.value(id)) < 1e-4,
                     qPrintable(QStringLiteral("slice %1 has %2").arg(ids.indexOf(id) + 1).arg(opacity(id))));
        }
    }

    // Ctrl+Z pressed after a desk value arrived and before it ran takes
    // that value back: the undo meets what came before it.
    void anUndoKeyMeetsTheValueBeforeIt()
    {
        freshProject();
        const int first = sliceIds().first();
        const double before = opacity(first);
        QVERIFY(activateWindow(window()));
        routedValue(sliceAddress(1, "opacity"), 0.25);
        // The key as the window system hands it over, with no pass of the
        // event loop before it (QTest's own clicks run one per key).
        qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
        qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyRelease, Qt::Key_Z, Qt::ControlModifier);
        drained();
        QVERIFY2(qAbs(opacity(first) - before) < 1e-4, qPrintable(QString::number(opacity(first))));
        keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        drained();
        QVERIFY2(qAbs(opacity(first) - 0.25) < 1e-4, qPrintable(QString::number(opacity(first))));
    }

    // A slice is added, and before its addresses are rebuilt a value for it
    // arrives, then an undo, from the desk or the keyboard: the value runs
    // first, so the undo takes the value back and the slice stays, with the
    // opacity it had.
    void aValueForASliceJustAddedRunsBeforeTheUndoBehindIt_data()
    {
        QTest::addColumn<bool>("key");
        QTest::newRow("the desk's undo") << false;
        QTest::newRow("Ctrl+Z") << true;
    }
    void aValueForASliceJustAddedRunsBeforeTheUndoBehindIt()
    {
        QFETCH(bool, key);
        freshProject();
        if (key)
            QVERIFY(activateWindow(window()));
        project->markHistoryBoundary();
        Area *added = project->newQuadArea();
        project->addPrimitive(added);
        const int id = added->id();
        const double before = opacity(id);
        QCOMPARE(sliceIds().size(), Slices + 1);
        // No pass of the event loop from the add to the undo: the rebuild
        // of the addresses is still due.
        routedValue(sliceAddress(Slices + 1, "opacity"), 0.3);
        if (key) {
            qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
            qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyRelease, Qt::Key_Z, Qt::ControlModifier);
        } else {
            routedValue("/korbo/project/undo");
        }
        drained();
        QVERIFY2(slice(id), "the undo took the slice away, not the value");
        QVERIFY2(qAbs(opacity(id) - before) < 1e-4, qPrintable(QString::number(opacity(id))));
    }

    // Desk messages (values, toggles, snapshot, select, undo, redo) over UDP
    // and the operator's keys and clicks (delete, paste, undo, redo, the
    // snapshot's panel) at random moments: the GUI thread runs the desk's
    // work now at once, now long after the operator acted. The project ends
    // as the model ends with the same events in the order they arrived.
    // Desk messages over UDP (values, repeated as a fader sends them,
    // toggles, snapshot, select, undo, redo), the key map's keys, a master's
    // relayed values, and the operator's keys and clicks (delete, paste,
    // undo, redo, the snapshot's panel), with a load of the file among them,
    // at random moments: the GUI thread runs the desk's work now at once,
    // now long after it came, behind undos, redos, deletes and pastes that
    // had not run when it came. The project ends as the model ends with the
    // same events in the order they arrived.
    void theDeskAndTheHandInArrivalOrder_data()
    {
        QTest::addColumn<quint32>("seed");
        // Slices deleted and pasted, or snapshots switched: a snapshot gives
        // the slices it holds their place in the order back too, which the
        // model leaves out.
        QTest::addColumn<bool>("snapshots");
        for (quint32 seed : {11u, 117u, 4242u}) {
            QTest::newRow(qPrintable(QStringLiteral("slices, seed %1").arg(seed))) << seed << false;
            QTest::newRow(qPrintable(QStringLiteral("snapshots, seed %1").arg(seed))) << seed << true;
        }
    }
    void theDeskAndTheHandInArrivalOrder()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, snapshots);
        freshProject();
        QVERIFY(activateWindow(window()));
        Model model;
        for (int id : sliceIds())
            model.now.slices.append(SliceState{id, slice(id)->name(), opacity(id), rect(id)});
        for (const SliceState &s : qAsConst(model.now.slices)) {
            model.now.saved[0].insert(s.id, Values{s.opacity, s.rect});
            model.now.saved[1].insert(s.id, Values{s.opacity, s.rect});
        }
        model.currentId = project->currentPrimitive()->id();
        model.history = {model.now};
        model.file = model.now;
        model.fileCurrentId = model.currentId;

        QRandomGenerator random(seed);
        QString lastAddress;
        QStringList events;
        constexpr int Events = 44;
        const int loadAt = 12 + int(random.bounded(20));
        for (int n = 0; n < Events; ++n) {
            const int count = model.now.slices.size();
            const int roll = int(random.bounded(100));
            QString event;
            if (n == loadAt) {
                // The window loads the file again while what the desk sent
                // may still wait.
                QVERIFY(project->loadFromFile(m_file, false));
                lookBeside();
                QVERIFY(activateWindow(window()));
                model.load();
                event = QStringLiteral("load");
            } else if (roll < 24) {
                // A value; now and then the next value of the same address,
                // as a fader moving.
                QByteArray address = sliceAddress(1 + int(random.bounded(count)), "opacity");
                if (lastAddress.endsWith(QLatin1String("/opacity")) && random.bounded(2) == 0)
                    address = lastAddress.toLatin1();
                const int number = address.mid(int(qstrlen("/korbo/project/slice"))).split('/').first().toInt();
                const double value = (1 + int(random.bounded(7))) / 8.0;
                routedValue(address, value);
                model.setOpacity(number, value, QString::fromLatin1(address));
                lastAddress = QString::fromLatin1(address);
                event = QStringLiteral("desk %1 %2").arg(lastAddress).arg(value);
            } else if (roll < 30) {
                // The key map's value keys, or its flip.
                const int which = int(random.bounded(3));
                const int key = which == 0 ? FirstKey : which == 1 ? SecondKey : FlipKey;
                mapKey(key);
                if (key == FlipKey) {
                    model.flipRect(1);
                    lastAddress.clear();
                } else {
                    model.keyValue(key == FirstKey ? 1 : 2, key == FirstKey ? 0.3125 : 0.6875);
                    lastAddress.clear();
                }
                event = QStringLiteral("key map %1").arg(which);
            } else if (roll < 35) {
                // A value the master relays.
                const int number = 1 + int(random.bounded(count));
                const QByteArray address = sliceAddress(number, "opacity");
                const double value = (1 + int(random.bounded(15))) / 16.0;
                relayed(address, value);
                lastAddress = QString::fromLatin1(address);
                model.setOpacity(number, value, lastAddress);
                event = QStringLiteral("relay %1 %2").arg(lastAddress).arg(value);
            } else if (roll < 42) {
                const int number = 1 + int(random.bounded(count));
                const QByteArray address = sliceAddress(number, "input/onlyrect");
                routedValue(address, -1.0);
                model.flipRect(number);
                lastAddress.clear();
                event = QStringLiteral("desk %1 -1").arg(QString::fromLatin1(address));
            } else if (roll < 47 && snapshots && lastAddress != QLatin1String("/korbo/project/snapshot")) {
                // A switch is a value of its address: two in a row would be
                // one step, which the model leaves out.
                const int snapshot = model.now.snapshot == 0 ? 1 : 0;
                routedInt("/korbo/project/snapshot", snapshot);
                model.switchTo(snapshot);
                lastAddress = QStringLiteral("/korbo/project/snapshot");
                event = QStringLiteral("desk snapshot %1").arg(snapshot);
            } else if (roll >= 47 && roll < 52) {
                const int index = int(random.bounded(count));
                routedInt("/korbo/project/select", index);
                model.select(index);
                lastAddress.clear();
                event = QStringLiteral("desk select %1").arg(index);
            } else if (roll < 59 && model.canUndo()) {
                routedValue("/korbo/project/undo");
                model.undo();
                lastAddress.clear();
                event = QStringLiteral("desk undo");
            } else if (roll < 64 && model.canRedo()) {
                routedValue("/korbo/project/redo");
                model.redo();
                lastAddress.clear();
                event = QStringLiteral("desk redo");
            } else if (roll < 73 && !snapshots && count > 2) {
                removeCurrent();
                model.removeCurrent();
                lastAddress.clear();
                event = QStringLiteral("hand delete");
            } else if (roll < 82 && !snapshots && count < 7) {
                const QList<int> idsBefore = sliceIds();
                keys(Qt::Key_C, Qt::ControlModifier);
                keys(Qt::Key_V, Qt::ControlModifier);
                int pasted = -1;
                QTRY_VERIFY_WITH_TIMEOUT(
                    [&] {
                        for (int id : sliceIds()) {
                            if (!idsBefore.contains(id))
                                pasted = id;
                        }
                        return pasted >= 0;
                    }(),
                    ActPatienceMs);
                model.paste(pasted);
                lastAddress.clear();
                event = QStringLiteral("hand paste");
            } else if (roll < 88 && model.canUndo()) {
                keys(Qt::Key_Z, Qt::ControlModifier);
                model.undo();
                lastAddress.clear();
                event = QStringLiteral("hand undo");
            } else if (roll < 92 && model.canRedo()) {
                keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                model.redo();
                lastAddress.clear();
                event = QStringLiteral("hand redo");
            } else if (roll >= 92 && snapshots) {
                const int snapshot = model.now.snapshot == 0 ? 1 : 0;
                chooseSnapshot(snapshot);
                model.switchTo(snapshot);
                lastAddress.clear();
                event = QStringLiteral("hand snapshot %1").arg(snapshot);
            }
            if (QTest::currentTestFailed())
                return;
            if (event.isEmpty())
                continue;
            events << event;
            // Now and then the GUI thread gets to run what waits before the
            // next event; otherwise it runs once the operator acts or at the
            // end. A slice number names the slice at that place once
            // everything that came before the message has run, the desk's
            // own undo or redo ahead of it included.
            if (random.bounded(3) == 0)
                drained();
        }
        drained();

        const QString trail = events.join(QLatin1String("; "));
        QList<int> expectedIds;
        for (const SliceState &s : qAsConst(model.now.slices))
            expectedIds << s.id;
        QVERIFY2(sliceIds() == expectedIds, qPrintable(trail));
        const QUuid expectedSnapshot = model.now.snapshot == 0 ? QUuid() : LookId;
        QVERIFY2(project->currentSnapshotId() == expectedSnapshot, qPrintable(trail));
        for (const SliceState &s : qAsConst(model.now.slices)) {
            QVERIFY2(qAbs(opacity(s.id) - s.opacity) < 1e-4,
                     qPrintable(QStringLiteral("%1: opacity %2, the model %3; %4")
                                    .arg(s.name).arg(opacity(s.id)).arg(s.opacity).arg(trail)));
            QVERIFY2(rect(s.id) == s.rect, qPrintable(QStringLiteral("%1: rectangle input %2, the model %3; %4")
                                                          .arg(s.name).arg(rect(s.id)).arg(s.rect).arg(trail)));
        }
        QVERIFY2(project->currentPrimitive() && project->currentPrimitive()->id() == model.currentId, qPrintable(trail));
    }
};

KORBO_TEST_GUI_MAIN(TstDeskArrival)
#include "tst_deskarrival.moc"
