// The real program ended by the system (SIGTERM) at moments of its start and
// of a project load: every time it ends in order, with status 0, and the
// process is gone soon after the log's last line.
#include "app/HangWatchThread.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/XDesktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

// True when the signal's bit is set in the mask a line of
// /proc/<pid>/status starting with field carries.
bool statusMaskHas(qint64 pid, const char *field, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith(field))
            continue;
        bool ok = false;
        const qulonglong mask = line.mid(int(qstrlen(field))).trimmed().toULongLong(&ok, 16);
        return ok && (mask & (1ull << (signal - 1)));
    }
    return false;
}

// True once the process catches SIGTERM (its handler is in place), as the
// kernel reports it.
bool catchesSigterm(qint64 pid)
{
    return statusMaskHas(pid, "SigCgt:", SIGTERM);
}

// True while one of the process's threads carries this name.
bool hasThread(qint64 pid, const QByteArray &name)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return true;
    }
    return false;
}

// True while the display shows a window of this title.
bool windowShown(const QString &title)
{
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!ProgressWait::waitForEnd(tree))
        return false;
    return QString::fromLocal8Bit(tree.readAllStandardOutput()).contains(QLatin1Char('"') + title + QLatin1Char('"'));
}

// True while a signal sent to the process as a whole waits to be taken: a
// second one sent meanwhile would merge with it.
bool signalPending(qint64 pid, int signal)
{
    return statusMaskHas(pid, "ShdPnd:", signal);
}

// The processes whose parent is pid.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            children.append(child);
    }
    return children;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstProgramEnd : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_project;
    QString m_damaged;

private:
    // Starts the program with a backup of unsaved work waiting and waits
    // for the start's offer of it; bytes are the backup as it was.
    void startAtTheBackupOffer(ProgramRun &run, RunningProgram &program, QString &backup, QByteArray &bytes)
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty(),
                 "xwininfo (x11-utils) is needed to see the window: run tools/setup");
        const QString folder = run.m_xdg.dataHome() + QStringLiteral("/SAFFRELL/Korbo2Vuze/autosave");
        QVERIFY(QDir().mkpath(folder));
        backup = folder + QStringLiteral("/2026-01-01-00-00-00.kbo.autosave");
        QVERIFY(QFile::copy(m_project, backup));
        bytes = readAll(backup);
        QVERIFY2(run.startProgram(program, ProgramStart().asking()), qPrintable(run.startFailure()));
        QVERIFY(ProgramRun::waitForProgram(
            program.process, [] { return windowShown(QStringLiteral("Autosave backup restoring")); }));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(ProgramRun::program()).isExecutable(), qPrintable(ProgramRun::program()));
        QVERIFY(m_dir.isValid());
        // Large enough that its load takes a while.
        m_project = m_dir.filePath(QStringLiteral("grid.kbo"));
        QVERIFY(writeSliceGridProject(m_project, 16, 16));
        // Refused while it loads, with a message box.
        m_damaged = m_dir.filePath(QStringLiteral("damaged.kbo"));
        QFile damaged(m_damaged);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        QVERIFY(damaged.write(QByteArray(64, '\x5a')) == 64);
    }

    // Each moment is picked by an event the program shows from outside: the
    // log is written from its event loop, so before that loop runs the
    // process itself has to show where it is.
    void endsInOrderAtAnyMoment_data()
    {
        QTest::addColumn<QString>("moment"); // kind:detail
        QTest::addColumn<QString>("project"); // opened at the start: none, grid or damaged
        QTest::addColumn<bool>("withBackup");
        QTest::newRow("first moments") << "signal:" << "none" << false;
        QTest::newRow("log opened") << "logfile:" << "none" << false;
        QTest::newRow("main window made") << "thread:MidiController" << "none" << false;
        QTest::newRow("event loop") << "log:Run main event loop. Thread id:" << "none" << false;
        QTest::newRow("backup offer open") << "window:Autosave backup restoring" << "none" << true;
        QTest::newRow("project refused, its message open") << "window:Oopps..." << "damaged" << false;
        QTest::newRow("project loaded") << "log:Project loaded:" << "grid" << false;
        // The start's own work (the backup offer, the backup question) is
        // due a moment after the loop runs: the end must not wait for it.
        QTest::newRow("event loop, an untitled backup waiting") << "log:Run main event loop. Thread id:" << "none" << true;
        QTest::newRow("event loop, a project beside its backup") << "log:Run main event loop. Thread id:" << "grid" << true;
        QTest::newRow("backup question of the project open") << "window:KORBO 2 restore system" << "grid" << true;
    }

    void endsInOrderAtAnyMoment()
    {
        QFETCH(QString, moment);
        QFETCH(QString, project);
        QFETCH(bool, withBackup);
        const QString kind = moment.section(QLatin1Char(':'), 0, 0);
        const QString detail = moment.section(QLatin1Char(':'), 1);
        if (kind == QLatin1String("window"))
            QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty(),
                     "xwininfo (x11-utils) is needed to see the window: run tools/setup");

        ProgramRun run; // settings and log folders of this start's own
        QString projectFile = project == QLatin1String("grid")      ? m_project
                              : project == QLatin1String("damaged") ? m_damaged
                                                                    : QString();
        // The files of unsaved work that must outlive the end, with their bytes.
        QMap<QString, QByteArray> kept;
        QTemporaryDir own;
        if (withBackup && projectFile.isEmpty()) {
            // An unsaved project's backup from an earlier run: the start offers it.
            const QString folder = run.m_xdg.dataHome() + QStringLiteral("/SAFFRELL/Korbo2Vuze/autosave");
            QVERIFY(QDir().mkpath(folder));
            const QString backup = folder + QStringLiteral("/2026-01-01-00-00-00.kbo.autosave");
            QVERIFY(QFile::copy(m_project, backup));
            kept.insert(backup, readAll(backup));
        } else if (withBackup) {
            // A project that was not saved properly: its backup lies beside
            // it, and opening it asks whether to load the backup.
            projectFile = own.filePath(QStringLiteral("show.kbo"));
            const QString backup = own.filePath(QStringLiteral(".show.kbo.autosave"));
            QVERIFY(QFile::copy(m_project, projectFile));
            QVERIFY(QFile::copy(m_project, backup));
            kept.insert(projectFile, readAll(projectFile));
            kept.insert(backup, readAll(backup));
        }
        const QStringList args = projectFile.isEmpty() ? QStringList{} : QStringList{projectFile};
        // Its arguments as they stand: without "--noQuitConfirm".
        RunningProgram program;
        QVERIFY2(run.startProgram(program, ProgramStart(args).asking()), qPrintable(run.startFailure()));
        QProcess &p = program.process;
        const qint64 pid = p.processId();
        std::function<bool()> reached;
        if (kind == QLatin1String("signal"))
            reached = [pid] { return catchesSigterm(pid); };
        else if (kind == QLatin1String("logfile"))
            reached = [&run] { return QFile::exists(run.logPath()); };
        else if (kind == QLatin1String("thread"))
            reached = [pid, detail] { return hasThread(pid, detail.toUtf8()); };
        else if (kind == QLatin1String("window"))
            reached = [detail] { return windowShown(detail); };
        else
            reached = [&run, detail] { return run.log().contains(detail); };
        QVERIFY2(ProgramRun::waitForProgram(p, reached), qPrintable("not reached: " + moment));
        QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);

        // Guards against a hang, not measures of speed.
        QVERIFY2(ProgramRun::waitForProgram(
                     p, [&] { return p.state() == QProcess::NotRunning || run.log().contains(QStringLiteral("KORBO 2 exit.")); }),
                 "the program did not end in order");
        QVERIFY2(ProgramRun::waitForEnd(p), "the process stayed after its last log line");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString log = run.log();
        QVERIFY(log.contains(QStringLiteral("Termination requested by the system")));
        QVERIFY(log.contains(QStringLiteral("KORBO 2 exit.")));
        // An end the system asked for is no decision of the user's: the
        // backups and the project file are as they were.
        for (auto file = kept.cbegin(); file != kept.cend(); ++file) {
            QVERIFY2(QFile::exists(file.key()), qPrintable("gone: " + file.key()));
            QVERIFY2(readAll(file.key()) == file.value(), qPrintable("changed: " + file.key()));
        }
    }

    // The system ends the program while the start offers the backups of
    // unsaved work: the offer closes, and nothing of the start goes on (no
    // new project, no OSC input, no auto-start) before the end.
    void anEndDuringTheBackupOfferStartsNothing()
    {
        ProgramRun run;
        RunningProgram program;
        QString backup;
        QByteArray bytes;
        startAtTheBackupOffer(run, program, backup, bytes);
        if (QTest::currentTestFailed())
            return;
        QProcess &p = program.process;
        QVERIFY(::kill(pid_t(p.processId()), SIGTERM) == 0);
        QVERIFY2(ProgramRun::waitForEnd(p), "the program did not end");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString log = run.log();
        QVERIFY(log.contains(QStringLiteral("KORBO 2 exit.")));
        QVERIFY2(!log.contains(QStringLiteral("OSC listining is started")), qPrintable(log.right(3000)));
        QVERIFY2(!log.contains(QStringLiteral("MainWindow::autoStart()")), qPrintable(log.right(3000)));
        QCOMPARE(readAll(backup), bytes);
    }

    // The program hangs (its Load reads a named pipe that no one writes)
    // and its watchdog (--debug) asks whether to abort it. The system ends
    // the program by force meanwhile (a second signal, as the GUI cannot
    // end it in order): the question goes with the program, never left on
    // the screen for a program that is gone.
    void aForcedEndTakesTheHangQuestionAlong()
    {
        ProgramRun run;
        XDesktop desk;
        QVERIFY2(desk.isOpen(), "no X display with the XTEST extension");
        QTemporaryDir pipeDir;
        QVERIFY(pipeDir.isValid());
        const QString pipe = pipeDir.filePath(QStringLiteral("stuck.kbo"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        RunningProgram program;
        QVERIFY2(run.startProgram(program, ProgramStart({QStringLiteral("--debug")})
                                               .readyAt(QStringLiteral("MainWindow::autoStart()"))),
                 qPrintable(run.startFailure()));
        QProcess &p = program.process;
        const qint64 pid = p.processId();
        const auto progress = ProgressWait::processorTimeOf({pid, ProgressWait::displayServerPid()});
        auto windowOf = [&desk](qint64 process, const QString &title, XDesktop::Window *found) {
            for (const XDesktop::Window &w : desk.windowsOf(process)) {
                if (w.title.contains(title) && w.geometry.width() > 0) {
                    if (found)
                        *found = w;
                    return true;
                }
            }
            return false;
        };
        XDesktop::Window main;
        QVERIFY(ProgressWait::waitWhileProgressing([&] { return windowOf(pid, QStringLiteral("KORBO 2"), &main); },
                                                   progress));
        const QSize size(1280, 800);
        desk.place(main, QRect(QPoint(0, 0), size));
        QVERIFY(ProgressWait::waitWhileProgressing(
            [&] { return windowOf(pid, QStringLiteral("KORBO 2"), &main) && main.geometry.size() == size; }, progress));
        desk.focus(main);
        QVERIFY(ProgressWait::waitWhileProgressing([&] { return desk.focusedWindow() == main.id; }, progress));

        // Project > Load... (its L), the pipe's path, Return.
        const int windowsBefore = desk.windowsOf(pid).size();
        desk.click(main.geometry.topLeft() + QPoint(34, 22));
        QVERIFY2(ProgressWait::waitWhileProgressing([&] { return desk.windowsOf(pid).size() > windowsBefore; },
                                                    progress),
                 "the Project menu did not open");
        desk.key("l");
        XDesktop::Window dialog;
        QVERIFY2(ProgressWait::waitWhileProgressing(
                     [&] { return windowOf(pid, QStringLiteral("Open KORBO 2 project"), &dialog); }, progress),
                 "the Load dialog did not open");
        desk.focus(dialog);
        QVERIFY(ProgressWait::waitWhileProgressing([&] { return desk.focusedWindow() == dialog.id; }, progress));
        desk.key("a", {QStringLiteral("ctrl")});
        desk.type(pipe);
        desk.key("Return");

        // The question, shown by a process the program started.
        const QString title = QString::fromLatin1(HangWatchThread::askTitle);
        qint64 asker = 0;
        QVERIFY2(ProgressWait::waitWhileProgressing(
                     [&] {
                         for (qint64 child : childrenOf(pid)) {
                             if (windowOf(child, title, nullptr)) {
                                 asker = child;
                                 return true;
                             }
                         }
                         return false;
                     },
                     progress),
                 qPrintable(run.log().right(2000)));
        const auto leaveNoAsker = qScopeGuard([asker] {
            if (ProgressWait::processorTicks(asker) >= 0)
                ::kill(pid_t(asker), SIGKILL);
        });
        QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);
        QVERIFY(ProgramRun::waitForProgram(p, [pid] { return !signalPending(pid, SIGTERM); }));
        QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);
        QVERIFY2(ProgramRun::waitForEnd(p), "the program did not end");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(run.log().contains(QStringLiteral("Termination requested again")), qPrintable(run.log().right(2000)));
        // Gone, or a zombie that no one has collected yet: nothing on the screen.
        // The asker's window goes when the display server has handled its
        // end, which may come after the asker is gone: the wait follows the
        // server's work, not the asker's life.
        const qint64 server = ProgressWait::displayServerPid();
        QVERIFY2(ProgressWait::waitWhileProgressing(
                     [&] { return ProgressWait::processorTicks(asker) < 0 && !windowOf(asker, title, nullptr); },
                     [server] { return qMax<qint64>(0, ProgressWait::processorTicks(server)); }),
                 "the hang question stayed after the program ended");
    }

    // A second signal ends the program at once, whatever the first one's end
    // is doing: status 0, the log's end, the backup kept.
    void aSecondSignalStillEnds_data()
    {
        QTest::addColumn<int>("second");
        QTest::newRow("SIGTERM twice") << int(SIGTERM);
        QTest::newRow("SIGTERM, then SIGINT") << int(SIGINT);
    }
    void aSecondSignalStillEnds()
    {
        QFETCH(int, second);
        ProgramRun run;
        RunningProgram program;
        QString backup;
        QByteArray bytes;
        startAtTheBackupOffer(run, program, backup, bytes);
        if (QTest::currentTestFailed())
            return;
        QProcess &p = program.process;
        QVERIFY(::kill(pid_t(p.processId()), SIGTERM) == 0);
        QVERIFY(::kill(pid_t(p.processId()), second) == 0);
        QVERIFY2(ProgramRun::waitForEnd(p), "the program did not end");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(run.log().contains(QStringLiteral("KORBO 2 exit.")));
        QCOMPARE(readAll(backup), bytes);
    }

    // A question asked before the main window exists (registering the
    // plug-in with a video host found on this machine) does not hold the
    // end back: it is dismissed, the host's file is left as it was, and the
    // program ends in order.
    void aQuestionBeforeTheWindowEndsOnASignal()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty(),
                 "xwininfo (x11-utils) is needed to see the window: run tools/setup");
        ProgramRun run;
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString config = home.filePath(QStringLiteral("Documents/Resolume Arena 5/preferences/config.xml"));
        QVERIFY(QDir().mkpath(QFileInfo(config).absolutePath()));
        const QByteArray hostSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n    <video>\n"
                                        "        <pluginDirectories>\n            <directory path=\"/other/plugins\"/>\n"
                                        "        </pluginDirectories>\n    </video>\n</settings>\n";
        {
            QFile file(config);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(hostSettings) == hostSettings.size());
        }
        RunningProgram program;
        QVERIFY2(run.startProgram(program, ProgramStart().asking().withEnvironment(QStringLiteral("HOME"), home.path())),
                 qPrintable(run.startFailure()));
        QProcess &p = program.process;
        QVERIFY2(ProgramRun::waitForProgram(p, [] { return windowShown(QStringLiteral("Initialization...")); }),
                 "the registration question did not show");
        QVERIFY(::kill(pid_t(p.processId()), SIGTERM) == 0);
        QVERIFY2(ProgramRun::waitForEnd(p), "the program did not end");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString log = run.log();
        QVERIFY(log.contains(QStringLiteral("Termination requested by the system")));
        QVERIFY(log.contains(QStringLiteral("KORBO 2 exit.")));
        QVERIFY(!log.contains(QStringLiteral("Creating main window...")));
        QCOMPARE(readAll(config), hostSettings);
    }

    // A hand drags a row of the project list (the button held down, the
    // pointer moved through the X server) when the system asks the program
    // to end: the drag is cancelled as by Escape and the program ends in
    // order at once, not after the grace of the forced end.
    void aDragInTheProjectListEndsOnASignal()
    {
        ProgramRun run;
        const QString show = m_dir.filePath(QStringLiteral("two.kbo"));
        QVERIFY(writeSliceGridProject(show, 2, 1));
        XDesktop desk;
        QVERIFY2(desk.isOpen(), "no X display with the XTEST extension");
        RunningProgram program;
        QVERIFY2(run.startProgram(program, ProgramStart({show}).asking().readyAt(QStringLiteral("MainWindow::autoStart()"))),
                 qPrintable(run.startFailure()));
        QProcess &p = program.process;
        const qint64 pid = p.processId();
        XDesktop::Window main;
        auto findMain = [&] {
            for (const XDesktop::Window &w : desk.windowsOf(pid)) {
                if (w.title.contains(QLatin1String("KORBO 2"))) {
                    main = w;
                    return true;
                }
            }
            return false;
        };
        QVERIFY(ProgramRun::waitForProgram(p, findMain));
        const QSize size(1280, 800);
        desk.place(main, QRect(QPoint(0, 0), size));
        QVERIFY(ProgramRun::waitForProgram(p, [&] { return findMain() && main.geometry.size() == size; }));
        desk.focus(main);

        // The middle of the list's first row, then down the list.
        const QPoint row = main.geometry.topLeft() + QPoint(320, 136);
        desk.moveTo(row + QPoint(4, 0));
        QTest::qWait(40);
        desk.moveTo(row);
        QTest::qWait(40);
        desk.button(true);
        for (int step = 1; step <= 6; ++step) {
            QTest::qWait(40);
            desk.moveTo(row + QPoint(0, 8 * step));
        }
        const bool dragging = run.waitForLog(QStringLiteral("Dragging the project list's row"), 1, p);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);
        const bool ended = ProgramRun::waitForEnd(p);
        const qint64 endMs = clock.elapsed();
        desk.button(false);
        QVERIFY2(dragging, qPrintable(run.log().right(2000)));
        QVERIFY2(ended, "the program did not end");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString log = run.log();
        QVERIFY(log.contains(QStringLiteral("KORBO 2 exit.")));
        QVERIFY2(!log.contains(QStringLiteral("did not finish in time")), qPrintable(log.right(2000)));
        // Far below the forced end's grace.
        QVERIFY2(endMs < 20000, qPrintable(QString::number(endMs)));
    }
};

KORBO_TEST_GUI_MAIN(TstProgramEnd)
#include "tst_programend.moc"
