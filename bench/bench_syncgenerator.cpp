// Period of the base clock at 150 Hz on this machine, with a tick that takes
// 2 ms: the generator's mean period over three seconds against the period
// itself, and against a bare loop that sleeps one period after the same tick
// (what the generator would do without its correction), measured in the same
// run. The generator's figure should stay near 1.00 however the bare loop
// drifts.
#include "render/FrameTiming.h"
#include "render/SyncGenerator.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

constexpr int runMs = 3000;
constexpr qint64 tickUs = 2000;
constexpr double periodMs = SyncGenerator::defaultPeriod100ns / 10000.0;

double generatorMeanMs()
{
    std::atomic<int> ticks{0};
    std::atomic<qint64> firstNs{0};
    std::atomic<qint64> lastNs{0};
    SyncGenerator generator([&] {
        const qint64 now = PlatformClock::nowNs();
        if (ticks.fetch_add(1) == 0)
            firstNs.store(now);
        lastNs.store(now);
        PlatformClock::sleepForUs(tickUs);
    }, [] {});
    QThread::msleep(runMs);
    generator.stopAndWait(1000);
    return ticks.load() < 2 ? 0 : (lastNs.load() - firstNs.load()) / 1e6 / (ticks.load() - 1);
}

double bareMeanMs()
{
    const qint64 first = PlatformClock::nowNs();
    qint64 last = first;
    int laps = 0;
    while ((last - first) / 1000000 < runMs) {
        PlatformClock::sleepForUs(tickUs);
        sleepOnWaitableTimer(SyncGenerator::defaultPeriod100ns);
        last = PlatformClock::nowNs();
        ++laps;
    }
    return (last - first) / 1e6 / laps;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double generator = generatorMeanMs();
    const double bare = bareMeanMs();
    std::printf("base clock at 150 Hz (%.3f ms), tick of %lld us, over %d ms\n", periodMs,
                static_cast<long long>(tickUs), runMs);
    std::printf("  generator : mean period %.3f ms\n", generator);
    std::printf("  bare sleep: mean period %.3f ms\n", bare);
    std::printf("  ratio generator/period: %.3f   bare/period: %.3f\n", generator / periodMs, bare / periodMs);
    return 0;
}
