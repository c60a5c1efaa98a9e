// Frame-time jitter of the output render loop at 60 Hz over 600 frames: the
// median and 99th percentile of |interval - period| between consecutive
// frames, against the same figures for a bare clock_nanosleep loop measured
// in the same run. The two are measured in turns of 100 intervals (the loop
// parked while the bare loop sleeps), so that a shared machine's changing
// load falls on both alike. Run under a display (xvfb-run works).
#include "render/VSyncBasedClockController.h"
#include "render/ScreenWindow2.h"

#include "app/WorkContext.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <QSurfaceFormat>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int frames = 600;
constexpr int turns = 6;
constexpr int framesPerTurn = frames / turns;
// Frames let go before a turn of the loop is timed: the first frame after a
// park goes at once, and the loop's first frames include its start.
constexpr int firstTurnWarmUp = 10;
constexpr int warmUp = 5;
constexpr std::int64_t periodNs = 16666667;

struct Jitter
{
    double medianUs = 0;
    double p99Us = 0;
};

void addDeviations(const std::vector<std::int64_t> &stampsNs, std::vector<double> *deviations)
{
    for (size_t i = 1; i < stampsNs.size(); ++i)
        deviations->push_back(std::abs(double(stampsNs[i] - stampsNs[i - 1] - periodNs)) / 1000.0);
}

Jitter jitterOf(std::vector<double> deviations)
{
    std::sort(deviations.begin(), deviations.end());
    Jitter j;
    j.medianUs = deviations[deviations.size() / 2];
    j.p99Us = deviations[std::min(deviations.size() - 1, deviations.size() * 99 / 100)];
    return j;
}

std::vector<std::int64_t> bareLoop(int intervals)
{
    std::vector<std::int64_t> stamps;
    stamps.reserve(intervals + 1);
    std::int64_t deadline = PlatformClock::nowNs();
    for (int i = 0; i <= intervals; ++i) {
        deadline += periodNs;
        timespec ts{time_t(deadline / 1000000000), long(deadline % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        stamps.push_back(PlatformClock::nowNs());
    }
    return stamps;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir settingsDir;
    qputenv("XDG_CONFIG_HOME", settingsDir.path().toLocal8Bit());
    qputenv("QT_HASH_SEED", "0");
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("SAFFRELL");
    QCoreApplication::setApplicationName("Korbo2Vuze-bench");

    WorkContext context;
    context.setGuiSuspended(false);
    context.setGlReady(true);
    VSyncBasedClockController *controller = ensureClockController(&context);
    controller->createWindow(QGuiApplication::primaryScreen(), nullptr);
    controller->window()->show();

    std::vector<std::int64_t> turnStamps;
    turnStamps.reserve(framesPerTurn + 1);
    std::atomic<bool> timing{false};
    int toSkip = 0; // loop thread while timing
    // The GUI thread sleeps in its event loop meanwhile, as the program's
    // does; polling it would keep a core busy that the bare sleep had free.
    QEventLoop waitForTurn;
    // Every frame is requested again as soon as the previous one is done, as a
    // busy editor does; the loop must hold the screen's rate by itself.
    QObject::connect(controller, &VSyncBasedClockController::syncTick, controller, [&] {
        if (timing.load()) {
            if (toSkip > 0) {
                --toSkip;
            } else {
                turnStamps.push_back(PlatformClock::nowNs());
                if (int(turnStamps.size()) == framesPerTurn + 1) {
                    timing.store(false);
                    QMetaObject::invokeMethod(&waitForTurn, &QEventLoop::quit, Qt::QueuedConnection);
                }
            }
        }
        controller->requestFrame();
    }, Qt::DirectConnection);

    std::vector<double> bareDeviations;
    std::vector<double> loopDeviations;
    for (int turn = 0; turn < turns; ++turn) {
        // The loop is parked (or, the first time, not yet started).
        addDeviations(bareLoop(framesPerTurn), &bareDeviations);
        turnStamps.clear();
        toSkip = turn == 0 ? firstTurnWarmUp : warmUp;
        timing.store(true);
        controller->resume();
        controller->requestFrame();
        waitForTurn.exec();
        controller->pause();
        addDeviations(turnStamps, &loopDeviations);
    }
    destroyClockController();

    const Jitter bare = jitterOf(bareDeviations);
    const Jitter loop = jitterOf(loopDeviations);
    std::printf("frame jitter at 60 Hz over %d frames (|interval - period|), in %d turns each\n",
                frames, turns);
    std::printf("  render loop : median %8.1f us   p99 %8.1f us\n", loop.medianUs, loop.p99Us);
    std::printf("  bare sleep  : median %8.1f us   p99 %8.1f us\n", bare.medianUs, bare.p99Us);
    std::printf("  ratio loop/bare: median %.2f   p99 %.2f\n",
                loop.medianUs / std::max(bare.medianUs, 1.0), loop.p99Us / std::max(bare.p99Us, 1.0));
    return 0;
}
