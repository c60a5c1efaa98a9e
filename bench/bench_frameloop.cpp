// Frame-time jitter of the output render loop at 60 Hz over 600 frames: the
// median and 99th percentile of |interval - period| between consecutive
// frames, against the same figures for a bare clock_nanosleep loop measured
// in the same run. Run under a display (xvfb-run works).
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
constexpr std::int64_t periodNs = 16666667;

struct Jitter
{
    double medianUs = 0;
    double p99Us = 0;
};

Jitter jitterOf(const std::vector<std::int64_t> &stampsNs)
{
    std::vector<double> deviations;
    for (size_t i = 1; i < stampsNs.size(); ++i)
        deviations.push_back(std::abs(double(stampsNs[i] - stampsNs[i - 1] - periodNs)) / 1000.0);
    std::sort(deviations.begin(), deviations.end());
    Jitter j;
    j.medianUs = deviations[deviations.size() / 2];
    j.p99Us = deviations[std::min(deviations.size() - 1, deviations.size() * 99 / 100)];
    return j;
}

std::vector<std::int64_t> bareLoop()
{
    std::vector<std::int64_t> stamps;
    stamps.reserve(frames + 1);
    std::int64_t deadline = PlatformClock::nowNs();
    for (int i = 0; i <= frames; ++i) {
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

    const Jitter bare = jitterOf(bareLoop());

    WorkContext context;
    context.setGuiSuspended(false);
    context.setGlReady(true);
    VSyncBasedClockController *controller = ensureClockController(&context);
    controller->createWindow(QGuiApplication::primaryScreen(), nullptr);
    controller->window()->show();

    std::vector<std::int64_t> stamps(frames + 1);
    std::atomic<int> stamped{0};
    // The GUI thread sleeps in its event loop meanwhile, as the program's
    // does; polling it would keep a core busy that the bare sleep had free.
    QEventLoop waitForFrames;
    // Every frame is requested again as soon as the previous one is done, as a
    // busy editor does; the loop must hold the screen's rate by itself.
    QObject::connect(controller, &VSyncBasedClockController::syncTick, controller, [&] {
        const int n = stamped.load();
        if (controller->renderedFrames() > 10 && n <= frames) {
            stamps[n] = PlatformClock::nowNs();
            stamped.store(n + 1);
            if (n == frames)
                QMetaObject::invokeMethod(&waitForFrames, &QEventLoop::quit, Qt::QueuedConnection);
        }
        controller->requestFrame();
    }, Qt::DirectConnection);
    controller->requestFrame();
    waitForFrames.exec();
    destroyClockController();

    const Jitter loop = jitterOf(stamps);
    std::printf("frame jitter at 60 Hz over %d frames (|interval - period|)\n", frames);
    std::printf("  render loop : median %8.1f us   p99 %8.1f us\n", loop.medianUs, loop.p99Us);
    std::printf("  bare sleep  : median %8.1f us   p99 %8.1f us\n", bare.medianUs, bare.p99Us);
    std::printf("  ratio loop/bare: median %.2f   p99 %.2f\n",
                loop.medianUs / std::max(bare.medianUs, 1.0), loop.p99Us / std::max(bare.p99Us, 1.0));
    return 0;
}
