// The display going away under the real program, as a logout takes it away:
// the X server ends (killed, or asked to end), or the server closes the
// program's connection. The program runs on an X server of the test's own
// with its output open and values from the desk arriving; the test talks to
// that server only through separate processes, so that its loss is not the
// test's. What counts is what lies on disk afterwards: the backup beside the
// project file, read with the project's own reader, and no crash report; and
// how the process ended.
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/ProjectHistory.h"
#include "model/ProjectSnapshots.h"
#include "model/WarpOperationFactory.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SavedProject.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/XDesktop.h"

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <sys/types.h>

namespace {

enum class Loss {
    ServerKilled,     // SIGKILL to the X server
    ServerEnded,      // SIGTERM to the X server, as the session's end sends it
    ConnectionClosed, // the server closes the program's connection (XKillClient)
    Logout,           // SIGKILL to the X server and SIGHUP to the program at once, as a logout
    WhileHeldUp,      // the server killed while the program is held up with the values unread
};

// Rounds of each way; KORBO_LOGOUT_ROUNDS asks for more in a manual run
// (a logout's crash came in one round of five).
int rounds()
{
    const int asked = qEnvironmentVariableIntValue("KORBO_LOGOUT_ROUNDS");
    return asked > 0 ? asked : 3;
}

// The opacity of the one slice of the file; -1 when it does not load.
double opacityIn(const QString &file)
{
    if (!QFile::exists(file))
        return -1;
    const auto reader = SavedProject::read(file);
    if (!reader || reader->project->areas().size() != 1)
        return -1;
    return reader->project->areas().first()->opacityParameter()->value().toDouble();
}

// The id of a top-level window of that display whose title holds
// titlePart, through xwininfo; empty when there is none.
QString windowId(const QString &display, const QString &titlePart)
{
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display, QStringLiteral("-root"),
                                            QStringLiteral("-tree")});
    if (!ProgressWait::waitForEnd(tree))
        return QString();
    for (const QString &line : QString::fromLocal8Bit(tree.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        const int open = trimmed.indexOf(QLatin1Char('"'));
        const int close = trimmed.indexOf(QLatin1Char('"'), open + 1);
        if (open > 0 && close > open && trimmed.mid(open + 1, close - open - 1).contains(titlePart))
            return trimmed.section(QLatin1Char(' '), 0, 0);
    }
    return QString();
}

// The bytes waiting unread in the UDP sockets bound to this port (the
// receive queues the kernel lists in /proc/net/udp and udp6); -1 when no
// socket is bound to it.
qint64 unreadUdpBytes(quint16 port)
{
    qint64 unread = -1;
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // "sl local_address rem_address st tx_queue:rx_queue ...", the
        // address as hex "ADDRESS:PORT", the queues in hex.
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 5)
                continue;
            bool ok = false;
            if (fields.at(1).split(':').value(1).toUInt(&ok, 16) != port || !ok)
                continue;
            const qint64 rx = fields.at(4).split(':').value(1).toLongLong(&ok, 16);
            if (ok)
                unread = qMax<qint64>(unread, 0) + rx;
        }
    }
    return unread;
}

} // namespace

class TstProgramDisplayLoss : public QObject, public ProgramRun
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QStringList crashReports() const
    {
        const QDir folder(m_xdg.dataHome() + QStringLiteral("/SAFFRELL/Korbo2Vuze"));
        return folder.entryList({QStringLiteral("CrashDump_*")}, QDir::Files);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        QVERIFY2(!oscsend().isEmpty(), "oscsend (liblo-tools) is not installed: run tools/setup");
        QVERIFY(m_dir.isValid());
        registerProcessorPrototypes();
        registerWarpOperations();
        ProjectHistory::install();
        ProjectSnapshots::install();
        MapPrimitive::initMeshIndexBuffers(nullptr);
    }

    // The output open, ten values from the desk, then the display goes. The
    // program ends by itself, without a crash, and its backup holds the
    // last value, which the history was still holding back. Each way of
    // losing the
    // display is tried several times: the loss meets the output's render
    // thread at any point of its frame.
    //
    // A logout takes the server and sends the program SIGHUP together, the
    // output's thread in the middle of its frames: the program ends without
    // a crash, its backup holding the last value, whatever the moment (30
    // to 150 ms after the values). Held up (stopped, as a machine at full
    // load holds it) while the values arrive and the display goes, the
    // program still runs the values that arrived before the loss.
    void theNewestValuesOutliveTheDisplay_data()
    {
        QTest::addColumn<int>("loss");
        QTest::addColumn<int>("afterMs");
        const int total = rounds();
        for (int round = 1; round <= total; ++round) {
            QTest::addRow("server killed %d", round) << int(Loss::ServerKilled) << 0;
            QTest::addRow("server ended %d", round) << int(Loss::ServerEnded) << 0;
            QTest::addRow("connection closed %d", round) << int(Loss::ConnectionClosed) << 0;
            QTest::addRow("logout %d", round) << int(Loss::Logout) << 30 + (round - 1) * 60 % 150;
            QTest::addRow("held up %d", round) << int(Loss::WhileHeldUp) << 0;
        }
    }
    void theNewestValuesOutliveTheDisplay()
    {
        QFETCH(int, loss);
        QFETCH(int, afterMs);
        static int run = 0;
        ++run;
        const QString file = m_dir.filePath(QStringLiteral("lost%1.kbo").arg(run));
        const QString backup = m_dir.filePath(QStringLiteral(".lost%1.kbo.autosave").arg(run));
        QVERIFY(writeSliceGridProject(file, 1, 1));
        const QByteArray saved = readFileBytes(file);

        XDesktop::Server server;
        QVERIFY2(!server.name().isEmpty(), "Xvfb did not start");
        RunningProgram program;
        ProgramStart how({file, QStringLiteral("--opendisplay")});
        how.onDisplay(server.name(), server.processId())
            .readyAt(QStringLiteral("Output screen initializeGL"))
            .untilOscAnswers();
        QVERIFY2(startProgram(program, how), qPrintable(startFailure()));

        // Ten values as a fader sends them, the display lost right after the
        // last: the history still holds the stream's step back, and the
        // backup follows a stream only some time after its values.
        const QString address = QStringLiteral("/korbo/project/slice1/opacity");
        const QStringList reportsBefore = crashReports();
        const int crashLinesBefore = log().count(QStringLiteral("UnhandledException"));
        const qint64 pid = program.process.processId();
        bool stopped = true;
        if (Loss(loss) == Loss::WhileHeldUp) {
            QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
            stopped = ProgressWait::waitFor([pid] { return isStopped(pid); }, 10000);
        }
        double last = 0;
        for (int i = 1; i <= 10; ++i) {
            last = (16 - i) / 16.0; // exact in the message's 32 bits
            QVERIFY(sendOsc({address, QStringLiteral("f"), QString::number(last)}));
        }
        // The values have arrived: the program's reader has taken every
        // datagram from its socket (and queued its work) before the display
        // goes. A busy machine may not have run the reader yet. A program
        // held up reads them only once it goes on, after the loss.
        if (Loss(loss) != Loss::WhileHeldUp)
            QVERIFY2(waitForProgram(program.process, [&] { return unreadUdpBytes(oscPort()) == 0; },
                                    server.processId()),
                     qPrintable(QStringLiteral("%1 bytes of the values unread").arg(unreadUdpBytes(oscPort()))));
        // The moment of the loss among the frames, not a wait for anything.
        if (afterMs > 0)
            QTest::qWait(afterMs);

        switch (Loss(loss)) {
        case Loss::ServerKilled:
            QCOMPARE(::kill(pid_t(server.processId()), SIGKILL), 0);
            break;
        case Loss::Logout:
            QCOMPARE(::kill(pid_t(server.processId()), SIGKILL), 0);
            QCOMPARE(::kill(pid_t(pid), SIGHUP), 0);
            break;
        case Loss::WhileHeldUp:
            QCOMPARE(::kill(pid_t(server.processId()), SIGKILL), 0);
            QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
            QVERIFY2(stopped, "the program did not stop");
            break;
        case Loss::ServerEnded:
            QCOMPARE(::kill(pid_t(server.processId()), SIGTERM), 0);
            break;
        case Loss::ConnectionClosed: {
            const QString id = windowId(server.name(), QStringLiteral("KORBO 2"));
            QVERIFY2(!id.isEmpty(), "the main window is not on the display");
            QCOMPARE(QProcess::execute(QStringLiteral("xkill"),
                                       {QStringLiteral("-display"), server.name(), QStringLiteral("-id"), id}),
                     0);
            break;
        }
        }

        QVERIFY2(program.waitForEnd(), "the program did not end after its display went");
        QVERIFY2(program.process.exitStatus() == QProcess::NormalExit,
                 qPrintable(QStringLiteral("the program crashed:\n") + log().right(3000)));
        QCOMPARE(crashReports(), reportsBefore);
        QVERIFY2(log().count(QStringLiteral("UnhandledException")) == crashLinesBefore, qPrintable(log().right(3000)));
        QCOMPARE(readFileBytes(file), saved);
        QCOMPARE(opacityIn(backup), last);
    }
};

KORBO_TEST_GUI_MAIN(TstProgramDisplayLoss)
#include "tst_programdisplayloss.moc"
