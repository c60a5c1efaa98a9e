// The real program driven by an independent OSC sender (liblo's oscsend) on
// an input port of the test's own: "/korbo/system/exit" ends it without the
// exit question although the project has unsaved changes and is in show
// mode, and keeps the backup of those changes; a power command is refused
// while the remote-power setting is off, and the program runs on.
#include "tests/support/ProgramRun.h"
#include "tests/support/TestMain.h"

#include <QProcess>
#include <QSettings>

class TstProgramControl : public QObject, public ProgramRun
{
    Q_OBJECT

    // Started without "--noQuitConfirm": only the exit address may end it
    // without asking. Its start is complete once its window's addresses
    // answer.
    void startProgram(RunningProgram &program)
    {
        QVERIFY2(ProgramRun::startProgram(program, ProgramStart().asking().untilOscAnswers()), qPrintable(startFailure()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        QVERIFY2(!oscsend().isEmpty(), "oscsend (liblo-tools) is not installed: run tools/setup");
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "Korbo2Vuze");
        settings.setValue("ALLOW_REMOTE_POWER", false);
        settings.sync();
    }

    void exitAddressEndsTheProgramUnasked()
    {
        RunningProgram program;
        startProgram(program);
        if (QTest::currentTestFailed())
            return;
        QProcess &process = program.process;
        // Unsaved changes and show mode: either would make a close ask.
        QVERIFY(sendOscUntilLogged(process, {QStringLiteral("/korbo/view/showmode")}, QStringLiteral("to show mode trigger")));
        // The program runs its addresses' work in the order it came: once
        // the log shows the debug mode's line sent after the hide, the hide
        // has run.
        const QString shown = QStringLiteral("Debug mode logging ON");
        const int before = log().count(shown);
        sendOsc({QStringLiteral("/korbo/project/elementcurrent/hide")});
        sendOsc({QStringLiteral("/korbo/debugmode")});
        QVERIFY2(waitForLog(shown, before + 1, process), qPrintable(log().right(3000)));
        QVERIFY(process.state() == QProcess::Running);
        sendOsc({QStringLiteral("/korbo/system/exit")});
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
        RunningProgram program;
        startProgram(program);
        if (QTest::currentTestFailed())
            return;
        QProcess &process = program.process;
        QVERIFY2(sendOscUntilLogged(process, {QStringLiteral("/korbo/system/restartserver")},
                                    QStringLiteral("Remote power command refused")),
                 qPrintable(log().right(3000)));
        QTest::qWait(1000);
        QVERIFY(process.state() == QProcess::Running);
        sendOsc({QStringLiteral("/korbo/system/exit")});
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
