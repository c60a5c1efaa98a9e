// The editor canvas beside the output's frame in the real program, timed by
// the program's own counters: the real main window with a project of 64
// four-corner slices (an 8 x 8 grid, a 1920 x 1080 output map), each showing
// its own cell of the input picture, one slice current, the output opened
// (Destination, Display) and showing frames. Both draw without a pause, as
// in a show rehearsal while a hand drags: the canvas is asked for its next
// pass at the end of each one (as a held mouse button keeps it drawing), and
// the output loop renders every pass ("FORCEFPS", as a playing movie keeps it
// rendering), so the two share the machine and the render lock. After a
// settling time the counters' statistics are reset and the two run for a
// fixed time.
// The window is the tests' 1280 x 800 main window, whose canvas is about
// 860 x 627 pixels; on one screen the output window opens at 640 x 480 and
// shows the 1920 x 1080 target scaled down.
// Rows: no masks; a bitmap mask on every slice on the output side and on the
// input side, each with the mask cache off and on ("MASKCACHE", read as the
// program starts); a vector mask on every slice on the output side.
//
// What the counters time. Neither waits for the rasteriser to finish the
// work it was given (no finish, no read-back), though a software rasteriser
// finishes queued work by itself where a draw reads what an earlier one drew
// (a mask composed, then sampled).
// - "Canvas render": one canvas pass, the frame, slices, masks, outlines,
//   points and labels drawn into the widget's framebuffer. Not in it: the
//   wait for the render lock, and the widget's resolve and the window's
//   composition after the pass (also under the lock, which the whole window
//   repaint holds; the resolve waits for the rasteriser).
// - "Project render": one output frame, the project drawn into the output's
//   target, that target drawn into the output window, and the destinations'
//   frames. Not in it: the wait for the render lock, the frame hooks and
//   slice layers before it, and the swap after it.
// Per row: both counters' average over the run, canvas/output, the canvas
// passes and output frames per second, and for the rows with masks the
// canvas against the canvas without masks of the same run.
// Each row runs in a process of its own (this executable again), so that a
// row's settings, output window and masks leave nothing behind for the next.
//
// Run under a display with GL (xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX"):
//   bench_canvasprogram [seconds per row, default 8] [whole] [idle]
//   bench_canvasprogram --row <0..5> [seconds] [whole] [idle]   (one row, for profiling)
// "whole": every slice shows the whole input picture, as a new slice does;
// each input mask is then as large as the map.
// "idle": the canvas is not kept drawing, only the program's own repaints
// come (the output loop's rate with a canvas at rest, for comparison).
#include "bench/BenchMasks.h"
#include "render/ScreenWindow2.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace {

constexpr int GridSide = 8;
constexpr int SettleMs = 2000;

struct RowSetup
{
    const char *name;
    bool masks;
    bool inputSide;
    bool cached;
    bool vector;
};
const RowSetup Rows[] = {
    {"no masks", false, false, false, false},
    {"output masks", true, false, false, false},
    {"output masks, cached", true, false, true, false},
    {"input masks", true, true, false, false},
    {"input masks, cached", true, true, true, false},
    {"output vector masks", true, false, false, true},
};
constexpr int RowCount = int(sizeof(Rows) / sizeof(Rows[0]));

class Bench : public ToolWindow
{
public:
    // Empty when the row ran; else why not.
    QString run(const RowSetup &row, const QString &folder, int seconds, bool wholeInput, bool idleCanvas)
    {
        const QString file = folder + QStringLiteral("/grid.kbo");
        const QString maskFile = folder + QStringLiteral("/disc.png");
        if (!startWindow())
            return QStringLiteral("the editor did not start");
        if (context().noMaskCache() == row.cached)
            return QStringLiteral("the mask cache setting was not taken");
        if (!writeDiscMaskPicture(maskFile) || !writeSliceGridProject(file, GridSide, GridSide)
            || !project->loadFromFile(file, false))
            return QStringLiteral("the project did not load");
        if (!ProgressWait::waitFor(
                [this] { return !project->busy() && project->areas().size() == GridSide * GridSide; }, 60000))
            return QStringLiteral("the project did not load");
        project->setTargetSize(QSize(1920, 1080));
        const QList<Area *> slices = project->areas();
        // The picture cut across the grid: each slice's input is its own cell.
        for (Area *slice : wholeInput ? QList<Area *>() : slices) {
            slice->setInputCorners(QPolygonF(slice->outputPolygon()));
            slice->invalidateGeometry();
            slice->changed(false);
        }
        project->updateAllPrimitives();
        if (row.masks) {
            for (Area *slice : slices) {
                if (row.vector)
                    addDiamondMask(slice, row.inputSide);
                else
                    addDiscMask(&context(), slice, row.inputSide, maskFile);
            }
            project->updateAllPrimitives();
        }
        window()->form()->actionOutputDisplay->trigger();
        VSyncBasedClockController *loop = VSyncBasedClockController::instance();
        if (!loop || !loop->forceFps())
            return QStringLiteral("no output loop rendering every pass");
        if (!ProgressWait::waitFor([loop] { return loop->window() && loop->window()->isExposedForRender(); }, 30000)
            || !waitForOutputFrames(5))
            return QStringLiteral("the output showed no frames");
        makeCurrent(slices.at(GridSide * GridSide / 2 + GridSide / 2));

        // The canvas draws again as soon as it has drawn, as under a hand's drag.
        GLCanvas *view = canvas->glCanvas();
        quint64 passes = 0;
        QObject::connect(
            canvas, &Canvas::endPaint, view,
            [view, &passes, idleCanvas] {
                ++passes;
                if (!idleCanvas)
                    view->update();
            },
            Qt::QueuedConnection);
        view->update();
        QTest::qWait(SettleMs);

        PerformanceCounter &canvasRender = context().counter(WorkContext::CanvasRender);
        PerformanceCounter &projectRender = context().counter(WorkContext::ProjectRender);
        canvasRender.resetStatistics();
        projectRender.resetStatistics();
        const quint64 passesBefore = passes;
        const quint64 framesBefore = loop->renderedFrames();
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(seconds * 1000);
        const double elapsed = clock.nsecsElapsed() / 1e9;
        const double canvasMs = canvasRender.averageMs();
        const double outputMs = projectRender.averageMs();
        const quint64 canvasPasses = passes - passesBefore;
        const quint64 outputFrames = loop->renderedFrames() - framesBefore;
        const bool exposed = loop->window() && loop->window()->isExposedForRender();

        if (canvasPasses == 0 || std::isnan(canvasMs))
            return QStringLiteral("no canvas pass was counted");
        if (!exposed || outputFrames == 0 || std::isnan(outputMs))
            return QStringLiteral("the output showed no frames (window %1exposed, %2 frames)")
                .arg(exposed ? QString() : QStringLiteral("not "))
                .arg(outputFrames);
        // The parent reads this line.
        std::printf("%.3f %.3f %.2f %.2f\n", canvasMs, outputMs, canvasPasses / elapsed, outputFrames / elapsed);
        std::fflush(stdout);
        return QString();
    }
};

int runRow(int index, int seconds, bool wholeInput, bool idleCanvas)
{
    const RowSetup &row = Rows[index];
    QTemporaryDir folder;
    // The settings the program reads as it starts, in a folder of this run's
    // own: the window's own settings folder comes after the store is made.
    TempXdg settings;
    SettingsStore::instance()->setValue(QStringLiteral("MASKCACHE"), row.cached);
    SettingsStore::instance()->setValue(QStringLiteral("FORCEFPS"), true);
    Bench bench;
    const QString why = bench.run(row, folder.path(), seconds, wholeInput, idleCanvas);
    bench.closeWindow();
    if (!why.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", row.name, qPrintable(why));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    korboUseProgramSurfaceFormat();
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    QStringList args = app.arguments();
    const bool wholeInput = args.removeAll(QStringLiteral("whole")) > 0;
    const bool idleCanvas = args.removeAll(QStringLiteral("idle")) > 0;
    if (args.size() > 2 && args.at(1) == QLatin1String("--row"))
        return runRow(qBound(0, args.at(2).toInt(), RowCount - 1), args.size() > 3 ? qMax(1, args.at(3).toInt()) : 8,
                      wholeInput, idleCanvas);
    const int seconds = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 8;

    std::printf("64 slices (8 x 8, 1920 x 1080 map, inputs: %s), the real window's canvas %s the output, %d s a "
                "row\n",
                wholeInput ? "the whole picture" : "their cells", idleCanvas ? "at rest beside" : "drawing with",
                seconds);
    std::printf("%-22s %11s %11s %14s %12s %12s %13s\n", "row", "canvas", "output", "canvas/output", "canvas/s",
                "output/s", "canvas/bare");
    std::fflush(stdout);
    int failed = 0;
    double bare = 0;
    for (int i = 0; i < RowCount; ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList childArgs{QStringLiteral("--row"), QString::number(i), QString::number(seconds)};
        if (wholeInput)
            childArgs << QStringLiteral("whole");
        if (idleCanvas)
            childArgs << QStringLiteral("idle");
        child.start(QCoreApplication::applicationFilePath(), childArgs);
        child.waitForFinished(-1);
        const QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split(
            QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QStringList f = lines.isEmpty() ? QStringList() : lines.last().split(QLatin1Char(' '));
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || f.size() != 4) {
            std::printf("%-22s failed (exit %d)\n", Rows[i].name, child.exitCode());
            ++failed;
            continue;
        }
        const double canvasMs = f.at(0).toDouble();
        const double outputMs = f.at(1).toDouble();
        if (!Rows[i].masks)
            bare = canvasMs;
        std::printf("%-22s %8.2f ms %8.2f ms %13.2fx %12.1f %12.1f", Rows[i].name, canvasMs, outputMs,
                    canvasMs / outputMs, f.at(2).toDouble(), f.at(3).toDouble());
        if (Rows[i].masks && bare > 0)
            std::printf(" %12.2fx", canvasMs / bare);
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("canvas = \"Canvas render\" average (one pass), output = \"Project render\" average (one output "
                "frame);\nneither waits for the rasteriser to finish; canvas/s and output/s = passes and frames per "
                "second of the run\ntargets for the rows with masks: canvas/output <= 1, canvas/bare <= 2\n");
    return failed ? 1 : 0;
}
