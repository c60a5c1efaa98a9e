// The desk's commands and values, from every source, run in the order they
// came: an OSC message that the port's reader has taken, then a MIDI
// control or a key of the key map, both before the GUI thread runs a pass
// of its event loop. OSC "snapshot 1" then slice 2's opacity by MIDI (or a
// key) puts the value in snapshot 1, and the base snapshot keeps its own;
// OSC opacity then MIDI (or a key) opacity leaves the later value. The real
// main window hears OSC over UDP on its input port, MIDI through a device's
// parser on an input thread, keys through its window. A value for an
// address that the next rebuild of the project's addresses brings waits
// for that rebuild, holding back only the project's own work behind it.
// Nothing the desk sends during an undo or a redo is lost; what comes
// during a load is declined with a log line.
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
#include "model/ProjectLoadState.h"
#include "model/ProjectSnapshots.h"
#include "network/ProjectSync.h"
#include "network/ProjectSyncPayloads.h"

#include "tests/support/DeskOverUdp.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"
#include "tests/support/x11/KeyFocus.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// The MIDI fader of the second slice's opacity, on channel 1.
constexpr uchar FaderCc = 9;
// The keys of the key map that set the second slice's opacity to 0.5 and 0.7.
constexpr int HalfKey = Qt::Key_F9;
constexpr int MostKey = Qt::Key_F10;
// The key of the key map that sets the window's adjustment pattern 2.
constexpr int PatternKey = Qt::Key_F8;
const QUuid LookId("{00000000-0000-0000-0000-00000000a001}");

} // namespace

class TstDeskOrder : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;
    DeskOverUdp m_desk;
    std::unique_ptr<MidiDevice> m_midi;
    // Datagrams the port's reader has routed (counted in the reader thread).
    std::shared_ptr<std::atomic<int>> m_routed = std::make_shared<std::atomic<int>>(0);
    int m_firstId = -1;
    int m_secondId = -1;

    Area *slice(int id) const { return DeskOverUdp::sliceById(project, id); }
    double opacity(int id) const { return slice(id)->opacityParameter()->toDouble(); }
    ProjectSnapshots *snapshots() const { return ProjectSnapshots::of(project); }

    // An OSC message sent and routed by the port's reader, while this (the
    // GUI) thread runs no event at all.
    void oscRouted(const QByteArray &address, const QVariant &value)
    {
        const int before = m_routed->load();
        m_desk.send(context(), address, value);
        ProgressWait::waitWithoutEvents([&] { return m_routed->load() > before; }, 20000);
        QVERIFY2(m_routed->load() > before, "the OSC reader did not route the message");
    }
    // The value asked of the second slice's opacity by MIDI or by the key
    // map, still without a pass of the event loop (a key goes through the
    // window at once, as the window system delivers it).
    double fromOtherSource(const QString &source, double wanted)
    {
        if (source == QLatin1String("midi")) {
            const int v = qRound(wanted * 127);
            const QByteArray bytes = QByteArray("\xB0", 1) + char(FaderCc) + char(v);
            MidiDevice *device = m_midi.get();
            std::thread input([device, bytes] {
                device->deliver(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()));
            });
            input.join();
            return v / 127.0;
        }
        const int key = qFuzzyCompare(wanted, 0.5) ? HalfKey : MostKey;
        qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyPress, key, Qt::NoModifier);
        qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyRelease, key, Qt::NoModifier);
        return wanted;
    }
    // Everything asked before has run once an OSC value sent after it has
    // (the first slice's opacity, which no row looks at otherwise).
    void barrier()
    {
        static double level = 0.2;
        level = level > 0.5 ? 0.2 : level + 0.05;
        m_desk.send(context(), DeskOverUdp::opacityAddress(project, m_firstId), level);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(opacity(m_firstId) - level) < 1e-4, 20000);
        QCoreApplication::processEvents();
    }
    // A value the master relays to this node, handled as the network
    // controller's queued command reaches it.
    void relay(const QString &address, const QVariant &value)
    {
        ProjectSync *sync = context().projectSync();
        QVERIFY(sync);
        QVERIFY(QMetaObject::invokeMethod(sync, "oscArrived", Qt::DirectConnection, Q_ARG(QUuid, QUuid()),
                                          Q_ARG(QByteArray, ProjectSyncPayloads::writeOsc(address, value))));
    }
    static bool known(const QString &address)
    {
        QMutexLocker locker(OperateSystemController::mutex());
        return !OperateSystemController::instance()->itemsFor(address).isEmpty();
    }
    void selectSnapshot(const QUuid &id)
    {
        snapshots()->selectSnapshot(id);
        QTRY_COMPARE(project->currentSnapshotId(), id);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startWindow());
        QVERIFY(m_dir.isValid());
        const QString file = m_dir.filePath(QStringLiteral("desk.kbo"));
        QVERIFY(writeSliceGridProject(file, 2, 1));
        QVERIFY(project->loadFromFile(file, false));
        QTRY_VERIFY(!project->busy());
        QCOMPARE(project->areas().size(), 2);
        m_firstId = project->areas().at(0)->id();
        m_secondId = project->areas().at(1)->id();
        QVERIFY(snapshots());
        snapshots()->addSnapshot(QStringLiteral("Look"), LookId, QUuid());
        selectSnapshot(QUuid());
        std::shared_ptr<std::atomic<int>> routed = m_routed;
        connect(
            context().oscInputPort(), &OSCPort::recievePacket, this, [routed](OSCPacket *) { ++*routed; },
            Qt::DirectConnection);

        m_midi.reset(MidiDevice::detached(71, QStringLiteral("desk order input")));
        connect(m_midi.get(), &MidiDevice::messageReady, MidiController::instance(), &MidiController::messageReady,
                Qt::DirectConnection);
        MidiController *midi = MidiController::instance();
        midi->setLearnForTarget(QString());
        midi->addAssignment(MidiAssignment(QString::fromLatin1(DeskOverUdp::opacityAddress(project, m_secondId)), 0,
                                           FaderCc, MidiAssignment::None, false, false, 0));
        const QString opacity = QString::fromLatin1(DeskOverUdp::opacityAddress(project, m_secondId));
        KeysControlManager::instance()->addKey(
            KeyAssignment{QKeySequence(HalfKey), opacity, 0.5, KeyAssignment::ScopeGlobal});
        KeysControlManager::instance()->addKey(
            KeyAssignment{QKeySequence(MostKey), opacity, 0.7, KeyAssignment::ScopeGlobal});
        KeysControlManager::instance()->addKey(
            KeyAssignment{QKeySequence(PatternKey), QStringLiteral("/korbo/view/pattern"), 2, KeyAssignment::ScopeGlobal});
        // The addresses of the loaded project exist.
        barrier();
    }
    void init()
    {
        QVERIFY(activateWindow(window()));
        // Both snapshots hold the second slice fully opaque; the base is on.
        selectSnapshot(LookId);
        slice(m_secondId)->opacityParameter()->setNormalizedValue(1.0);
        selectSnapshot(QUuid());
        slice(m_secondId)->opacityParameter()->setNormalizedValue(1.0);
        // The addresses of both slices exist (rebuilt 200 ms after the
        // project's last change).
        QTRY_VERIFY_WITH_TIMEOUT(known(QString::fromLatin1(DeskOverUdp::opacityAddress(project, m_secondId))), 20000);
        barrier();
    }
    void cleanupTestCase()
    {
        m_midi.reset();
        closeWindow();
    }

    void sources_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("midi") << QStringLiteral("midi");
        QTest::newRow("key map") << QStringLiteral("keys");
    }

    // OSC "snapshot 1", then the value: it lands in snapshot 1.
    void aValueAfterASnapshotLandsInThatSnapshot_data() { sources_data(); }
    void aValueAfterASnapshotLandsInThatSnapshot()
    {
        QFETCH(QString, source);
        oscRouted("/korbo/project/snapshot", 1);
        const double value = fromOtherSource(source, 0.5);
        barrier();
        QCOMPARE(project->currentSnapshotId(), LookId);
        QVERIFY2(qAbs(opacity(m_secondId) - value) < 1e-4, qPrintable(QString::number(opacity(m_secondId))));
        selectSnapshot(QUuid());
        QCOMPARE(opacity(m_secondId), 1.0);
    }

    // OSC opacity 0.3, then the other source's 0.7: 0.7 stays.
    void theLaterValueStays_data() { sources_data(); }
    void theLaterValueStays()
    {
        QFETCH(QString, source);
        oscRouted(DeskOverUdp::opacityAddress(project, m_secondId), 0.3);
        const double value = fromOtherSource(source, 0.7);
        barrier();
        QVERIFY2(qAbs(opacity(m_secondId) - value) < 1e-4, qPrintable(QString::number(opacity(m_secondId))));
    }


    // The desk's undo brings back the second slice, whose addresses come
    // with the rebuild 200 ms after it: its opacity sent right behind the
    // undo waits for them and lands on it. An address that the rebuild does
    // not bring (a ninth slice) is dropped after it, and the log says so.
    void aValueForAnAddressAnUndoBringsBackWaitsForIt()
    {
        const QString second = QStringLiteral("/korbo/project/slice2/opacity");
        settleState();
        project->deletePrimitives({m_secondId});
        settleState();
        QTRY_VERIFY_WITH_TIMEOUT(!known(second), 20000);
        QVERIFY(!slice(m_secondId));

        LogCapture capture;
        m_desk.send(context(), "/korbo/project/undo");
        m_desk.send(context(), "/korbo/project/slice9/opacity", 0.6);
        // A desk's own heartbeat, under no root of the program's addresses:
        // no rebuild brings it, so it is dropped at once, without a word.
        m_desk.send(context(), "/ping", 1.0);
        m_desk.send(context(), second.toLatin1(), 0.3);
        QTRY_VERIFY_WITH_TIMEOUT(slice(m_secondId) && qAbs(opacity(m_secondId) - 0.3) < 1e-4, 20000);
        barrier();
        capture.stop();
        const QStringList log = capture.lines();
        QVERIFY2(log.contains(QStringLiteral("/korbo/project/slice9/opacity: not run, the address does not exist.")),
                 qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY2(!log.join(QLatin1Char('\n')).contains(QStringLiteral("/ping")), qPrintable(log.join(QLatin1Char('\n'))));
    }

    // A value for a slice the undo brings back, arriving after the undo was
    // taken from the queue and before the undo says its rebuild is due (here
    // as it begins: its log line), waits for the undo and lands; it is not
    // let go without a word because nothing waited at that moment. The undo
    // from the desk and by key.
    void aValueArrivingAsTheUndoBeginsWaitsForIt_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("desk") << false;
        QTest::newRow("keys") << true;
    }
    void aValueArrivingAsTheUndoBeginsWaitsForIt()
    {
        QFETCH(bool, byKey);
        const QString second = QStringLiteral("/korbo/project/slice2/opacity");
        settleState();
        project->deletePrimitives({m_secondId});
        settleState();
        QTRY_VERIFY_WITH_TIMEOUT(!known(second), 20000);

        static DeskOverUdp *desk = nullptr;
        static const WorkContext *deskContext = nullptr;
        static QByteArray address;
        static bool queued = false;
        static QtMessageHandler previous = nullptr;
        desk = &m_desk;
        deskContext = &context();
        address = second.toLatin1();
        queued = false;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &where, const QString &msg) {
            if (desk && msg.contains(QLatin1String("Undo ...")) && QThread::currentThread() == qApp->thread()) {
                DeskOverUdp *sender = desk;
                desk = nullptr;
                sender->send(*deskContext, address, 0.3);
                // The port's reader takes it while the undo still runs.
                ProgressWait::waitWithoutEvents([] { return ControlWorkQueue::waitingCount() > 0; }, 20000);
                queued = ControlWorkQueue::waitingCount() > 0;
            }
            if (previous)
                previous(type, where, msg);
        });
        const auto unhook = qScopeGuard([] {
            qInstallMessageHandler(previous);
            desk = nullptr;
        });
        if (byKey)
            QTest::keyClick(window()->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
        else
            m_desk.send(context(), "/korbo/project/undo");
        QTRY_VERIFY_WITH_TIMEOUT(!desk, 20000);
        QVERIFY2(queued, "the value that came during the undo did not wait in the queue");
        QTRY_VERIFY_WITH_TIMEOUT(slice(m_secondId) && qAbs(opacity(m_secondId) - 0.3) < 1e-4, 20000);
        barrier();
    }

    // A desk message for an address that the project's next rebuild may
    // bring (a slice not there) waits for no timer once its turn comes: the
    // key map's flush makes the due rebuild then, the message is dropped
    // with its log line, and the key map's value asked after it and a key
    // for another module (the window's adjustment pattern) act at once, in
    // their order, as a menu shortcut would, without a pass of the event
    // loop.
    void aKeyActsAtOnceBesideWorkThatWaitsForAnAddress()
    {
        QCOMPARE(project->adjustmentPattern(), 0);
        LogCapture capture;
        // The project changed: its addresses are rebuilt 200 ms later.
        emit project->projectChanged();
        oscRouted("/korbo/project/slice9/opacity", 0.6);
        fromOtherSource(QStringLiteral("keys"), 0.5);
        qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyPress, PatternKey, Qt::NoModifier);
        qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyRelease, PatternKey, Qt::NoModifier);
        const int patternAtOnce = project->adjustmentPattern();
        const double opacityAtOnce = opacity(m_secondId);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(opacity(m_secondId) - 0.5) < 1e-4, 20000);
        barrier();
        capture.stop();
        const QStringList log = capture.lines();
        project->setAdjustmentPattern(0);
        QCOMPARE(patternAtOnce, 2);
        QVERIFY2(qAbs(opacityAtOnce - 0.5) < 1e-4, qPrintable(QString::number(opacityAtOnce)));
        QVERIFY2(log.contains(QStringLiteral("/korbo/project/slice9/opacity: not run, the address does not exist.")),
                 qPrintable(log.join(QLatin1Char('\n'))));
    }

    // An undo or a redo, from the desk or the keyboard, takes nothing away
    // from the desk: values for the two slices that are there before and
    // after it, arriving while it restores the project (sent from inside
    // it, once it has announced the change, and routed by the port's reader
    // before it ends), land on those slices once it is done. Round after
    // round, each with its own values.
    void valuesArrivingDuringAnUndoOrRedoLand_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("desk") << QStringLiteral("desk");
        QTest::newRow("keys") << QStringLiteral("keys");
    }
    void valuesArrivingDuringAnUndoOrRedoLand()
    {
        QFETCH(QString, how);
        const QByteArray first = DeskOverUdp::opacityAddress(project, m_firstId);
        const QByteArray second = DeskOverUdp::opacityAddress(project, m_secondId);
        const int slices = project->areas().size();

        bool armed = false;
        int sentInside = 0;
        double level = 0;
        bool routedInside = true;
        std::shared_ptr<std::atomic<int>> routed = m_routed;
        const QMetaObject::Connection inside = connect(
            project, &Project::projectChanged, this,
            [&] {
                if (!armed || !project->busy())
                    return;
                armed = false;
                ++sentInside;
                const int before = routed->load();
                m_desk.send(context(), first, level);
                m_desk.send(context(), second, 1.0 - level);
                ProgressWait::waitWithoutEvents([&] { return routed->load() >= before + 2; }, 20000);
                routedInside = routedInside && routed->load() >= before + 2 && project->busy();
            },
            Qt::DirectConnection);
        const auto unhook = qScopeGuard([inside] { disconnect(inside); });
        // Each round a third slice is added; an undo round takes it away, a
        // redo round (after an undo of its own) brings it back and deletes it.
        for (int round = 0; round < 6; ++round) {
            const bool undo = round % 2 == 0;
            level = 0.1 + 0.1 * round;
            settleState();
            MapPrimitive *added = project->newQuadArea();
            project->addPrimitive(added);
            const int addedId = added->id();
            settleState();
            if (!undo) {
                project->undo();
                QTRY_COMPARE(project->areas().size(), slices);
                QTRY_VERIFY(!project->busy());
            }
            armed = true;
            if (how == QLatin1String("desk")) {
                m_desk.send(context(), undo ? "/korbo/project/undo" : "/korbo/project/redo");
            } else {
                const Qt::KeyboardModifiers chord =
                    undo ? Qt::KeyboardModifiers(Qt::ControlModifier) : (Qt::ControlModifier | Qt::ShiftModifier);
                QTest::keyClick(window()->windowHandle(), Qt::Key_Z, chord);
            }
            QTRY_COMPARE_WITH_TIMEOUT(sentInside, round + 1, 20000);
            QVERIFY(routedInside);
            QTRY_COMPARE_WITH_TIMEOUT(project->areas().size(), undo ? slices : slices + 1, 20000);
            QTRY_VERIFY2_WITH_TIMEOUT(qAbs(opacity(m_firstId) - level) < 1e-4
                                          && qAbs(opacity(m_secondId) - (1.0 - level)) < 1e-4,
                                      qPrintable(QStringLiteral("round %1: %2 %3")
                                                     .arg(round)
                                                     .arg(opacity(m_firstId))
                                                     .arg(opacity(m_secondId))),
                                      20000);
            if (!undo) {
                project->deletePrimitives({addedId});
                QCOMPARE(project->areas().size(), slices);
            }
        }
    }

    // A slice added, and before its addresses are rebuilt a value for its
    // new address by a key of the key map, by MIDI or relayed by a master:
    // it waits for the rebuild, as the same value by OSC does, and lands.
    void aValueForANewSliceWaitsForItsAddressFromEverySource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("key map") << QStringLiteral("keys");
        QTest::newRow("midi") << QStringLiteral("midi");
        QTest::newRow("relay") << QStringLiteral("relay");
    }
    void aValueForANewSliceWaitsForItsAddressFromEverySource()
    {
        QFETCH(QString, source);
        const int slices = project->areas().size();
        const QString address = QStringLiteral("/korbo/project/slice%1/opacity").arg(slices + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!known(address), 20000);
        constexpr uchar NewCc = 21;
        constexpr int NewKey = Qt::Key_F11;
        KeysControlManager::instance()->addKey(KeyAssignment{QKeySequence(NewKey), address, 0.25, KeyAssignment::ScopeGlobal});
        MidiController::instance()->addAssignment(
            MidiAssignment(address, 0, NewCc, MidiAssignment::None, false, false, 0));
        const auto unmap = qScopeGuard([&] {
            KeysControlManager::instance()->clearAddress(address);
            MidiController::instance()->clearAddress(address);
        });

        settleState();
        MapPrimitive *added = project->newQuadArea();
        project->addPrimitive(added);
        const int addedId = added->id();
        double value = 0.25;
        if (source == QLatin1String("keys")) {
            qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyPress, NewKey, Qt::NoModifier);
            qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyRelease, NewKey, Qt::NoModifier);
        } else if (source == QLatin1String("midi")) {
            const QByteArray bytes = QByteArray("\xB0", 1) + char(NewCc) + char(32);
            MidiDevice *device = m_midi.get();
            std::thread input([device, bytes] {
                device->deliver(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()));
            });
            input.join();
            value = 32 / 127.0;
        } else {
            relay(address, value);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(opacity(addedId) - value) < 1e-4, qPrintable(QString::number(opacity(addedId))),
                                  20000);
        barrier();
        project->deletePrimitives({addedId});
        QTRY_VERIFY_WITH_TIMEOUT(!known(address), 20000);
        barrier();
    }

    // An address that does not exist is said in the log, once per burst of
    // it, whatever the queue does meanwhile: from the port with the queue
    // idle, from a key of the key map, from MIDI and relayed by a master.
    void anUnknownAddressIsSaidOncePerBurst_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("osc") << QStringLiteral("osc");
        QTest::newRow("key map") << QStringLiteral("keys");
        QTest::newRow("midi") << QStringLiteral("midi");
        QTest::newRow("relay") << QStringLiteral("relay");
    }
    void anUnknownAddressIsSaidOncePerBurst()
    {
        QFETCH(QString, source);
        // An address of its own per row: no row's burst is another's.
        const int number = 40 + QTest::currentDataTag()[0] % 20;
        const QString address = QStringLiteral("/korbo/project/slice%1/opacity").arg(number);
        const QString line = address + QStringLiteral(": not run, the address does not exist.");
        constexpr uchar LostCc = 22;
        constexpr int LostKey = Qt::Key_F12;
        KeysControlManager::instance()->addKey(KeyAssignment{QKeySequence(LostKey), address, 0.5, KeyAssignment::ScopeGlobal});
        MidiController::instance()->addAssignment(
            MidiAssignment(address, 0, LostCc, MidiAssignment::None, false, false, 0));
        const auto unmap = qScopeGuard([&] {
            KeysControlManager::instance()->clearAddress(address);
            MidiController::instance()->clearAddress(address);
        });
        QTRY_COMPARE_WITH_TIMEOUT(ControlWorkQueue::waitingCount(), 0, 20000);

        LogCapture log;
        for (int i = 0; i < 3; ++i) {
            if (source == QLatin1String("osc")) {
                oscRouted(address.toLatin1(), 0.5);
            } else if (source == QLatin1String("keys")) {
                qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyPress, LostKey, Qt::NoModifier);
                qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyRelease, LostKey, Qt::NoModifier);
            } else if (source == QLatin1String("midi")) {
                const QByteArray bytes = QByteArray("\xB0", 1) + char(LostCc) + char(64);
                MidiDevice *device = m_midi.get();
                std::thread input([device, bytes] {
                    device->deliver(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                    std::size_t(bytes.size()));
                });
                input.join();
            } else {
                relay(address, 0.5);
            }
        }
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains(line), qPrintable(log.text()), 20000);
        barrier();
        log.stop();
        QCOMPARE(log.lines().count(line), 1);
    }

    // A message that arrives while a project loads is declined, and the log
    // says so (the file loaded again; sent once the load has announced its
    // new project, and said in the log before the load ends).
    void aValueArrivingDuringALoadIsDeclinedWithALogLine()
    {
        const QByteArray first = DeskOverUdp::opacityAddress(project, m_firstId);
        const QString line = QString::fromLatin1(first) + QStringLiteral(": not run, a project is loading.");
        LogCapture log;
        auto logged = [&] { return log.contains(line); };
        bool sent = false;
        bool loggedInside = false;
        const QMetaObject::Connection inside = connect(
            project, &Project::projectChanged, this,
            [&] {
                if (!ProjectLoadState::loadsNow(project) || sent)
                    return;
                sent = true;
                m_desk.send(context(), first, 0.25);
                ProgressWait::waitWithoutEvents(logged, 20000);
                loggedInside = logged() && ProjectLoadState::loadsNow(project);
            },
            Qt::DirectConnection);
        const auto unhook = qScopeGuard([inside] { disconnect(inside); });
        QVERIFY(project->loadFromFile(m_dir.filePath(QStringLiteral("desk.kbo")), false));
        QTRY_VERIFY(!project->busy());
        QVERIFY(sent);
        QVERIFY2(loggedInside, qPrintable(log.text()));
        m_firstId = project->areas().at(0)->id();
        m_secondId = project->areas().at(1)->id();
        QTRY_VERIFY_WITH_TIMEOUT(known(QString::fromLatin1(first)), 20000);
        barrier();
    }
};

KORBO_TEST_GUI_MAIN(TstDeskOrder)
#include "tst_deskorder.moc"
