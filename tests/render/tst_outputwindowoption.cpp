#include "tests/support/ProgramRun.h"
#include "tests/support/TestMain.h"

// Runs the real program without --opendisplay, and as an agent, and reads
// from its log whether the render loop and the output window came up.
class TstOutputWindowOption : public QObject, public ProgramRun
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
    }

    // Without the option the editor still runs its render loop (the
    // animations and the outputs chosen later need it) but opens no output
    // window; an agent has neither (the plug-in shows its scene).
    void noOutputWindow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("loop");
        QTest::newRow("no option") << QStringList() << true;
        QTest::newRow("agent") << QStringList{"--agent", "loopless", "--opendisplay"} << false;
    }

    void noOutputWindow()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, loop);
        const int runsBefore = log().count("Run main event loop.");
        const int loopsBefore = log().count("ClockController is started");
        const int windowsBefore = log().count("Output display opened on screen");
        const int oscBefore = log().count("OSC listining is started");
        RunningProgram program;
        QVERIFY2(startProgram(program, ProgramStart(args)), qPrintable(startFailure()));
        QProcess &p = program.process;
        QVERIFY(waitForLog("Run main event loop.", runsBefore + 1, p));
        // Start-up is complete once the OSC input listens.
        QVERIFY2(waitForLog("OSC listining is started", oscBefore + 1, p), qPrintable(log().right(2000)));
        p.terminate();
        QVERIFY(waitForEnd(p));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(log().count("ClockController is started"), loopsBefore + (loop ? 1 : 0));
        QCOMPARE(log().count("Output display opened on screen"), windowsBefore);
    }
};

KORBO_TEST_GUILESS_MAIN(TstOutputWindowOption)
#include "tst_outputwindowoption.moc"
