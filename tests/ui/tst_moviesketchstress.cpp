// A movie and a sketch playing side by side with the output open, started
// again and again. Each run is the real program's main window in a child
// process (this executable again), driven the way an operator does it, with
// clicks on its menus and keys typed into its file dialog: a movie on the
// first slice from Source, Video, played with "Play all media"; the output
// opened (Destination, Display); a sketch from the Source menu's QML list on
// the second slice; then everything plays while the canvas, the output, the
// player's thread and the sketch's render thread all draw with contexts of
// their own that share the movie's and the sketch's textures. The output
// loop draws as the program has it draw (when a frame is asked for), and the
// menus' popups and the dialog open and close over the canvas as they do for
// an operator, so that the GUI thread's repaints of its GL widgets come
// between the other threads' frames as they do in a show.
// A crash in the driver ends the child with a signal and fails the test; the
// child's crash report (every thread's frames) is printed.
//
// KORBO_STRESS_RUNS and KORBO_STRESS_SECONDS set how many runs and how long
// each plays (3 and 5 by default), KORBO_STRESS_BUSY how many threads keep
// the processors busy meanwhile (one per processor by default), and
// KORBO_STRESS_COLUMNS and KORBO_STRESS_ROWS the project's grid of slices
// (2 x 1), for long measurements by hand.

#include "editor/Canvas.h"
#include "model/Area.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "platform/CrashHandler.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"
#include "sketches/QMLEditorSource2.h"
#include "sketches/QMLRenderThread.h"
#include "sources/MovieSourceFFmpeg.h"

#include "tests/support/BusyProcessors.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ModalWindows.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QSurfaceFormat>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

const char *const ChildMode = "--movie-sketch-child";
// How long one step of a run (a start, a first picture, the output window)
// may take on a loaded machine.
constexpr int StepMs = 30000;

enum ChildFailure {
    NoStart = 2,
    NoProject = 3,
    NoMovie = 4,
    NoOutput = 5,
    NoMenu = 6,
    NoSketch = 7,
    Stalled = 8,
    NoDialog = 9
};

int settingOr(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// A popup menu on the screen, taking the pointer.
bool waitShown(QMenu *menu)
{
    return ProgressWait::waitFor(
        [menu] { return menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed(); }, StepMs);
}

// A click on the entry of an open popup menu called text, or whose text
// starts with it and a space (a sketch's entry carries marks after its
// name); false when it has none.
bool clickEntry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        // The entry's text without the keys shown after a tab.
        const QString shown = action->text().section(QLatin1Char('\t'), 0, 0);
        if (action->isVisible() && !action->isSeparator()
            && (shown == text || shown.startsWith(text + QLatin1Char(' ')))) {
            QTest::mouseMove(menu, menu->actionGeometry(action).center());
            QTest::qWait(40);
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
            return true;
        }
    }
    QStringList entries;
    for (QAction *action : menu->actions())
        entries << action->text();
    std::fprintf(stdout, "no entry \"%s\" in the menu: %s\n", qPrintable(text), qPrintable(entries.join(QStringLiteral(" | "))));
    return false;
}

// A menu of the menu bar opened by a click on its title, as a hand opens it,
// and clicked again, as a hand does, when it is not open a while later: a
// bar that still counts the menu just closed as open opens the one under
// the pointer by itself, and a click then closes it again.
bool openMenu(QMenuBar *bar, QMenu *menu)
{
    const QPoint title = bar->actionGeometry(menu->menuAction()).center();
    QTest::mouseMove(bar, title);
    QTest::qWait(40);
    ProgressWait::Patience trying(StepMs);
    while (!trying.expired()) {
        if (!menu->isVisible())
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, title);
        if (ProgressWait::waitFor([menu] { return menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed(); },
                            2000))
            return true;
    }
    std::fprintf(stdout, "the menu \"%s\" did not open\n", qPrintable(menu->title()));
    return false;
}

// The entry `text` of a menu of the menu bar, chosen with clicks; in a
// submenu of it when one is given (its entry opens it).
bool choose(QMenuBar *bar, QMenu *menu, const QString &text, QMenu *submenu = nullptr)
{
    if (!openMenu(bar, menu))
        return false;
    if (submenu) {
        if (!clickEntry(menu, submenu->title()) || !waitShown(submenu))
            return false;
        menu = submenu;
    }
    if (!clickEntry(menu, text))
        return false;
    return ProgressWait::waitFor([menu] { return !menu->isVisible(); }, StepMs);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// One run: the program with two slices, the movie, the output, the sketch.
int runMovieAndSketch(const QString &projectFile, const QString &mediaDir, int seconds)
{
    // A crash writes every thread's frames next to the media.
    CrashHandler::install();
    CrashHandler::setDumpFolder(mediaDir + QLatin1Char('/'));
    initEditorApplication();
    registerProcessorPrototypes();
    MessageBoxAnswerer boxes;
    const QString movieFile = QDir(mediaDir).filePath(QStringLiteral("loop.mkv"));
    // The program's own file dialog: the movie's path typed into its name
    // box and confirmed with Return.
    int dialogs = 0;
    const ModalWatch watch([&](QWidget *shown) {
        auto *dialog = qobject_cast<QFileDialog *>(shown);
        auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name)
            return;
        ++dialogs;
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, movieFile);
        QTest::keyClick(name, Qt::Key_Return);
    });

    int result = 0;
    {
        EditorWindow window(QString(), projectFile);
        if (!window.start())
            return NoStart;
        Project *project = window.project();
        const int sliceCount = qMax(2, settingOr("KORBO_STRESS_COLUMNS", 2)) * settingOr("KORBO_STRESS_ROWS", 1);
        if (!ProgressWait::waitFor([project, sliceCount] { return project->areas(false).size() == sliceCount; }, StepMs))
            return NoProject;
        const QList<Area *> slices = project->areas(false);
        auto select = [project](Area *slice) {
            project->setCurrentPrimitive(slice);
            project->selectCurrentOnly();
        };
        VSyncBasedClockController *loop = VSyncBasedClockController::instance();

        Ui::MainWindow &ui = window.ui();
        QMenuBar *bar = ui.menuBar;

        // Source, Video on the first slice, then "Play all media".
        select(slices.at(0));
        const QString videoEntry = ui.actionInputMovie->text().section(QLatin1Char('\t'), 0, 0);
        if (!choose(bar, ui.menuSources, videoEntry))
            return NoMenu;
        if (!ProgressWait::waitFor([&] { return dialogs > 0 && !QApplication::activeModalWidget(); }, StepMs))
            return NoDialog;
        const QPointer<MovieSourceFFmpeg> movie = qobject_cast<MovieSourceFFmpeg *>(slices.at(0)->source());
        if (!movie || !ProgressWait::waitFor([movie] { return !movie || movie->isFirstFrameDone(); }, StepMs))
            return NoMovie;
        const QString playAll = ui.actionResume_all_media->text().section(QLatin1Char('\t'), 0, 0);
        if (!choose(bar, ui.menuSources, playAll))
            return NoMenu;
        if (!ProgressWait::waitFor([movie] { return !movie || movie->isPlaying(); }, StepMs) || !movie)
            return NoMovie;

        // The output window: Destination, Display.
        const QString display = ui.actionOutputDisplay->text().section(QLatin1Char('\t'), 0, 0);
        if (!choose(bar, ui.menuDestinations, display))
            return NoMenu;
        if (!loop || !ProgressWait::waitFor([loop] { return loop->window() && loop->window()->isExposedForRender(); },
                                      StepMs))
            return NoOutput;

        // The sketch from the Source menu's QML list on the second slice.
        select(slices.at(1));
        if (!choose(bar, ui.menuSources, QStringLiteral("Spin"), ui.menuQMLsketchMenu))
            return NoMenu;
        const QPointer<QMLEditorSource2> sketch = qobject_cast<QMLEditorSource2 *>(slices.at(1)->source());
        if (!sketch)
            return NoSketch;
        // Counted as the sketch's render thread publishes them; the count is
        // shared with the connection, which outlives this block.
        const auto sketchFrames = std::make_shared<std::atomic<int>>(0);
        QObject::connect(sketch, &QMLEditorSource2::frameUpdated, sketch, [sketchFrames] { ++*sketchFrames; },
                         Qt::DirectConnection);
        if (!ProgressWait::waitFor([&sketchFrames] { return sketchFrames->load() > 2; }, StepMs))
            return NoSketch;
        // "Play all media" again: the sketch plays on (unstarted, it stops
        // after its first frames).
        if (!choose(bar, ui.menuSources, playAll))
            return NoMenu;

        // Everything plays; every second the output, the movie and the
        // sketch must have moved on.
        Canvas *canvas = window.window->canvas();
        QElapsedTimer timer;
        timer.start();
        const quint64 firstOutput = loop->renderedFrames();
        const int firstSketch = sketchFrames->load();
        while (timer.elapsed() < qint64(seconds) * 1000) {
            const quint64 output = loop->renderedFrames();
            const int sketchAt = sketchFrames->load();
            const qint64 movieAt = movie ? movie->elapsedMs() : 0;
            const bool moved = ProgressWait::waitFor(
                [&] {
                    canvas->update();
                    return loop->renderedFrames() > output && sketchFrames->load() > sketchAt && movie
                           && movie->elapsedMs() != movieAt;
                },
                StepMs);
            if (!moved) {
                std::fprintf(stdout, "stalled after %lld ms\n", static_cast<long long>(timer.elapsed()));
                result = Stalled;
                break;
            }
            QTest::qWait(200);
        }
        std::fprintf(stdout, "played %lld ms: output frames %llu, sketch frames %d\n",
                     static_cast<long long>(timer.elapsed()),
                     static_cast<unsigned long long>(loop->renderedFrames() - firstOutput),
                     sketchFrames->load() - firstSketch);
        std::fflush(stdout);
    }
    QMLRenderThread::shutdown();
    return result;
}

} // namespace

class TstMovieSketchStress : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempXdg> m_xdg; // the children's settings and log go with these folders
    QTemporaryDir m_dir;
    QString m_project;
    QProcessEnvironment m_env;
    std::unique_ptr<BusyProcessors> m_busy;
    int m_crashes = 0;

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        m_project = m_dir.filePath(QStringLiteral("two.kbo"));
        // KORBO_STRESS_COLUMNS and KORBO_STRESS_ROWS make a larger project
        // (the movie and the sketch on its first two slices, the rest empty):
        // an output that takes longer to draw holds the render lock longer.
        const int columns = qMax(2, settingOr("KORBO_STRESS_COLUMNS", 2));
        const int rows = settingOr("KORBO_STRESS_ROWS", 1);
        QVERIFY(writeSliceGridProject(m_project, columns, rows));
        MediaGenerator::Options options;
        options.width = 320;
        options.height = 180;
        options.frames = 50;
        options.audio = false;
        QVERIFY(MediaGenerator::write(m_dir.filePath(QStringLiteral("loop.mkv")), options));
        // The sketch lies in the user's sketch folder, which the QML list shows.
        const QString home = m_dir.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Docs/Korbo QML sketches")));
        QVERIFY(writeFile(m_xdg->configHome() + QStringLiteral("/user-dirs.dirs"),
                          "XDG_DOCUMENTS_DIR=\"" + home.toLocal8Bit() + "/Docs\"\n"));
        QVERIFY(writeFile(home + QStringLiteral("/Docs/Korbo QML sketches/Spin.qml"),
                          "import QtQuick 2.0\nRectangle { color: \"green\"\n"
                          "  Rectangle { width: parent.width / 2; height: parent.height / 2; color: \"white\"\n"
                          "    RotationAnimation on rotation { from: 0; to: 360; duration: 700;"
                          " loops: Animation.Infinite } }\n"
                          "  Text { text: \"sketch\"; font.pixelSize: 40 } }\n"));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), home);
        m_busy = std::make_unique<BusyProcessors>(unsigned(settingOr("KORBO_STRESS_BUSY", 0)));
    }

    void cleanupTestCase()
    {
        m_busy.reset();
        std::fprintf(stderr, "crashed runs: %d\n", m_crashes);
        m_xdg.reset();
    }

    // One start of the program per row.
    void movieAndSketchPlayWithTheOutputOpen_data()
    {
        QTest::addColumn<int>("run");
        const int runs = settingOr("KORBO_STRESS_RUNS", 3);
        for (int run = 0; run < runs; ++run)
            QTest::newRow(qPrintable(QStringLiteral("start %1").arg(run + 1))) << run;
    }

    void movieAndSketchPlayWithTheOutputOpen()
    {
        QFETCH(int, run);
        const int seconds = settingOr("KORBO_STRESS_SECONDS", 5);
        // Each run leaves its own crash report, if any.
        const QString runDir = m_dir.filePath(QStringLiteral("run%1").arg(run));
        QVERIFY(QDir().mkpath(runDir));
        QVERIFY(QFile::copy(m_dir.filePath(QStringLiteral("loop.mkv")), runDir + QStringLiteral("/loop.mkv")));
        QProcess child;
        child.setProcessEnvironment(m_env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(ChildMode), m_project, runDir, QString::number(seconds)});
        QVERIFY(ProgressWait::waitForStart(child));
        // The child draws on the test's display: for as long as it or the
        // display is at work (a busy machine may take long).
        const bool ended = ProgramRun::waitForEnd(child, ProgressWait::displayServers().value(0));
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        const QByteArray report = child.readAllStandardOutput();
        std::fprintf(stderr, "run %d: %s", run, report.constData());
        QVERIFY2(ended, "the child did not end");
        if (child.exitStatus() != QProcess::NormalExit) {
            // A signal: the driver's crash. Its report names every thread.
            ++m_crashes;
            for (const QString &dump : QDir(runDir).entryList({QStringLiteral("CrashDump_*.dmp")})) {
                QFile text(runDir + QLatin1Char('/') + dump);
                if (text.open(QIODevice::ReadOnly))
                    std::fprintf(stderr, "%s\n", text.readAll().constData());
            }
            QFAIL("the program crashed");
        }
        QVERIFY2(child.exitCode() == 0, qPrintable(QStringLiteral("run %1 ended with %2: %3")
                                                       .arg(run)
                                                       .arg(child.exitCode())
                                                       .arg(QString::fromLocal8Bit(report))));
        QVERIFY2(report.contains("played "), report.constData());
    }
};

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    korboUseProgramSurfaceFormat();
    // As the program's own start sets them.
    qputenv("QSG_DISTANCEFIELD_ANTIALIASING", "gray");
    qputenv("QML_FORCE_THREADED_RENDERER", "1");
    QApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], ChildMode) == 0)
        return runMovieAndSketch(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                 QString::fromLocal8Bit(argv[4]).toInt());
    // QtTest's watchdog ends a test function after five minutes. Long
    // measurements on a busy machine were ended by it several minutes in
    // while every run had ended well within its own time-out, so a
    // measurement gets room for all its runs.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT")) {
        const qint64 perRun = 4 * StepMs + settingOr("KORBO_STRESS_SECONDS", 5) * 1000 + 45000;
        const qint64 all = qMax<qint64>(300000, perRun * settingOr("KORBO_STRESS_RUNS", 3));
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(all));
    }
    TstMovieSketchStress tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_moviesketchstress.moc"
