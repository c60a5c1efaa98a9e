// How soon a key on the canvas shows its effect, in the real main window: a
// project of 64 four-corner slices (an 8 x 8 grid), one slice current, and a
// Right arrow (a nudge of the current corner) pressed and released on the
// canvas through the window system, one key at a time at a hand's pace (the
// release 80 ms after the press, the next press 250 ms after the picture).
// Per key: the time from the press to the end of the first canvas pass that
// began after it (that pass shows the moved slice). Rows: without masks and
// with a vector mask on every slice, each with no output open and with the
// output window open (Destination, Display).
// The reference, measured in the same run on the same project: the canvas's
// own pass, from a repaint asked of it to the pass's end, when nothing else
// changed. The target: a key answers within the pass that shows it plus one
// pass (key-to-picture / pass <= 2).
// Each row runs in a process of its own (this executable again), so that a
// row's output window and masks leave nothing behind for the next.
//
// Run under a display with GL (xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX"):
//   bench_canvaskey [keys per row, default 20]
//   bench_canvaskey --row <0..3> [keys]   (one row, for profiling; with
//   KORBO_BENCH_TRACE=1 it lists where the GUI thread's time went)
#include "bench/BenchMasks.h"
#include "render/ScreenWindow2.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// With KORBO_BENCH_TRACE=1: every event the GUI thread took longer than 2 ms
// for, by its receiver's class and the event's type, and within them each
// widget's paint that took as long, with their times on the bench's clock;
// the keys and the canvas passes among them.
QElapsedTimer *g_traceClock = nullptr;
class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!g_traceClock || (m_depth > 0 && event->type() != QEvent::Paint))
            return QApplication::notify(receiver, event);
        ++m_depth;
        const int type = event->type();
        // The receiver may be gone after its event (a deferred delete).
        const char *className = receiver->metaObject()->className();
        const qint64 begin = g_traceClock->nsecsElapsed();
        const bool taken = QApplication::notify(receiver, event);
        const qint64 end = g_traceClock->nsecsElapsed();
        --m_depth;
        if (end - begin > 2000000)
            std::printf("  %s %9.1f ms: %6.1f ms %s event %d\n", m_depth > 0 ? "  paint" : "event", begin / 1e6,
                        (end - begin) / 1e6, className, type);
        return taken;
    }

private:
    int m_depth = 0;
};

constexpr int GridSide = 8;
// A hand's pace: a key is held this long, and the next one comes this long
// after the last one's picture.
constexpr int HoldMs = 80;
constexpr int KeyGapMs = 250;
// Passes asked for to measure the reference.
constexpr int ReferencePasses = 15;

struct RowSpec
{
    const char *name;
    bool masks;
    bool output;
};
const RowSpec Rows[] = {
    {"no masks, no output", false, false},
    {"no masks, output open", false, true},
    {"vector masks, no output", true, false},
    {"vector masks, output open", true, true},
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double worst(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

class Bench : public ToolWindow
{
public:
    QElapsedTimer clock;
    qint64 passBeganNs = -1;
    std::vector<std::pair<qint64, qint64>> passes; // began, ended
    std::vector<double> own;                       // the reference passes' own paint, ms

    bool start(const QString &file, const RowSpec &row)
    {
        if (!startWindow())
            return false;
        if (!writeSliceGridProject(file, GridSide, GridSide) || !project->loadFromFile(file, false))
            return false;
        if (!ProgressWait::waitFor(
                [this] { return !project->busy() && project->areas().size() == GridSide * GridSide; }, 60000))
            return false;
        const QList<Area *> slices = project->areas();
        if (row.masks) {
            for (Area *slice : slices)
                addDiamondMask(slice, false);
            project->updateAllPrimitives();
        }
        if (row.output) {
            window()->form()->actionOutputDisplay->trigger();
            VSyncBasedClockController *loop = VSyncBasedClockController::instance();
            if (!loop || !ProgressWait::waitFor([loop] { return loop->window() && loop->window()->isExposedForRender(); },
                                                30000))
                return false;
            if (!waitForOutputFrames(5))
                return false;
        }
        // A slice in the middle of the grid is current, its first corner the
        // canvas's current point; the canvas holds the keyboard.
        makeCurrent(slices.at(GridSide * GridSide / 2 + GridSide / 2));
        window()->activateWindow();
        canvas->glCanvas()->setFocus(Qt::OtherFocusReason);
        if (!ProgressWait::waitForWindowActive(window()))
            return false;
        clock.start();
        if (qEnvironmentVariableIntValue("KORBO_BENCH_TRACE") == 1)
            g_traceClock = &clock;
        QObject::connect(canvas, &Canvas::beginPaint, canvas, [this] { passBeganNs = clock.nsecsElapsed(); });
        QObject::connect(canvas, &Canvas::endPaint, canvas, [this] {
            if (g_traceClock)
                std::printf("  pass %9.1f - %9.1f ms\n", passBeganNs / 1e6, clock.nsecsElapsed() / 1e6);
            passes.emplace_back(passBeganNs, clock.nsecsElapsed());
        });
        // Everything the load and the masks started has settled.
        settle(2000);
        return true;
    }

    // Lets the program run for ms.
    static void settle(int ms) { QTest::qWait(ms); }

    // Waits for the end of the first pass that began at or after sinceNs;
    // its end (ns on the clock), -1 when none came.
    qint64 passAfter(qint64 sinceNs)
    {
        qint64 end = -1;
        ProgressWait::waitFor(
            [&] {
                for (const auto &p : passes) {
                    if (p.first >= sinceNs) {
                        end = p.second;
                        return true;
                    }
                }
                return false;
            },
            30000);
        return end;
    }

    // The canvas's own pass: a repaint asked for, nothing else changed.
    std::vector<double> referencePasses()
    {
        std::vector<double> ms;
        for (int i = 0; i < ReferencePasses; ++i) {
            settle(KeyGapMs);
            const qint64 asked = clock.nsecsElapsed();
            canvas->glCanvas()->update();
            if (passAfter(asked) < 0)
                break;
            for (const auto &p : passes)
                if (p.first >= asked) {
                    ms.push_back(double(p.second - asked) / 1e6);
                    own.push_back(double(p.second - p.first) / 1e6);
                    break;
                }
        }
        return ms;
    }

    // Keys as a hand taps them: the press, the release HoldMs later, the
    // next press KeyGapMs after the picture. Per key: from the press to the
    // end of the first pass that began after it.
    std::vector<double> keys(int count, bool *moved)
    {
        std::vector<double> ms;
        MapPrimitive *slice = project->currentPrimitive();
        const QPolygonF before = slice->outputPolygon();
        QWindow *handle = window()->windowHandle();
        for (int i = 0; i < count; ++i) {
            settle(KeyGapMs);
            const qint64 pressed = clock.nsecsElapsed();
            if (g_traceClock)
                std::printf("  key at %9.1f ms\n", pressed / 1e6);
            // QtTest hands the key over as the window system does and
            // processes the events it brings; the pass may run in there.
            QTest::keyPress(handle, Qt::Key_Right);
            // The GUI thread runs one thing at a time: a pass that began
            // after the press began, began after the press was handled, and
            // shows the moved corner.
            settle(HoldMs);
            QTest::keyRelease(handle, Qt::Key_Right);
            const qint64 shown = passAfter(pressed);
            if (shown < 0)
                break;
            ms.push_back(double(shown - pressed) / 1e6);
        }
        *moved = slice->outputPolygon() != before;
        return ms;
    }
};

int runRow(int index, int keyCount)
{
    const RowSpec &row = Rows[index];
    QTemporaryDir dir;
    Bench bench;
    if (!bench.start(dir.filePath(QStringLiteral("grid.kbo")), row)) {
        std::printf("%-28s the editor did not start with the project\n", row.name);
        return 1;
    }
    const std::vector<double> reference = bench.referencePasses();
    bool moved = false;
    const std::vector<double> keys = bench.keys(keyCount, &moved);
    const double pass = median(reference);
    const double key = median(keys);
    std::printf("%-28s %9.1f ms %9.1f ms %9.1f ms %9.1f ms %9.1f ms %7.2fx %7.2fx%s\n", row.name, pass,
                median(bench.own), worst(reference), key, worst(keys), key / std::max(1e-9, pass),
                worst(keys) / std::max(1e-9, pass),
                moved && int(keys.size()) == keyCount ? "" : "  (the slice did not move with every key)");
    std::fflush(stdout);
    bench.closeWindow();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    korboUseProgramSurfaceFormat();
    TracingApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    const QStringList args = app.arguments();
    if (args.size() > 2 && args.at(1) == QLatin1String("--row"))
        return runRow(qBound(0, args.at(2).toInt(), 3), args.size() > 3 ? args.at(3).toInt() : 20);
    const int keyCount = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 20;

    std::printf("64 slices (8 x 8), a Right arrow on the canvas of the real window, %d keys a row\n", keyCount);
    std::printf("%-28s %12s %12s %12s %12s %12s %8s %8s\n", "row", "pass", "its paint", "pass worst", "key median",
                "key worst", "ratio", "worst");
    std::fflush(stdout);
    int failed = 0;
    for (int i = 0; i < int(sizeof(Rows) / sizeof(Rows[0])); ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--row"), QString::number(i), QString::number(keyCount)});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            ++failed;
    }
    std::printf("pass = the canvas's own pass (median), from the repaint asked to the pass's end, the reference; "
                "its paint = the pass's paint alone\nkey = press to the end of the pass that shows the moved slice\nratio = key median / pass; target: ratio <= 2 (the pass that shows the key "
                "plus one pass)\n");
    return failed ? 1 : 0;
}
