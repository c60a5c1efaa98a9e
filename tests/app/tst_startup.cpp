/*
 * Starts the built program as a child process and judges it from outside, by its exit status,
 * standard error, log, stored settings and windows. Each test describes a start with ProgramStart,
 * hands it to startProgram together with a RunningProgram, and then waits either for the end of
 * the process or for a line in the log. What a run leaves behind is read only after that wait,
 * since before it the output may be incomplete.
 */
#include "tests/support/ProgramRun.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// A display name that no X server answers on this machine.
QString unservedDisplay()
{
    // Looks at both the socket and the lock file of a display and takes the first number that has
    // neither, for example ":917". There is no upper limit; the search goes on until a number is
    // free.
    for (int n = 917;; ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
            && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return QStringLiteral(":%1").arg(n);
    }
}

} // namespace

// Runs the real program in temporary XDG folders and reads its log and
// settings (tests/support/ProgramRun.h).
class TstStartup : public QObject, public ProgramRun
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QTest skips the test functions when initTestCase fails, so a program that was not built
        // is reported once, with its path, and not as a row of failed starts.
        QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
    }

    void parseErrorsExitWithOne_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // These texts are QCommandLineParser's own error messages, so they also show that the
        // parser's reason reaches standard error.
        QTest::newRow("help is not declared") << QStringList{"--help"} << "Unknown option 'help'.";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'.";
        QTest::newRow("missing value") << QStringList{"--agent"} << "Missing value after '--agent'.";
    }

    void parseErrorsExitWithOne()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // The X and GL set-up comes before the parsing: a loaded machine
        // can take many seconds over it.
        RunningProgram running;
        QVERIFY2(startProgram(running, ProgramStart(args).asking().keepingErrors()), qPrintable(startFailure()));
        QProcess &p = running.process;
        QVERIFY2(waitForEnd(p), qPrintable("no end of the program given " + args.join(' ')));
        // Checked before the exit code because QProcess gives a meaningful code only after a
        // normal exit; a crash has to show up as a crash.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(QString::fromLocal8Bit(p.readAllStandardError()).contains(message), qPrintable(message));
    }

    void initRunsPostSetupAndExits()
    {
        RunningProgram running;
        QVERIFY2(startProgram(running, ProgramStart({"--init"}).asking()), qPrintable(startFailure()));
        QProcess &p = running.process;
        QVERIFY(waitForEnd(p));
        QCOMPARE(p.exitCode(), 0);
        // Read after the process has ended, so the check for a missing line below looks at the
        // finished log.
        const QString text = log();
        QVERIFY(text.contains("Video sub-system:"));
        QVERIFY(text.contains("rules are left to the system firewall"));
        QVERIFY(text.contains("Post-setup initialization is finished."));
        // A full start logs this line after the video section, so its absence shows that --init
        // ended before the work context was made.
        QVERIFY(!text.contains("Creating context..."));
    }

    void agentLoadWinsOverAgent()
    {
        RunningProgram running;
        QVERIFY2(startProgram(running, ProgramStart({"--agent", "KeyA", "--agent-load", "KeyB"}).asking()),
                 qPrintable(startFailure()));
        QProcess &p = running.process;
        QVERIFY(waitForEnd(p));
        QCOMPARE(p.exitCode(), 0);
        const QString text = log();
        // Both keys are given, and the one from --agent-load has to be the one that is logged.
        QVERIFY(text.contains("Silent load ffgl for: KeyB"));
        // The run has to end without logging the check for other instances.
        QVERIFY(!text.contains("Checking other instances..."));
    }

    // Started where no display can be opened (no DISPLAY, or one that no
    // server answers) the program says so and ends with status 1: no crash
    // report, no crash dump.
    void withoutDisplayExitsWithOne_data()
    {
        QTest::addColumn<QString>("display");
        // A null string tells the test to take DISPLAY out of the environment; any other value is
        // put in.
        QTest::newRow("DISPLAY not set") << QString();
        QTest::newRow("DISPLAY served by nobody") << unservedDisplay();
    }

    void withoutDisplayExitsWithOne()
    {
        QFETCH(QString, display);
        ProgramStart how = ProgramStart().asking().keepingErrors();
        // With either of these variables set, Qt could pick another platform, such as offscreen or
        // Wayland, and start without an X display. The case under test would then not arise.
        how.withoutEnvironment(QStringLiteral("QT_QPA_PLATFORM")).withoutEnvironment(QStringLiteral("WAYLAND_DISPLAY"));
        if (display.isEmpty())
            how.withoutEnvironment(QStringLiteral("DISPLAY"));
        else
            how.withEnvironment(QStringLiteral("DISPLAY"), display);
        RunningProgram running;
        QVERIFY2(startProgram(running, how), qPrintable(startFailure()));
        QProcess &p = running.process;
        QVERIFY(waitForEnd(p));
        const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(errors.contains(QStringLiteral("No display could be opened")), qPrintable(errors));
        // When a name was given, the message has to repeat it, so the user can see which display
        // failed.
        if (!display.isEmpty())
            QVERIFY2(errors.contains(display), qPrintable(errors));
        QVERIFY2(!errors.contains(QStringLiteral("An exception occured")), qPrintable(errors));
        QVERIFY2(!errors.contains(QStringLiteral("crash dump")), qPrintable(errors));
        // Crash dumps are looked for in the folder that holds the log.
        const QString folder = QFileInfo(logPath()).absolutePath();
        QVERIFY(QDir(folder).entryList({QStringLiteral("CrashDump_*.dmp")}, QDir::Files).isEmpty());
    }

    // The crash handler's message program is the program itself in its
    // message mode: a window "Crash!!!" that stays until the user closes it.
    void crashMessageModeShowsTheMessage()
    {
        const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
        const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
        // Without these tools the window cannot be found from outside, so the test fails at once
        // and says what to install.
        QVERIFY2(!xwininfo.isEmpty() && !xprop.isEmpty(),
                 "xwininfo and xprop (x11-utils) are not installed: run tools/setup");
        RunningProgram running;
        QVERIFY2(startProgram(running, ProgramStart({QStringLiteral("--crash-message"),
                                                     QStringLiteral("An exception occured which wasnt handled!\nCode: "
                                                                    "SIGSEGV (invalid memory access) (0x0000000B)\n")})
                                           .asking()
                                           .keepingErrors()
                                           .withoutOwnOscPort()),
                 qPrintable(startFailure()));
        QProcess &p = running.process;
        // The X server lists every top-level window with its title; the one
        // titled "Crash!!!" must belong to this process.
        auto output = [](const QString &tool, const QStringList &args) {
            // Runs one tool to its end and returns what it printed. A tool that fails gives text
            // that does not match, which the search below treats as window not found.
            QProcess run;
            run.start(tool, args);
            ProgressWait::waitForEnd(run);
            return QString::fromLocal8Bit(run.readAllStandardOutput());
        };
        const QString pid = QString::number(p.processId());
        // Matches an entry of the window tree such as 0x1e00007 "Crash!!!" and captures the window
        // id for xprop.
        const QRegularExpression titled(QStringLiteral("(0x[0-9a-f]+) \"Crash!!!\""));
        // The window appears some time after the process has started, so the search is passed on
        // as a condition to wait for and not run just once.
        const bool shown = waitForProgram(p, [&] {
            QRegularExpressionMatchIterator found =
                titled.globalMatch(output(xwininfo, {QStringLiteral("-root"), QStringLiteral("-tree")}));
            // More than one window can carry this title, for instance one from another run on the
            // same display, so each match is checked until one belongs to this process.
            while (found.hasNext()) {
                const QString window = found.next().captured(1);
                // xprop prints a line ending in "= 1234". The trim removes the line break, and the
                // "= " in the comparison keeps pid 234 from matching 1234.
                if (output(xprop, {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_PID")})
                        .trimmed()
                        .endsWith(QStringLiteral("= ") + pid))
                    return true;
            }
            return false;
        });
        QVERIFY2(shown, "the message mode showed no window \"Crash!!!\"");
        // The process has to be alive still: the window waits for the user and does not close by
        // itself.
        QCOMPARE(p.state(), QProcess::Running);
        // Nobody closes the window here, so the test ends the process. The exit status is not
        // compared, because a killed process does not exit normally.
        p.kill();
        QVERIFY(ProgressWait::waitForEnd(p));
    }

    // Start-up, the settings main writes, and the shut-down order.
    void startsAndShutsDownInOrder()
    {
        RunningProgram running;
        QVERIFY2(startProgram(running, ProgramStart({"--debug", "--noQuitConfirm"}).asking()), qPrintable(startFailure()));
        QProcess &p = running.process;
        // This is the last start-up line in the list below, so the settings are read while the
        // program is up and running.
        QVERIFY(waitForLog("Run main event loop. Thread id:", 1, p));
        // This key exists only while the program runs: it has to be there now and gone after the
        // stop below.
        QCOMPARE(setting("windowid_").isValid(), true);
        QCOMPARE(setting("FORCE_MAX_GPU_POWER").toBool(), true);
        // The stored path has symbolic links resolved, so the expected one is made canonical too.
        QCOMPARE(setting("editor").toString(), QFileInfo(program()).canonicalFilePath());
        // The log is read after this because its last three expected lines belong to the
        // shut-down.
        stop(p);

        const QString text = log();
        const QStringList ordered{
            QString(72, '*'),
            "Starting  KORBO 2 Vuze (64 bits)  v. 2.3.0.2790",
            "   Main-",
            "Video sub-system:",
            "Initialization GPU profiles",
            "Initializing GUI styling...",
            "Initializing web engine...",
            "Creating context...",
            "Creating main window...",
            "Run main event loop. Thread id:",
            "Destroying work context...",
            "KORBO 2 finishing.",
            "KORBO 2 exit.",
        };
        // Each search begins where the previous match ended. A line that appears only earlier in
        // the log counts as missing, so the loop checks the order as well as the presence.
        int at = 0;
        for (const QString &line : ordered) {
            const int found = text.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable("missing or out of order: " + line));
            // Stepping over the whole match keeps one piece of text from serving two entries.
            at = found + line.size();
        }
        QVERIFY(text.contains("Start hang watch thread for:"));
        QVERIFY(!setting("windowid_").isValid()); // removed at orderly shut-down

        // A later start applies the stored value, also false, and stores nothing new.
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "Korbo2Vuze");
        s.setValue("FORCE_MAX_GPU_POWER", false);
        // QSettings delays its writes; without the sync the second process could start before
        // false is in the file.
        s.sync();
        RunningProgram second;
        QVERIFY2(startProgram(second, ProgramStart().asking()), qPrintable(startFailure()));
        QProcess &again = second.process;
        // The log still holds the line of the first run, so the second start is recognised by the
        // second occurrence.
        QVERIFY(waitForLog("Run main event loop. Thread id:", 2, again));
        stop(again);
        // The count covers both runs: the first one logged the line and the second did not.
        QCOMPARE(log().count("Initialization GPU profiles"), 1);
        // A stored false has to survive the start; if it were taken for a missing value, the true
        // of the first run would come back.
        QCOMPARE(setting("FORCE_MAX_GPU_POWER").toBool(), false);
    }
};

KORBO_TEST_GUILESS_MAIN(TstStartup)
#include "tst_startup.moc"
