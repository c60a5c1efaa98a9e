// The real program started twenty times in a row with a project of 64
// four-corner slices: each start opens the project, draws the output (its
// window's frame, off screen, with the overlay) and the canvas, and ends on
// SIGTERM with status 0. Its own executable: twenty starts of the real
// program take their own time.

#include "tests/support/ProgramRun.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

using Program = RunningProgram;

class TstProgramSliceStarts : public QObject, public ProgramRun
{
    Q_OBJECT

    static constexpr int Starts = 20;
    // How long each start runs once its output loop started drawing.
    static constexpr int RunMs = 500;

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
    }

    void everyStartEndsCleanly()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("grid64.kbo"));
        QVERIFY(writeSliceGridProject(file, 8, 8));
        const QString loaded = QStringLiteral("Project loaded: 64 items");
        // Logged when the start-up is complete and the loop asked to draw.
        const QString drawing = QStringLiteral("MainWindow::autoStart()");
        for (int start = 1; start <= Starts; ++start) {
            Program program;
            QVERIFY2(startProgram(program, ProgramStart({file}).readyAt(drawing)),
                     qPrintable(QStringLiteral("start %1: ").arg(start) + startFailure()));
            QVERIFY2(log().count(loaded) >= start, qPrintable(log().right(3000)));
            QTest::qWait(RunMs);
            const bool clean = program.stop();
            QVERIFY2(clean, qPrintable(QStringLiteral("start %1 ended with %2, status %3\n")
                                           .arg(start)
                                           .arg(program.process.exitStatus() == QProcess::CrashExit
                                                    ? QStringLiteral("a signal")
                                                    : QStringLiteral("an exit"))
                                           .arg(program.process.exitCode())
                                       + log().right(2000)));
        }
    }
};

KORBO_TEST_GUI_MAIN(TstProgramSliceStarts)
#include "tst_programslicestarts.moc"
