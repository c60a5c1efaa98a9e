// The real program under the test's X display: its main window opens with
// its title and starts its inputs, feeds the observer's shared memory and
// ends without a thread left, and as an agent it streams its scene to the
// plug-in's reader through shared memory.
#include "render/agent/AgentDescriptionClient.h"
#include "render/agent/DataStreamSupport.h"
#include "render/agent/SceneMessage.h"
#include "app/WorkContext.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"

#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include "app/StartParameters.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QProcess>
#include <QSaveFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <cstring>
#include <memory>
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

    // The native window the running program recorded in the settings.
    WId waitForWindowId()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "Korbo2Vuze");
            const WId id = WId(settings.value("windowid_").toULongLong());
            if (id != 0)
                return id;
            QTest::qWait(100);
        }
        return 0;
    }
    // Place and size of a top-level window as the X server has them.
    static QRect windowGeometry(WId id)
    {
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
        if (!info.waitForFinished(10000))
            return {};
        const QString text = QString::fromLocal8Bit(info.readAllStandardOutput());
        auto field = [&text](const QString &name) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QRegularExpression::escape(name))).match(text);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        return QRect(field(QStringLiteral("Absolute upper-left X")), field(QStringLiteral("Absolute upper-left Y")),
                     field(QStringLiteral("Width")), field(QStringLiteral("Height")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        if (!MapPrimitive::glReady())
            MapPrimitive::initMeshIndexBuffers(nullptr);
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

    // Another process (this test) reads the observer block the program keeps
    // for its project: the version, the path, a heartbeat that moves and a
    // frame rate. With --debug the hang watchdog watches the live program
    // and never fires; the program then ends within a bound, its window's
    // services taken apart before the hub.
    void observerBlockAndEnd()
    {
        QTemporaryDir dir;
        // A name of this run's own: a segment left by a killed run lingers.
        const QString name = QStringLiteral("observed%1").arg(getpid());
        const QString file = dir.filePath(name + QStringLiteral(".show.kbo"));
        {
            WorkContext context;
            Project project(&context);
            project.newDefault();
            QSaveFile out(file);
            QVERIFY(project.saveToDevice(&out, false));
        }
        Program program;
        program.start({QStringLiteral("--debug"), file});
        QVERIFY(program.process.waitForStarted(10000));

        QSharedMemory block(QStringLiteral("KORBO_OBSERVER_") + name);
        QVERIFY2(QTest::qWaitFor([&block] { return block.attach(QSharedMemory::ReadOnly); }, 45000),
                 qPrintable(log().right(3000)));
        QElapsedTimer ticking;
        ticking.start();
        QCOMPARE(block.size(), 2064);
        auto read = [&block] {
            block.lock();
            const QByteArray bytes(static_cast<const char *>(block.constData()), 2064);
            block.unlock();
            return bytes;
        };
        // Little-endian fields at fixed offsets: u32 version, f32 rate,
        // u64 heartbeat, then the path in UTF-16 up to its 0 unit.
        auto u32 = [](const QByteArray &b, int at) {
            return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
                | quint32(quint8(b[at + 3])) << 24;
        };
        auto u64 = [&u32](const QByteArray &b, int at) { return quint64(u32(b, at)) | quint64(u32(b, at + 4)) << 32; };
        auto pathOf = [](const QByteArray &b) {
            QString path;
            for (int at = 16; at + 1 < 2064; at += 2) {
                const ushort unit = ushort(quint8(b[at]) | quint8(b[at + 1]) << 8);
                if (!unit)
                    break;
                path.append(QChar(unit));
            }
            return path;
        };
        // The test may attach before the program has filled the block.
        QVERIFY2(QTest::qWaitFor([&] { return pathOf(read()) == file; }, 30000), qPrintable(pathOf(read())));
        QByteArray bytes = read();
        QCOMPARE(u32(bytes, 0), 0x00020300u);
        const quint64 first = u64(bytes, 8);
        QTRY_VERIFY_WITH_TIMEOUT(u64(read(), 8) >= first + 3, 30000);
        const quint32 rateBits = u32(read(), 4);
        float rate = 0;
        std::memcpy(&rate, &rateBits, 4);
        QVERIFY(qIsFinite(rate) && rate >= 0);
        block.detach();

        // Past the watchdog's limit (about 6.5 s) the live program is not hung.
        while (ticking.elapsed() < 8000)
            QTest::qWait(200);
        QVERIFY(program.stop());
        const QString run = log().mid(log().lastIndexOf(QStringLiteral("Creating main window...")));
        QVERIFY2(!run.contains(QStringLiteral("Application is hang!!!")), qPrintable(run.right(3000)));
        const QStringList ordered{QStringLiteral("KORBO 2 close is requested"),
                                  QStringLiteral("MainWindow destructing..."),
                                  QStringLiteral("ClockController is finished"),
                                  QStringLiteral("Main form destroyed"),
                                  QStringLiteral("Destroying work context..."), QStringLiteral("KORBO 2 exit.")};
        int at = 0;
        for (const QString &line : ordered) {
            const int found = run.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable("missing or out of order: " + line + "\n" + run.right(3000)));
            at = found + line.size();
        }
    }

    // The window's place and size and the colour scheme are kept in the
    // settings and come back on the next start.
    void windowStateSurvivesRestart()
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "Korbo2Vuze");
        settings.remove("geometry");
        settings.remove("windowState");
        settings.setValue("parameters", StartParameters::write({{"STYLE", "4"}}));
        settings.sync();
        const QRect placed(210, 160, 1000, 700);
        {
            Program program;
            program.start({});
            QVERIFY(program.process.waitForStarted(10000));
            const WId id = waitForWindowId();
            QVERIFY(id != 0);
            // Moved and resized from outside, as a window manager would.
            std::unique_ptr<QWindow> foreign(QWindow::fromWinId(id));
            foreign->setGeometry(placed);
            QTRY_COMPARE_WITH_TIMEOUT(windowGeometry(id), placed, 20000);
            QVERIFY(program.stop());
        }
        settings.sync();
        QCOMPARE(StartParameters::read(settings.value("parameters").toByteArray()).value("STYLE"), QString("4"));

        Program again;
        again.start({});
        QVERIFY(again.process.waitForStarted(10000));
        const WId id = waitForWindowId();
        QVERIFY(id != 0);
        QTRY_COMPARE_WITH_TIMEOUT(windowGeometry(id), placed, 20000);
        // The menu bar shows the brown scheme's control colour.
        const QColor brown(QStringLiteral("#33261b"));
        QTRY_VERIFY_WITH_TIMEOUT(
            QGuiApplication::primaryScreen()->grabWindow(id).toImage().pixelColor(600, 4) == brown, 20000);
        QVERIFY(again.stop());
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

KORBO_TEST_GUI_MAIN(TstProgram)
#include "tst_program.moc"
