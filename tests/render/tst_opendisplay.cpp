#include "tests/support/ProgramRun.h"
#include "tests/support/TestMain.h"

// Runs the real program with its output window (--opendisplay) on the X
// display of the test and stops it the way the system does, with SIGTERM: the
// render loop, its window and the program must all end in order.
class TstOpenDisplay : public QObject, public ProgramRun
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
    }

    void sigtermEndsLoopAndProgram_data()
    {
        QTest::addColumn<QString>("waitFor");
        QTest::addColumn<QStringList>("extraArgs");
        // Right after the window opened the loop is still starting: it waits
        // for the GUI thread to re-create the native window.
        QTest::newRow("loop starting") << "Output display opened on screen 1" << QStringList();
        QTest::newRow("loop rendering") << "Output screen initializeGL" << QStringList();
        // A screen that does not exist falls back to the first one.
        QTest::newRow("screen out of range") << "Output screen initializeGL"
                                             << QStringList{"--displaynumber", "7"};
    }

    void sigtermEndsLoopAndProgram()
    {
        QFETCH(QString, waitFor);
        QFETCH(QStringList, extraArgs);
        const int runsBefore = log().count("Run main event loop.");
        const int seenBefore = log().count(waitFor);

        RunningProgram program;
        QVERIFY2(startProgram(program, ProgramStart(QStringList{"--opendisplay"} + extraArgs)), qPrintable(startFailure()));
        QProcess &p = program.process;
        QVERIFY2(waitForLog(waitFor, seenBefore + 1, p), qPrintable(log().right(2000)));
        QVERIFY(waitForLog("Run main event loop.", runsBefore + 1, p));

        p.terminate();
        // For as long as the program works: the machine may be busy; a hung
        // loop never ends at all.
        const bool finished = waitForEnd(p);
        if (!finished) {
            p.kill();
            p.waitForFinished(5000);
        }
        QVERIFY2(finished, qPrintable(log().right(2000)));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);

        // This run's lines: the loop ends before the context goes.
        const QString text = log().mid(log().lastIndexOf("Creating context..."));
        // The window opens once the start project is there, after the event
        // loop began.
        const QStringList ordered{
            "Run main event loop.",
            "Output display opened on screen",
            "Termination requested by the system",
            "ClockController is finished",
            "KORBO 2 finishing.",
            "KORBO 2 exit.",
        };
        int at = 0;
        for (const QString &line : ordered) {
            const int found = text.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable("missing or out of order: " + line + "\n" + text));
            at = found + line.size();
        }
    }
};

KORBO_TEST_GUILESS_MAIN(TstOpenDisplay)
#include "tst_opendisplay.moc"
