// The real program driven by an independent OSC sender (liblo's oscsend) on
// an input port of the test's own: "/korbo/system/exit" ends it without the
// exit question although the project has unsaved changes and is in show
// mode, and keeps the backup of those changes; a power command is refused
// while the remote-power setting is off, and the program runs on.
#include "tests/support/ProgramRun.h"
#include "tests/support/TestMain.h"

#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUdpSocket>

class TstProgramControl : public QObject, public ProgramRun
{
    Q_OBJECT
    QString m_oscsend;
    quint16 m_port = 0;

    void send(const QStringList &message)
    {
        QProcess::execute(m_oscsend, QStringList{QStringLiteral("127.0.0.1"), QString::number(m_port)} + message);
    }

    // Sends the message every half second until the log shows its line (the
    // window's addresses answer once its start-up is complete), for as long
    // as the program works (ProgressWait).
    bool sendUntilLogged(const QProcess &process, const QStringList &message, const QString &line)
    {
        const int before = log().count(line);
        QElapsedTimer sent;
        return waitForProgram(process, [&] {
            if (log().count(line) > before)
                return true;
            if (!sent.isValid() || sent.elapsed() >= 500) {
                send(message);
                sent.start();
            }
            return false;
        });
    }

    // Started without "--noQuitConfirm": only the exit address may end it
    // without asking.
    void startProgram(QProcess &process)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program(), QStringList());
        QVERIFY(ProgressWait::waitForStart(process));
        QVERIFY2(sendUntilLogged(process, {QStringLiteral("/korbo/debugmode")}, QStringLiteral("Debug mode logging ON")),
                 qPrintable(log().right(3000)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        m_oscsend = QStandardPaths::findExecutable(QStringLiteral("oscsend"));
        QVERIFY2(!m_oscsend.isEmpty(), "oscsend (liblo-tools) is not installed: run tools/setup");
        QUdpSocket probe;
        probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(0));
        m_port = probe.localPort();
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "Korbo2Vuze");
        settings.setValue("OSCINPUTPORT", m_port);
        settings.setValue("ALLOW_REMOTE_POWER", false);
        settings.sync();
    }

    void exitAddressEndsTheProgramUnasked()
    {
        QProcess process;
        startProgram(process);
        // Unsaved changes and show mode: either would make a close ask.
        QVERIFY(sendUntilLogged(process, {QStringLiteral("/korbo/view/showmode")}, QStringLiteral("to show mode trigger")));
        send({QStringLiteral("/korbo/project/elementcurrent/hide")});
        QTest::qWait(300);
        QVERIFY(process.state() == QProcess::Running);
        send({QStringLiteral("/korbo/system/exit")});
        if (!waitForEnd(process)) {
            process.kill();
            process.waitForFinished(5000);
            QFAIL("the program did not end on /korbo/system/exit");
        }
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Nothing was saved: the unsaved work's backup stays, for the next
        // start to offer. This test's next start is to find none.
        const QDir folder(m_xdg.dataHome() + QStringLiteral("/SAFFRELL/Korbo2Vuze/autosave"));
        const QFileInfoList backups = folder.entryInfoList({QStringLiteral("*.kbo.autosave")}, QDir::Files);
        QCOMPARE(backups.size(), 1);
        QVERIFY(QFile::remove(backups.first().absoluteFilePath()));
    }

    void powerAddressIsRefusedWhileTheSettingIsOff()
    {
        QProcess process;
        startProgram(process);
        QVERIFY2(sendUntilLogged(process, {QStringLiteral("/korbo/system/restartserver")},
                                 QStringLiteral("Remote power command refused")),
                 qPrintable(log().right(3000)));
        QTest::qWait(1000);
        QVERIFY(process.state() == QProcess::Running);
        send({QStringLiteral("/korbo/system/exit")});
        if (!waitForEnd(process)) {
            process.kill();
            process.waitForFinished(5000);
            QFAIL("the program did not end on /korbo/system/exit");
        }
        QCOMPARE(process.exitCode(), 0);
    }
};

KORBO_TEST_GUI_MAIN(TstProgramControl)
#include "tst_programcontrol.moc"
