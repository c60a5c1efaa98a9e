// The hang question of the real program ("--ask-abort", the copy of the
// program the hang watchdog starts to ask), answered with the keyboard
// through the X server: Return answers No, the default, so a show that has
// recovered by the time the operator reacts goes on.
#include "app/HangWatchThread.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/XDesktop.h"

#include <QProcess>

class TstProgramHangQuestion : public QObject
{
    Q_OBJECT

private slots:
    void returnAnswersNo()
    {
        XDesktop desk;
        QVERIFY2(desk.isOpen(), "no X display with the XTEST extension");
        const QString title = QString::fromLatin1(HangWatchThread::askTitle);
        // The copy of the program with its arguments as the watchdog gives
        // them, in folders of the test's own; it opens no OSC port.
        ProgramRun run;
        RunningProgram program;
        QVERIFY2(run.startProgram(program, ProgramStart({QStringLiteral("--ask-abort"), title,
                                                         QString::fromLatin1(HangWatchThread::askText)})
                                               .asking()
                                               .withoutOwnOscPort()),
                 qPrintable(run.startFailure()));
        QProcess &asker = program.process;
        XDesktop::Window question;
        const bool shown = program.waitFor([&] {
            for (const XDesktop::Window &w : desk.windowsOf(asker.processId())) {
                if (w.title == title && w.geometry.width() > 0) {
                    question = w;
                    return true;
                }
            }
            return false;
        });
        QVERIFY2(shown, "the question did not show");
        desk.focus(question);
        QTRY_COMPARE_WITH_TIMEOUT(desk.focusedWindow(), question.id, 10000);
        desk.key("Return");
        QVERIFY2(ProgressWait::waitForEnd(asker), "Return did not answer the question");
        QCOMPARE(asker.exitStatus(), QProcess::NormalExit);
        // Status 0 would abort the program that asked.
        QCOMPARE(asker.exitCode(), 1);
    }
};

KORBO_TEST_GUILESS_MAIN(TstProgramHangQuestion)
#include "tst_programhangquestion.moc"
