/*
 * Starts the real program several times with agent keys and watches its log, settings and lock
 * file. A second start with a key in use must end by itself, while a different key gets its own
 * process. Stopping the first process must release its key for a later start.
 */
#include "tests/support/ProgramRun.h"
#include "tests/support/TestMain.h"

// One running program per agent key, through the real program.
class TstAgentInstances : public QObject, public ProgramRun
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Stops here with the path in the message, before a missing program makes every start
        // fail.
        QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
    }

    void oneProcessPerAgentKey()
    {
        // The log may already hold such lines, so later waits count from here. The refused second
        // start adds none: the first program brings before + 1, the other key before + 2 and the
        // third start before + 3.
        const int before = log().count("Run main event loop. Thread id:");
        RunningProgram firstProgram;
        QVERIFY2(startProgram(firstProgram, ProgramStart({"--agent", "show_1"}).asking()), qPrintable(startFailure()));
        QProcess &first = firstProgram.process;
        QVERIFY(waitForLog("Run main event loop. Thread id:", before + 1, first));
        QVERIFY(setting("windowid_show_1").isValid());

        RunningProgram secondProgram;
        QVERIFY2(startProgram(secondProgram, ProgramStart({"--agent", "show_1"}).asking()), qPrintable(startFailure()));
        QProcess &second = secondProgram.process;
        QVERIFY(waitForEnd(second));
        // Being turned away is a normal exit, and it must leave the first process running.
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(log().contains("Another instance serves this agent"));

        // Another key, including one that is not a plain name, runs beside it.
        RunningProgram otherProgram;
        QVERIFY2(startProgram(otherProgram, ProgramStart({"--agent", "../other key/"}).asking()), qPrintable(startFailure()));
        QProcess &other = otherProgram.process;
        QVERIFY(waitForLog("Run main event loop. Thread id:", before + 2, other));
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(other.state(), QProcess::Running);

        stop(other);
        stop(first);
        // The window id entry lasts only as long as the process that serves the key.
        QVERIFY(!setting("windowid_show_1").isValid());

        // With the first gone, the key is free again.
        RunningProgram thirdProgram;
        QVERIFY2(startProgram(thirdProgram, ProgramStart({"--agent", "show_1"}).asking()), qPrintable(startFailure()));
        QProcess &third = thirdProgram.process;
        QVERIFY(waitForLog("Run main event loop. Thread id:", before + 3, third));
        // Checked while the third process runs, since it holds the key then.
        QVERIFY(!QDir(m_xdg.runtimeDir()).entryList({"SK2_show_1.lock"}).isEmpty());
        stop(third);
    }
};

KORBO_TEST_GUILESS_MAIN(TstAgentInstances)
#include "tst_agentinstances.moc"
