// The real program's end asked for over OSC ("/korbo/system/exit"), driven
// through its own X server as a user's hands drive it and with an
// independent OSC sender (liblo's oscsend): an exit that comes while the
// operator is asked "Do you want to save the project?" leaves nothing behind
// that would let a later Exit skip the question, and an exit that ends the
// program without asking keeps the backup of the work it did not save. What
// counts is what lies on disk afterwards: the project file and its backup,
// read with the project's own reader, and the windows the program shows.
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/ProgramDesktop.h"

#include <QSet>
#include <QTemporaryDir>

namespace {

const QSize WindowSize(1280, 800);
const QPoint ProjectMenuTitle(34, 22); // in the main window
const QString Question = QStringLiteral("Warning");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstProgramExit : public QObject, public ProgramDesktop
{
    Q_OBJECT

    QTemporaryDir m_dir;

public:
    TstProgramExit() : ProgramDesktop(WindowSize, QStringLiteral("programexit")) {}

private:
    // The number of slices the file holds; -1 when it does not load.
    static int slicesIn(const QString &file)
    {
        if (!QFile::exists(file))
            return -1;
        const auto reader = readSaved(file);
        return reader ? int(reader->project->areas().size()) : -1;
    }
    bool backupHolds(const QString &backup, int slices)
    {
        return waitForProgram([&] { return slicesIn(backup) == slices; });
    }
    // The program with file, on the test's display, asking on Exit what the
    // operator is asked (no "--noQuitConfirm"); its main window placed and
    // focused once its start is complete and its OSC addresses answer.
    void startAsking(const QString &file)
    {
        startProgram(ProgramStart({file}).asking().readyAt(QStringLiteral("MainWindow::autoStart()")).untilOscAnswers());
    }
    // Every slice copied and pasted: the slices double in one undo step.
    void doubleTheSlices()
    {
        focusMain();
        m_desk.key("a", {QStringLiteral("ctrl")});
        m_desk.key("c", {QStringLiteral("ctrl")});
        m_desk.key("v", {QStringLiteral("ctrl")});
    }
    // Project > Exit, through the menu as a hand opens it.
    void chooseExit()
    {
        // The keys go out once the menu is on the screen.
        QVERIFY2(!openMenuAt(ProjectMenuTitle).isEmpty(), qPrintable(windowTitles()));
        m_desk.key("Up"); // the last entry
        m_desk.key("Return");
    }
    void sendOsc(const QString &address) { ProgramRun::sendOsc({address}); }
    // The exit address, then one whose work the log shows: the program
    // runs its addresses' work in the order they came, so once the log
    // shows the second, the exit has had its turn.
    void sendExitAndWaitForItsTurn()
    {
        const QString shown = QStringLiteral("Debug mode logging ON");
        const int before = log().count(shown);
        sendOsc(QStringLiteral("/korbo/system/exit"));
        sendOsc(QStringLiteral("/korbo/debugmode"));
        QVERIFY2(waitForProgram([&] { return log().count(shown) > before || m_program->process.state() == QProcess::NotRunning; }),
                 qPrintable(log().right(2000)));
    }
    bool programEnded()
    {
        return waitForEnd();
    }
    // The save question shows (true), or the program ended without it.
    bool exitAsks(XDesktop::Window *question)
    {
        return waitForProgram([&] {
                   return waitForWindow(Question, question, 0) || m_program->process.state() == QProcess::NotRunning;
               })
            && m_program->process.state() == QProcess::Running;
    }
    // Cancel (Escape): the question goes, the program stays.
    void cancel(const XDesktop::Window &question)
    {
        QVERIFY(focusWindow(question));
        m_desk.key("Escape");
        QVERIFY2(waitForProgram([&] { return !waitForWindow(Question, nullptr, 0); }),
                 qPrintable(windowTitles() + screenshot()));
        QCOMPARE(m_program->process.state(), QProcess::Running);
    }

private slots:
    void initTestCase()
    {
        checkProgramAndDisplay();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_dir.isValid());
        installProjectKinds();
        QVERIFY2(!oscsend().isEmpty(), "oscsend (liblo-tools) is not installed: run tools/setup");
    }
    void cleanup()
    {
        if (m_program && m_program->process.state() != QProcess::NotRunning)
            m_program->process.kill();
        m_program.reset();
    }

    // Exit asks whether to save; meanwhile an OSC exit comes, which cannot
    // close a window that is asking. Cancelled, one more edit, and Exit asks
    // again: the exit that could not act left nothing that skips the
    // question, and both edits are still in the backup.
    void anExitDuringTheQuestionLeavesNothingBehind()
    {
        const QString file = m_dir.filePath(QStringLiteral("asked.kbo"));
        const QString backup = m_dir.filePath(QStringLiteral(".asked.kbo.autosave"));
        QVERIFY(writeSliceGridProject(file, 2, 1));
        const QByteArray saved = readAll(file);
        startAsking(file);
        if (QTest::currentTestFailed())
            return;
        doubleTheSlices();
        QVERIFY2(backupHolds(backup, 4), qPrintable(QStringLiteral("the backup holds %1 slices").arg(slicesIn(backup))));

        chooseExit();
        XDesktop::Window question;
        QVERIFY2(exitAsks(&question), qPrintable(windowTitles() + screenshot()));
        sendExitAndWaitForItsTurn();
        QCOMPARE(m_program->process.state(), QProcess::Running);
        QVERIFY2(waitForWindow(Question, nullptr, 0), qPrintable(windowTitles() + screenshot()));
        cancel(question);
        if (QTest::currentTestFailed())
            return;

        doubleTheSlices();
        QVERIFY2(backupHolds(backup, 8), qPrintable(QStringLiteral("the backup holds %1 slices").arg(slicesIn(backup))));
        chooseExit();
        const bool asked = exitAsks(&question);
        QVERIFY2(asked, "Exit ended the program without asking");
        cancel(question);
        QCOMPARE(slicesIn(backup), 8);
        QCOMPARE(readAll(file), saved);
    }

    // An OSC exit with unsaved work ends the program without a question and
    // saves nothing; the work's backup stays for the next open.
    void anExitWithoutTheQuestionKeepsTheBackup()
    {
        const QString file = m_dir.filePath(QStringLiteral("unasked.kbo"));
        const QString backup = m_dir.filePath(QStringLiteral(".unasked.kbo.autosave"));
        QVERIFY(writeSliceGridProject(file, 2, 1));
        const QByteArray saved = readAll(file);
        startAsking(file);
        if (QTest::currentTestFailed())
            return;
        doubleTheSlices();
        QVERIFY2(backupHolds(backup, 4), qPrintable(QStringLiteral("the backup holds %1 slices").arg(slicesIn(backup))));

        sendOsc(QStringLiteral("/korbo/system/exit"));
        QVERIFY2(programEnded(), qPrintable(windowTitles() + screenshot()));
        QCOMPARE(m_program->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program->process.exitCode(), 0);
        QVERIFY(log().contains(QStringLiteral("KORBO 2 exit.")));
        QCOMPARE(readAll(file), saved);
        QVERIFY2(QFile::exists(backup), "the backup of the unsaved edit was removed");
        // The backup may have been written again since (a later look of the
        // same work); what matters is that it still holds the edit.
        QCOMPARE(slicesIn(backup), 4);
    }
};

KORBO_TEST_GUI_MAIN(TstProgramExit)
#include "tst_programexit.moc"
