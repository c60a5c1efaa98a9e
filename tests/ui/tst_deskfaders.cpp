// A desk moves every fader of a 64-slice show at once: the opacity of each
// slice, 101 values each, the messages of the faders interleaved, 6,464 in
// all, over UDP to the real main window's input port, all of them read by
// the port's reader while the GUI thread runs no event. One value per fader
// waits (the newest), nothing is dropped and the log says nothing of it;
// the faders' final positions land, all in one pass of the event loop with
// no paint of any window between them.
#include "control/ControlWorkQueue.h"
#include "control/OSCPacket.h"
#include "control/OSCPort.h"
#include "model/Area.h"
#include "model/Parameter.h"
#include "model/Project.h"

#include "tests/support/DeskOverUdp.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OscDatagram.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <memory>

namespace {

constexpr int Side = 8; // 64 slices
constexpr int Rounds = 101;
// Well inside the socket's receive buffer.
constexpr int Burst = 64;

// Counts paints of every window and widget of the program.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest)
            ++paints;
        return false;
    }
};

float valueOf(int round, int fader)
{
    return 0.1f + 0.7f * float(round) / float(Rounds - 1) + 0.001f * float(fader);
}

} // namespace

class TstDeskFaders : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(startWindow());
        QVERIFY(m_dir.isValid());
        const QString file = m_dir.filePath(QStringLiteral("faders.kbo"));
        QVERIFY(writeSliceGridProject(file, Side, Side));
        QVERIFY(project->loadFromFile(file, false));
        QTRY_VERIFY(!project->busy());
        QCOMPARE(project->areas().size(), Side * Side);
    }
    void cleanupTestCase() { closeWindow(); }

    void everyFaderEndsOnItsFinalPosition()
    {
        const QList<Area *> slices = project->areas();
        QList<QByteArray> addresses;
        for (Area *slice : slices)
            addresses << DeskOverUdp::opacityAddress(project, slice->id());
        // The addresses of the loaded project exist.
        DeskOverUdp desk;
        desk.send(context(), addresses.last(), 0.05);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(slices.last()->opacityParameter()->toDouble() - 0.05) < 1e-4, 20000);
        settleState();

        OSCPort *port = context().oscInputPort();
        const auto routed = std::make_shared<std::atomic<int>>(0);
        const QMetaObject::Connection counting = connect(
            port, &OSCPort::recievePacket, port, [routed](OSCPacket *) { ++*routed; }, Qt::DirectConnection);
        // When each fader's value is applied, and whether the canvas painted
        // between the first and the last of them.
        int applied = 0;
        int paintsBetween = -1;
        PaintCounter paints;
        qApp->installEventFilter(&paints);
        int paintsAtFirst = 0;
        QList<QMetaObject::Connection> watching;
        for (int i = 0; i < slices.size(); ++i) {
            watching << connect(slices.at(i)->opacityParameter(), &Parameter::valueChange, this, [&, i] {
                if (qAbs(slices.at(i)->opacityParameter()->toDouble() - valueOf(Rounds - 1, i)) > 1e-4)
                    return;
                if (applied++ == 0)
                    paintsAtFirst = paints.paints;
                if (applied == slices.size())
                    paintsBetween = paints.paints - paintsAtFirst;
            });
        }

        LogCapture capture;
        QUdpSocket socket;
        int sent = 0;
        bool allRouted = true;
        for (int round = 0; round < Rounds && allRouted; ++round) {
            for (int i = 0; i < slices.size(); ++i) {
                socket.writeDatagram(OscDatagram::oscMessage(addresses.at(i), valueOf(round, i)),
                                     QHostAddress::LocalHost, port->port());
                if (++sent % Burst)
                    continue;
                // The reader routes them while this (the GUI) thread runs no
                // event at all.
                ProgressWait::waitWithoutEvents([&] { return routed->load() >= sent; }, 20000, 1);
                allRouted = routed->load() == sent;
            }
        }
        disconnect(counting);
        QVERIFY2(allRouted, "the OSC reader did not route every message");
        QCOMPARE(sent, Rounds * Side * Side);
        // One value per fader waits: the newest.
        QCOMPARE(ControlWorkQueue::waitingCount(), slices.size());

        QTRY_COMPARE_WITH_TIMEOUT(applied, slices.size(), 30000);
        QCoreApplication::processEvents();
        capture.stop();
        const QStringList log = capture.lines();
        for (const QMetaObject::Connection &c : watching)
            disconnect(c);
        qApp->removeEventFilter(&paints);

        for (int i = 0; i < slices.size(); ++i)
            QVERIFY2(qAbs(slices.at(i)->opacityParameter()->toDouble() - valueOf(Rounds - 1, i)) < 1e-4,
                     qPrintable(QStringLiteral("fader %1 at %2").arg(i).arg(slices.at(i)->opacityParameter()->toDouble())));
        QCOMPARE(paintsBetween, 0);
        const QString joined = log.join(QLatin1Char('\n'));
        QVERIFY2(!joined.contains(QStringLiteral("dropped")), qPrintable(joined));
        QVERIFY2(!joined.contains(QStringLiteral("not run")), qPrintable(joined));
    }
};

KORBO_TEST_GUI_MAIN(TstDeskFaders)
#include "tst_deskfaders.moc"
