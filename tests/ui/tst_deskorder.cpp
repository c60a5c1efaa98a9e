// The desk's commands and values, from every source, run in the order they
// came: an OSC message that the port's reader has taken, then a MIDI
// control or a key of the key map, both before the GUI thread runs a pass
// of its event loop. OSC "snapshot 1" then slice 2's opacity by MIDI (or a
// key) puts the value in snapshot 1, and the base snapshot keeps its own;
// OSC opacity then MIDI (or a key) opacity leaves the later value. The real
// main window hears OSC over UDP on its input port, MIDI through a device's
// parser on an input thread, keys through its window. A value for an
// address that the next rebuild of the project's addresses brings waits
// for that rebuild.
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

#include "tests/support/DeskOverUdp.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QDeadlineTimer>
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
const QUuid LookId("{00000000-0000-0000-0000-00000000a001}");

// The log lines of a stretch of a test, each handed on as well.
QStringList *capturedLog = nullptr;
QtMessageHandler previousHandler = nullptr;
QMutex capturedLock; // the OSC reader logs too
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker locker(&capturedLock);
        if (capturedLog)
            capturedLog->append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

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
        QDeadlineTimer hang(20000);
        while (m_routed->load() <= before && !hang.hasExpired())
            QThread::msleep(2);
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
    bool activate()
    {
        return ProgressWait::waitFor(
            [this] {
                window()->activateWindow();
                QApplication::setActiveWindow(window());
                return QApplication::activeWindow() == window();
            },
            30000);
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
        // The addresses of the loaded project exist.
        barrier();
    }
    void init()
    {
        QVERIFY(activate());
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

        QStringList log;
        capturedLog = &log;
        previousHandler = qInstallMessageHandler(captureLog);
        m_desk.send(context(), "/korbo/project/undo");
        m_desk.send(context(), "/korbo/project/slice9/opacity", 0.6);
        // A desk's own heartbeat, under no root of the program's addresses:
        // no rebuild brings it, so it is dropped at once, without a word.
        m_desk.send(context(), "/ping", 1.0);
        m_desk.send(context(), second.toLatin1(), 0.3);
        QTRY_VERIFY_WITH_TIMEOUT(slice(m_secondId) && qAbs(opacity(m_secondId) - 0.3) < 1e-4, 20000);
        barrier();
        qInstallMessageHandler(previousHandler);
        {
            QMutexLocker locker(&capturedLock);
            capturedLog = nullptr;
        }
        QVERIFY2(log.contains(QStringLiteral("/korbo/project/slice9/opacity: not run, the address does not exist.")),
                 qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY2(!log.join(QLatin1Char('\n')).contains(QStringLiteral("/ping")), qPrintable(log.join(QLatin1Char('\n'))));
    }
};

KORBO_TEST_GUI_MAIN(TstDeskOrder)
#include "tst_deskorder.moc"
