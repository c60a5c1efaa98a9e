// The real program under the test's X display: its main window opens with
// its title and starts its inputs, and as an agent it streams its scene to
// the plug-in's reader through shared memory.
#include "render/agent/AgentDescriptionClient.h"
#include "render/agent/DataStreamSupport.h"
#include "render/agent/SceneMessage.h"

#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUdpSocket>

#include <cstring>
#include <unistd.h>

namespace {

QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../Korbo2Vuze");
}

struct Program
{
    QProcess process;
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void start(const QStringList &args)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(programPath(), QStringList{QStringLiteral("--noQuitConfirm")} + args);
    }
    // SIGTERM, as the system stops it; true when it ended with 0.
    bool stop()
    {
        process.terminate();
        QElapsedTimer t;
        t.start();
        while (process.state() != QProcess::NotRunning && t.elapsed() < 30000) {
            QCoreApplication::processEvents();
            process.waitForFinished(20);
        }
        return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
};

} // namespace

class TstProgram : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
    quint16 m_oscPort = 0;

    QString log() const
    {
        QFile f(m_xdg.dataHome() + QStringLiteral("/SAFFRELL/Korbo2Vuze/korbo2_log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool waitForLog(const QString &text, int count, int timeoutMs = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (log().count(text) >= count)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        // An OSC port of this test's own: other programs may hold the default.
        QUdpSocket probe;
        probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(0));
        m_oscPort = probe.localPort();
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "Korbo2Vuze");
        settings.setValue("OSCINPUTPORT", m_oscPort);
    }

    void mainWindowOpensAndListens()
    {
        const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
        const QString started = QStringLiteral("OSC listining is started on  %1  port").arg(m_oscPort);
        const int before = log().count(started);
        Program program;
        program.start({});
        QVERIFY(program.process.waitForStarted(10000));
        QVERIFY2(waitForLog(started, before + 1), qPrintable(log().right(3000)));
        if (!xwininfo.isEmpty()) {
            // The X server lists every top-level window by title; the title
            // carries the project's caption after "KORBO 2".
            QProcess tree;
            tree.start(xwininfo, {QStringLiteral("-root"), QStringLiteral("-tree")});
            QVERIFY(tree.waitForFinished(10000));
            const QString windows = QString::fromLocal8Bit(tree.readAllStandardOutput());
            QVERIFY2(windows.contains(QStringLiteral("\"KORBO 2")), qPrintable(windows.left(3000)));
        }
        QVERIFY(program.stop());
        const QString run = log().mid(log().lastIndexOf(QStringLiteral("Creating main window...")));
        // The output loop of the editor ran and ended before the hub went.
        const QStringList ordered{QStringLiteral("Run main event loop."),
                                  QStringLiteral("ClockController is started"),
                                  QStringLiteral("ClockController is finished"),
                                  QStringLiteral("Destroying work context..."), QStringLiteral("KORBO 2 exit.")};
        int at = 0;
        for (const QString &line : ordered) {
            const int found = run.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable("missing or out of order: " + line + "\n" + run));
            at = found + line.size();
        }
    }

    // "--agent KEY": the agent destination is built over the project and the
    // plug-in's reader receives its scene.
    void agentStreamsItsScene()
    {
        const QString key = QStringLiteral("prog%1").arg(getpid());
        QSharedMemory table(AgentDescriptionClient::segmentName(key));
        QVERIFY(table.create(AgentsTable::segmentSize));
        AgentSlot slot{};
        slot.used = 1;
        slot.agentId = 5;
        std::strcpy(slot.description.positionName, "Main");
        slot.description.viewportRight = 799;
        slot.description.viewportBottom = 599;
        slot.description.HardwareWidth = slot.description.Width = 800;
        slot.description.HardwareHeight = slot.description.Height = 600;
        table.lock();
        std::memset(table.data(), 0, AgentsTable::segmentSize);
        std::memcpy(table.data(), &slot, sizeof slot);
        table.unlock();

        DataStreamSupport reader(key);
        QSignalSpy received(&reader, &DataStreamSupport::recievedData);
        reader.startReceiving();

        Program program;
        program.start({QStringLiteral("--agent"), key});
        QVERIFY(program.process.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(received.count() >= 1, 60000);
        ParsedScene scene;
        QString error;
        QVERIFY2(parseSceneMessage(received.last().first().toByteArray(), &scene, &error), qPrintable(error));
        QCOMPARE(scene.header.areaCount, 1); // the agent's new project
        QCOMPARE(scene.header.targetWidth, 800); // sized by the agent's viewport
        QCOMPARE(scene.header.targetHeight, 600);
        QVERIFY(program.stop());
    }
};

KORBO_TEST_GUILESS_MAIN(TstProgram)
#include "tst_program.moc"
