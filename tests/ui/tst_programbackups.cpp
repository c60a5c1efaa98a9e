// Backups of the operator's unsaved work in the real program, driven
// through its own X server as a user's hands drive it: an end the system
// asks for (SIGTERM) never takes a backup away, work restored from a
// backup counts as unsaved until it is saved, and a backup restored after a
// crash opens the output that was on. What counts is what lies on disk
// afterwards: the project file's slices, read with the project's own
// reader, and the backup files; and the windows the program shows.
#include "model/Area.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "sources/ColorGenSource.h"
#include "sources/SourceKinds.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/ProgramDesktop.h"

#include <QDir>
#include <QSaveFile>
#include <QUuid>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <iterator>
#include <sys/types.h>

namespace {

const QSize WindowSize(1280, 800);
const QPoint ProjectMenuTitle(34, 22); // in the main window
const QString OutputTitle = QStringLiteral("Double-click to turn a full screen mode");
// In the settings panel of the current slice (its "Other" tab, shown from
// the start): the "Color source" group's title, and the Saturation
// slider's caption once the group is open.
const QPoint ColourSourceGroup(69, 592);
const QPoint SaturationSlider(106, 659);

// The desk's view switches and the header switch each one turns.
struct ViewSwitch
{
    const char *address;
    Project::Option option;
};
const ViewSwitch ViewSwitches[] = {
    {"/korbo/view/showgrid", Project::ShowGrid},
    {"/korbo/canvas/showlabel", Project::ShowLabels},
    {"/korbo/view/showvertices", Project::ShowVertices},
    {"/korbo/view/highlight", Project::HighlightSlices},
    {"/korbo/canvas/showslicecontent", Project::ShowSliceContent},
};

} // namespace

class TstProgramBackups : public QObject, public ProgramDesktop
{
    Q_OBJECT

    QTemporaryDir m_dir;

public:
    TstProgramBackups() : ProgramDesktop(WindowSize, QStringLiteral("programbackups")) {}

private:
    // The number of slices the file holds; -1 when it does not load.
    static int slicesIn(const QString &file)
    {
        if (!QFile::exists(file))
            return -1;
        const auto reader = readSaved(file);
        return reader ? int(reader->project->areas().size()) : -1;
    }
    // SIGTERM, as the system ends the program; true when it ended with 0
    // and wrote the log's end.
    bool endBySystem()
    {
        if (!m_program->stop())
            return false;
        return log().contains(QStringLiteral("KORBO 2 exit."));
    }
    // The program with file, on the test's display, answering the backup
    // question as given ("Return" takes the preselected Yes); the main window
    // placed and focused once its start is complete.
    void startAnswering(const QString &file, const char *answerKey, bool asksOnQuit)
    {
        ProgramStart how({file});
        if (asksOnQuit)
            how.asking();
        startProgram(how.readyAt(QStringLiteral("MainWindow::autoStart()")).answering([this, answerKey] {
            return answerQuestion(QStringLiteral("KORBO 2 restore system"), {answerKey});
        }));
    }
    // A question of the program's start, once it is on the screen and has
    // the keyboard, answered with the keys; why not, when it is not.
    QString answerQuestion(const QString &title, const QList<const char *> &keys)
    {
        XDesktop::Window question;
        if (!waitForWindow(title, &question))
            return QStringLiteral("no question \"%1\": %2").arg(title, windowTitles());
        if (!focusWindow(question))
            return QStringLiteral("the question \"%1\" did not get the keyboard").arg(title);
        for (const char *key : keys)
            m_desk.key(key);
        return QString();
    }
    // The number of slices in the one backup of an untitled project; minus
    // the number of such backups when there is not exactly one.
    int slicesInUntitledBackup() const
    {
        const QFileInfoList backups = untitledBackups();
        return backups.size() == 1 ? slicesIn(backups.first().absoluteFilePath()) : -backups.size();
    }
    // The backups of untitled projects (the per-user autosave folder).
    QFileInfoList untitledBackups() const
    {
        const QDir folder(m_xdg.dataHome() + QStringLiteral("/SAFFRELL/Korbo2Vuze/autosave"));
        return folder.entryInfoList({QStringLiteral("*.kbo.autosave")}, QDir::Files);
    }
    // The opacity of the one slice of the file; -1 when it does not load.
    static double opacityIn(const QString &file)
    {
        if (!QFile::exists(file))
            return -1;
        const auto reader = readSaved(file);
        if (!reader || reader->project->areas().size() != 1)
            return -1;
        return reader->project->areas().first()->opacityParameter()->value().toDouble();
    }
    // A project of one slice showing a colour source of that saturation.
    static bool writeColouredSlice(const QString &file, double saturation)
    {
        SavedProject writer;
        auto *colour = qobject_cast<ColorGenSource *>(writer.factory->createSource(
            SourceKinds::Color, QStringLiteral("COLORGEN"), QUuid::createUuid().toString()));
        Area *slice = writer.project->areas().value(0);
        if (!colour || !slice)
            return false;
        colour->parameter(QStringLiteral("Hue"))->setDoubleValue(0.6);
        colour->parameter(QStringLiteral("Saturation"))->setDoubleValue(saturation);
        colour->parameter(QStringLiteral("Brightness"))->setDoubleValue(0.9);
        slice->setSource(colour);
        QSaveFile out(file);
        return writer.project->saveToDevice(&out, false);
    }
    // The saturation of the colour source the file's slice shows; -1 when
    // the file does not load or shows none.
    static double saturationIn(const QString &file)
    {
        if (!QFile::exists(file))
            return -1;
        const auto reader = readSaved(file);
        Area *slice = reader ? reader->project->areas().value(0) : nullptr;
        auto *colour = slice ? qobject_cast<ColorGenSource *>(slice->source()) : nullptr;
        return colour ? colour->parameter(QStringLiteral("Saturation"))->toDouble() : -1;
    }
    // The pixels of the slices' checker pattern in a part of the screen.
    int checkerPixels(const QRect &area)
    {
        const QImage shown = m_desk.grab(area);
        int count = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb p = shown.pixel(x, y) | 0xff000000;
                count += p == qRgb(0x60, 0x60, 0x60) || p == qRgb(0x22, 0x22, 0x22);
            }
        return count;
    }
    // The switch of the file's header in the file; -1 when it does not load.
    static int optionIn(const QString &file, Project::Option option)
    {
        if (!QFile::exists(file))
            return -1;
        const auto reader = readSaved(file);
        return reader ? int(reader->project->option(option)) : -1;
    }
    // Project > Exit, through the menu as a hand opens it.
    bool chooseExit()
    {
        // The keys go out once the menu is on the screen.
        if (openMenuAt(ProjectMenuTitle).isEmpty())
            return false;
        m_desk.key("Up"); // the last entry
        m_desk.key("Return");
        return true;
    }

private slots:
    void initTestCase()
    {
        checkProgramAndDisplay();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_dir.isValid());
        installProjectKinds();
    }
    void cleanup()
    {
        if (m_program && m_program->process.state() != QProcess::NotRunning)
            m_program->process.kill();
        m_program.reset();
    }

    // A saved project, an edit, its backup written beside the file: the
    // system ends the program. The edit is not in the file, so its backup
    // stays for the next open.
    void anEditsBackupOutlivesTheSystemsEnd()
    {
        const QString file = m_dir.filePath(QStringLiteral("edited.kbo"));
        const QString backup = m_dir.filePath(QStringLiteral(".edited.kbo.autosave"));
        QVERIFY(writeSliceGridProject(file, 2, 1));
        const QByteArray saved = readFileBytes(file);
        startProgram({file}, QStringLiteral("MainWindow::autoStart()"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!QFile::exists(backup));
        // All slices copied and pasted: two more slices, one undo step.
        m_desk.key("a", {QStringLiteral("ctrl")});
        m_desk.key("c", {QStringLiteral("ctrl")});
        m_desk.key("v", {QStringLiteral("ctrl")});
        QVERIFY2(waitForProgram([&] { return slicesIn(backup) == 4; }),
                 qPrintable(QStringLiteral("the backup holds %1 slices").arg(slicesIn(backup)) + screenshot()));
        const QByteArray edit = readFileBytes(backup);
        QVERIFY(endBySystem());
        QCOMPARE(readFileBytes(file), saved);
        QVERIFY2(QFile::exists(backup), "the edit's backup was removed");
        QCOMPARE(readFileBytes(backup), edit);
    }

    // Opening a file and taking its backup (Yes): the restored work is in no
    // file yet. Exit asks whether to save it, the backup stays while it is
    // not saved, a save writes it into the file and the backup goes.
    void aRestoredBackupAsksToBeSaved()
    {
        const QString file = m_dir.filePath(QStringLiteral("show.kbo"));
        const QString backup = m_dir.filePath(QStringLiteral(".show.kbo.autosave"));
        QVERIFY(writeSliceGridProject(file, 1, 1));
        QVERIFY(writeSliceGridProject(backup, 3, 1));
        const QByteArray older = readFileBytes(file);
        startAnswering(file, "Return", true);
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(chooseExit(), qPrintable("the Project menu did not open: " + windowTitles() + screenshot()));
        XDesktop::Window question;
        QVERIFY2(waitForWindow(QStringLiteral("Warning"), &question), qPrintable(windowTitles() + screenshot()));
        // Cancel: the program stays, nothing written, the backup kept.
        QVERIFY(focusWindow(question));
        m_desk.key("Escape");
        QVERIFY(waitForProgram([&] { return !waitForWindow(QStringLiteral("Warning"), nullptr, 0); }));
        QCOMPARE(m_program->process.state(), QProcess::Running);
        QCOMPARE(readFileBytes(file), older);
        QVERIFY(QFile::exists(backup));

        // Saved: the restored slices are in the file, and their backup has
        // done its work.
        focusMain();
        QVERIFY2(saveWithKeys(file), qPrintable(screenshot()));
        QCOMPARE(slicesIn(file), 3);
        QVERIFY2(waitForProgram([&] { return !QFile::exists(backup); }), "the backup stayed after the save");
        // Nothing left unsaved: Exit ends the program without a question.
        QVERIFY2(chooseExit(), qPrintable("the Project menu did not open: " + windowTitles() + screenshot()));
        QVERIFY2(waitForEnd(), qPrintable(windowTitles() + screenshot()));
        QCOMPARE(m_program->process.exitCode(), 0);
        QVERIFY(!QFile::exists(backup));
    }

    // Started without a file, the display output opened (F5), a new project
    // (Ctrl+Shift+N keeps the output on) and an OSC edit: the backup holds
    // the edit and the output that is on. The program is killed; started
    // again, the operator restores the backup and the output opens.
    void aCrashRestoreOpensTheOutput()
    {
        QVERIFY2(!oscsend().isEmpty(), "oscsend (liblo-tools) is not installed: run tools/setup");
        for (const QFileInfo &old : untitledBackups())
            QVERIFY(QFile::remove(old.absoluteFilePath()));
        startProgram({}, QStringLiteral("MainWindow::autoStart()"));
        if (QTest::currentTestFailed())
            return;
        m_desk.key("F5");
        QVERIFY2(waitForWindow(OutputTitle), qPrintable(windowTitles() + screenshot()));
        focusMain();
        const int started = log().count(QStringLiteral("MainWindow::autoStart()"));
        m_desk.key("n", {QStringLiteral("ctrl"), QStringLiteral("shift")});
        // The new project is in place and takes OSC once it has started.
        QVERIFY2(waitForLog(QStringLiteral("MainWindow::autoStart()"), started + 1),
                 qPrintable(log().right(2000)));
        QVERIFY(sendOsc({QStringLiteral("/korbo/project/slice1/opacity"), QStringLiteral("f"), QStringLiteral("0.5")}));
        // The copy with the edit: read as the program reads a project file.
        auto editedCopy = [this]() -> std::unique_ptr<SavedProject> {
            const QFileInfoList backups = untitledBackups();
            if (backups.size() != 1)
                return nullptr;
            auto reader = readSaved(backups.first().absoluteFilePath());
            Area *slice = reader ? reader->slice(QStringLiteral("Slice 1")) : nullptr;
            if (!slice || qAbs(slice->opacityParameter()->value().toDouble() - 0.5) > 1e-6)
                return nullptr;
            return reader;
        };
        std::unique_ptr<SavedProject> copy;
        QVERIFY2(waitForProgram([&] { return (copy = editedCopy()) != nullptr; }),
                 qPrintable(QStringLiteral("%1 backups").arg(untitledBackups().size())));
        const ProjectProperties &properties = copy->project->properties();
        QVERIFY2(properties.containsValue(QStringLiteral("CURDST")), "the backup names no output");
        QCOMPARE(properties.intValue(QStringLiteral("CURDST"), -1), 3);

        // A crash: nothing of the program's own end runs.
        m_program->process.kill();
        QVERIFY(ProgressWait::waitForEnd(m_program->process));
        QCOMPARE(untitledBackups().size(), 1);
        // The first backup of the list, then Restore (the default button).
        startProgram(ProgramStart().readyAt(QStringLiteral("MainWindow::autoStart()")).answering([this] {
            return answerQuestion(QStringLiteral("Autosave backup restoring"), {"Home", "Return"});
        }));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(waitForWindow(OutputTitle), qPrintable(windowTitles() + screenshot()));
        QVERIFY(endBySystem());
    }

    // A start file the program refuses (damaged), with --opendisplay: once
    // the operator has read the notice, the program is where a start
    // without a file leaves it. The output is open, the first edit has its
    // backup on disk (a crash would keep it), and Ctrl+Z takes the edit
    // back, as the saved file shows.
    void aRefusedStartFileLeavesANewProject()
    {
        const QString damaged = m_dir.filePath(QStringLiteral("corrupt.kbo"));
        {
            QFile file(damaged);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(QByteArray(64, '\x5a')), qint64(64));
        }
        const QString saved = m_dir.filePath(QStringLiteral("after-refusal.kbo"));
        QFile::remove(saved);
        for (const QFileInfo &old : untitledBackups())
            QVERIFY(QFile::remove(old.absoluteFilePath()));
        // The notice read and gone before the keys go to the main window.
        const QString notice = QStringLiteral("Oopps...");
        startProgram(ProgramStart({QStringLiteral("--opendisplay"), damaged})
                         .readyAt(QStringLiteral("MainWindow::autoStart()"))
                         .answering([this, notice] {
                             const QString failure = answerQuestion(notice, {"Return"});
                             if (!failure.isEmpty())
                                 return failure;
                             return waitForProgram([&] { return !waitForWindow(notice, nullptr, 0); })
                                        ? QString()
                                        : QStringLiteral("the notice stayed: ") + windowTitles();
                         }));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(waitForWindow(OutputTitle), qPrintable(windowTitles() + screenshot()));
        focusMain();
        // All slices copied and pasted: the new project's slice and its copy.
        m_desk.key("a", {QStringLiteral("ctrl")});
        m_desk.key("c", {QStringLiteral("ctrl")});
        m_desk.key("v", {QStringLiteral("ctrl")});
        QVERIFY2(waitForProgram([&] { return slicesInUntitledBackup() == 2; }),
                 qPrintable(QStringLiteral("the backup: %1").arg(slicesInUntitledBackup()) + screenshot()));
        m_desk.key("z", {QStringLiteral("ctrl")});
        QVERIFY2(saveWithKeys(saved,
                              [&](const XDesktop::Window &) {
                                  answerFileDialog(QStringLiteral("Save KORBO 2 project"), saved);
                              }),
                 qPrintable(m_dialogFailure + screenshot()));
        QCOMPARE(slicesIn(saved), 1);
        QVERIFY(endBySystem());
    }

    // A file opened with its hidden backup taken (Yes), an edit, a crash:
    // the backup beside the file holds the edit, the newest work, for the
    // next open to offer, and no other backup of older work is left.
    void aRestoredBackupTakesTheNewestWork()
    {
        const QString file = m_dir.filePath(QStringLiteral("crashed.kbo"));
        const QString backup = m_dir.filePath(QStringLiteral(".crashed.kbo.autosave"));
        QVERIFY(writeSliceGridProject(file, 1, 1));
        QVERIFY(writeSliceGridProject(backup, 3, 1));
        for (const QFileInfo &old : untitledBackups())
            QVERIFY(QFile::remove(old.absoluteFilePath()));
        startAnswering(file, "Return", false);
        if (QTest::currentTestFailed())
            return;
        // All three restored slices copied and pasted.
        m_desk.key("a", {QStringLiteral("ctrl")});
        m_desk.key("c", {QStringLiteral("ctrl")});
        m_desk.key("v", {QStringLiteral("ctrl")});
        QVERIFY2(waitForProgram([&] { return slicesIn(backup) == 6; }),
                 qPrintable(QStringLiteral("the backup beside the file holds %1 slices, the untitled one %2")
                                .arg(slicesIn(backup))
                                .arg(slicesInUntitledBackup())));
        QVERIFY(untitledBackups().isEmpty());

        m_program->process.kill();
        QVERIFY(ProgressWait::waitForEnd(m_program->process));
        QCOMPARE(slicesIn(backup), 6);
        QVERIFY(untitledBackups().isEmpty());
        QCOMPARE(slicesIn(file), 1);
    }

    // Paste, then Ctrl+Z: the backup follows the undo at once, and Ctrl+Shift+Z
    // as well. A crash after the undo leaves the project as it was after it,
    // not the paste the operator took back.
    void anUndoReachesTheBackup()
    {
        const QString file = m_dir.filePath(QStringLiteral("undone.kbo"));
        const QString backup = m_dir.filePath(QStringLiteral(".undone.kbo.autosave"));
        QVERIFY(writeSliceGridProject(file, 1, 1));
        const QByteArray saved = readFileBytes(file);
        startProgram({file}, QStringLiteral("MainWindow::autoStart()"));
        if (QTest::currentTestFailed())
            return;
        m_desk.key("a", {QStringLiteral("ctrl")});
        m_desk.key("c", {QStringLiteral("ctrl")});
        m_desk.key("v", {QStringLiteral("ctrl")});
        QVERIFY2(waitForProgram([&] { return slicesIn(backup) == 2; }),
                 qPrintable(QStringLiteral("after the paste the backup holds %1 slices").arg(slicesIn(backup))));
        m_desk.key("z", {QStringLiteral("ctrl")});
        QVERIFY2(waitForProgram([&] { return slicesIn(backup) == 1; }),
                 qPrintable(QStringLiteral("after the undo the backup holds %1 slices").arg(slicesIn(backup))));
        m_desk.key("z", {QStringLiteral("ctrl"), QStringLiteral("shift")});
        QVERIFY2(waitForProgram([&] { return slicesIn(backup) == 2; }),
                 qPrintable(QStringLiteral("after the redo the backup holds %1 slices").arg(slicesIn(backup))));
        m_desk.key("z", {QStringLiteral("ctrl")});
        QVERIFY2(waitForProgram([&] { return slicesIn(backup) == 1; }),
                 qPrintable(QStringLiteral("after the second undo the backup holds %1 slices").arg(slicesIn(backup))));

        m_program->process.kill();
        QVERIFY(ProgressWait::waitForEnd(m_program->process));
        QCOMPARE(slicesIn(backup), 1);
        QCOMPARE(readFileBytes(file), saved);
    }

    // A value from the desk, and the system ends the program as soon as the
    // canvas shows it: the backup holds the value, though the history was
    // still holding the stream's step back.
    void aValueRightBeforeTheSystemsEndIsInTheBackup()
    {
        const QString file = m_dir.filePath(QStringLiteral("valued.kbo"));
        const QString backup = m_dir.filePath(QStringLiteral(".valued.kbo.autosave"));
        QVERIFY(writeSliceGridProject(file, 1, 1));
        const QByteArray saved = readFileBytes(file);
        startProgram(ProgramStart({file}).readyAt(QStringLiteral("MainWindow::autoStart()")).untilOscAnswers());
        if (QTest::currentTestFailed())
            return;
        fitOutputOnCanvas();
        if (QTest::currentTestFailed())
            return;
        const int shown = checkerPixels(m_output);
        QVERIFY2(shown > m_output.width() * m_output.height() / 4, qPrintable(screenshot()));
        // Opacity 0: the slice is no longer drawn.
        QVERIFY(sendOsc({QStringLiteral("/korbo/project/slice1/opacity"), QStringLiteral("f"), QStringLiteral("0")}));
        QVERIFY2(waitForProgram([&] { return checkerPixels(m_output) < shown / 20; }), qPrintable(screenshot()));
        QVERIFY(endBySystem());
        QCOMPARE(readFileBytes(file), saved);
        QCOMPARE(opacityIn(backup), 0.0);
    }

    // Ten values from the desk reach the program while it is held up (as a
    // machine at full load holds it: the process stopped), and so does an
    // end: the window closed, the system's SIGHUP, the desk's exit. Every
    // end runs the desk's work that arrived before it, then writes the
    // backup: the last value is in it.
    void theDesksWorkBeforeAnEndIsKept_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("window closed") << QStringLiteral("close");
        QTest::newRow("SIGHUP") << QStringLiteral("hangup");
        QTest::newRow("desk's exit") << QStringLiteral("exit");
    }
    void theDesksWorkBeforeAnEndIsKept()
    {
        QFETCH(QString, end);
        static int run = 0;
        ++run;
        const QString file = m_dir.filePath(QStringLiteral("ended%1.kbo").arg(run));
        const QString backup = m_dir.filePath(QStringLiteral(".ended%1.kbo.autosave").arg(run));
        QVERIFY(writeSliceGridProject(file, 1, 1));
        const QByteArray saved = readFileBytes(file);
        startProgram(ProgramStart({file}).readyAt(QStringLiteral("MainWindow::autoStart()")).untilOscAnswers());
        if (QTest::currentTestFailed())
            return;
        const qint64 pid = m_program->process.processId();
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        const bool stopped = ProgressWait::waitFor([pid] { return isStopped(pid); }, 10000);
        double last = 0;
        for (int i = 1; i <= 10 && stopped; ++i) {
            last = (16 - i) / 16.0; // exact in the message's 32 bits
            QVERIFY(sendOsc({QStringLiteral("/korbo/project/slice1/opacity"), QStringLiteral("f"), QString::number(last)}));
        }
        if (end == QLatin1String("close"))
            m_desk.close(m_main);
        else if (end == QLatin1String("hangup"))
            QCOMPARE(::kill(pid_t(pid), SIGHUP), 0);
        else
            QVERIFY(sendOsc({QStringLiteral("/korbo/system/exit")}));
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        QVERIFY2(stopped, "the program did not stop");
        QVERIFY2(waitForEnd(), qPrintable(log().right(2000)));
        QCOMPARE(m_program->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program->process.exitCode(), 0);
        QCOMPARE(readFileBytes(file), saved);
        QCOMPARE(opacityIn(backup), last);
    }

    // Each of the desk's view switches changes the file's header: the
    // backup holds it a moment later, and a kill then leaves it there.
    void aDeskViewSwitchOutlivesAKill_data()
    {
        QTest::addColumn<int>("which");
        for (int i = 0; i < int(std::size(ViewSwitches)); ++i)
            QTest::newRow(ViewSwitches[i].address) << i;
    }
    void aDeskViewSwitchOutlivesAKill()
    {
        QFETCH(int, which);
        const ViewSwitch &view = ViewSwitches[which];
        const QString file = m_dir.filePath(QStringLiteral("view%1.kbo").arg(which));
        const QString backup = m_dir.filePath(QStringLiteral(".view%1.kbo.autosave").arg(which));
        QVERIFY(writeSliceGridProject(file, 1, 1));
        const QByteArray saved = readFileBytes(file);
        const int before = optionIn(file, view.option);
        QVERIFY(before >= 0);
        startProgram(ProgramStart({file}).readyAt(QStringLiteral("MainWindow::autoStart()")).untilOscAnswers());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!QFile::exists(backup));
        QVERIFY(sendOsc({QString::fromLatin1(view.address)}));
        QVERIFY2(waitForProgram([&] { return optionIn(backup, view.option) == 1 - before; }),
                 qPrintable(QStringLiteral("the backup's switch: %1").arg(optionIn(backup, view.option))));
        m_program->process.kill();
        QVERIFY(ProgressWait::waitForEnd(m_program->process));
        QCOMPARE(readFileBytes(file), saved);
        QCOMPARE(optionIn(backup, view.option), 1 - before);
    }

    // A value from the desk, in the backup; then Project > Load of the same
    // file, its backup taken (Yes). The backup is the one copy of the
    // loaded work: it stays, and a crash then leaves the value in it.
    void loadingTheOpenFilesBackupKeepsIt()
    {
        const QString file = m_dir.filePath(QStringLiteral("reloaded.kbo"));
        const QString backup = m_dir.filePath(QStringLiteral(".reloaded.kbo.autosave"));
        QVERIFY(writeSliceGridProject(file, 1, 1));
        const QByteArray saved = readFileBytes(file);
        startProgram(ProgramStart({file}).readyAt(QStringLiteral("MainWindow::autoStart()")).untilOscAnswers());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(sendOsc({QStringLiteral("/korbo/project/slice1/opacity"), QStringLiteral("f"), QStringLiteral("0.5")}));
        QVERIFY2(waitForProgram([&] { return opacityIn(backup) == 0.5; }),
                 qPrintable(QStringLiteral("the backup's opacity: %1").arg(opacityIn(backup))));

        const QString loaded = QStringLiteral("Project loaded:");
        const int loads = log().count(loaded);
        QVERIFY2(!openMenuAt(ProjectMenuTitle).isEmpty(), qPrintable(windowTitles() + screenshot()));
        m_desk.key("l"); // "&Load..."
        QVERIFY2(answerFileDialog(QStringLiteral("Open KORBO 2 project"), file),
                 qPrintable(m_dialogFailure + "; windows: " + windowTitles()));
        const QString why = answerQuestion(QStringLiteral("KORBO 2 restore system"), {"Return"});
        QVERIFY2(why.isEmpty(), qPrintable(why + screenshot()));
        QVERIFY2(waitForLog(loaded, loads + 1), qPrintable(log().right(2000)));
        QVERIFY2(QFile::exists(backup), "the backup the project was loaded from is gone");
        QCOMPARE(opacityIn(backup), 0.5);

        m_program->process.kill();
        QVERIFY(ProgressWait::waitForEnd(m_program->process));
        QCOMPARE(opacityIn(backup), 0.5);
        QCOMPARE(readFileBytes(file), saved);
    }

    // A colour source's Saturation typed into its panel, and nothing else:
    // no undo step holds it, yet the backup does a moment later. The
    // program is killed; started again, the operator takes the backup
    // (Yes) and saves, and the file holds the value typed.
    void aSourceValueTypedInItsPanelOutlivesAKill()
    {
        const QString file = m_dir.filePath(QStringLiteral("coloured.kbo"));
        const QString backup = m_dir.filePath(QStringLiteral(".coloured.kbo.autosave"));
        QVERIFY(writeColouredSlice(file, 0.5));
        QCOMPARE(saturationIn(file), 0.5);
        const QByteArray saved = readFileBytes(file);
        startProgram({file}, QStringLiteral("MainWindow::autoStart()"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!QFile::exists(backup));
        // The slice current, its settings shown; the entry of the
        // Saturation slider opens with a double click and takes the keys.
        QVERIFY2(waitForProgram([&] { return laidOut(); }), qPrintable(screenshot()));
        QVERIFY2(selectListRow(0), qPrintable(screenshot()));
        // The source's group opens: its sliders show where it was closed.
        const QRect sliders(inMain(SaturationSlider - QPoint(100, 40)), QSize(200, 80));
        const QImage closed = m_desk.grab(sliders);
        m_desk.click(inMain(ColourSourceGroup));
        QVERIFY2(waitForProgram([&] { return m_desk.grab(sliders) != closed; }), qPrintable(screenshot()));
        // Its entry opens on a double click, the number in it selected.
        const QRect entry(inMain(SaturationSlider - QPoint(100, 12)), QSize(200, 24));
        const QImage shut = m_desk.grab(entry);
        m_desk.doubleClick(inMain(SaturationSlider));
        QVERIFY2(waitForProgram([&] { return m_desk.grab(entry) != shut; }), qPrintable(screenshot()));
        m_desk.key("a", {QStringLiteral("ctrl")});
        for (const char *key : {"0", "period", "2", "9", "Return"})
            m_desk.key(key);
        QVERIFY2(waitForProgram([&] { return qAbs(saturationIn(backup) - 0.29) < 1e-6; }),
                 qPrintable(QStringLiteral("the backup's saturation: %1").arg(saturationIn(backup)) + screenshot()));

        m_program->process.kill();
        QVERIFY(ProgressWait::waitForEnd(m_program->process));
        QCOMPARE(readFileBytes(file), saved);
        QVERIFY(qAbs(saturationIn(backup) - 0.29) < 1e-6);

        startAnswering(file, "Return", false);
        if (QTest::currentTestFailed())
            return;
        focusMain();
        QVERIFY2(saveWithKeys(file), qPrintable(screenshot()));
        QVERIFY2(qAbs(saturationIn(file) - 0.29) < 1e-6,
                 qPrintable(QStringLiteral("the saved saturation: %1").arg(saturationIn(file))));
    }

    // The system's end while the restored work is still unsaved: the backup
    // it came from stays, and so does the file as it was.
    void aRestoredBackupOutlivesTheSystemsEnd()
    {
        const QString file = m_dir.filePath(QStringLiteral("restored.kbo"));
        const QString backup = m_dir.filePath(QStringLiteral(".restored.kbo.autosave"));
        QVERIFY(writeSliceGridProject(file, 1, 1));
        QVERIFY(writeSliceGridProject(backup, 2, 2));
        const QByteArray older = readFileBytes(file);
        const QByteArray restored = readFileBytes(backup);
        startAnswering(file, "Return", false);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(endBySystem());
        QCOMPARE(readFileBytes(file), older);
        QCOMPARE(readFileBytes(backup), restored);
    }
};

KORBO_TEST_GUI_MAIN(TstProgramBackups)
#include "tst_programbackups.moc"
