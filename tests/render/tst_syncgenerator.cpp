#include "render/SyncGenerator.h"
#include "tests/support/TestMain.h"

#include <atomic>
#include <limits>
#include <vector>

namespace {

// A generator run on a clock of its own, whose time moves only by what the
// tick and the sleeps take: the laps are what they would be on an idle
// machine, however loaded this one is. Returns the tick times in us.
struct Lap
{
    qint64 tickUs = 0;       // how long each tick takes
    qint64 lateUs = 0;       // how late each sleep wakes up
    int stallAt = -1;        // the tick that blocks for stallUs
    qint64 stallUs = 0;
};
std::vector<qint64> tickTimesUs(int ticks, const Lap &lap)
{
    std::atomic<qint64> clockUs{1000000};
    std::atomic<SyncGenerator *> self{nullptr};
    std::vector<qint64> stamps;
    SyncGenerator::Timing timing{[&] { return clockUs.load(); },
                                 [&](qint64 duration100ns) { clockUs += duration100ns / 10 + lap.lateUs; }};
    SyncGenerator generator(
        [&] {
            if (int(stamps.size()) >= ticks) {
                if (SyncGenerator *g = self.load())
                    g->requestStop();
                return;
            }
            stamps.push_back(clockUs.load());
            clockUs += int(stamps.size()) - 1 == lap.stallAt ? lap.stallUs : lap.tickUs;
        },
        [] {}, SyncGenerator::defaultPeriod100ns, nullptr, timing);
    self.store(&generator);
    // Bounded only against a hang: the laps take no real time.
    if (!generator.wait(60000))
        return {};
    return stamps;
}

double meanPeriodMs(const std::vector<qint64> &stamps, int from, int to)
{
    return double(stamps[to] - stamps[from]) / 1000.0 / (to - from);
}

} // namespace

class TstSyncGenerator : public QObject
{
    Q_OBJECT
private slots:
    void correction_data()
    {
        QTest::addColumn<qint64>("sleep");
        QTest::addColumn<qint64>("lapUs");
        QTest::addColumn<qint64>("expected");
        const qint64 T = SyncGenerator::defaultPeriod100ns;
        QTest::newRow("on time") << T << qint64(6667) << T - (qint64(6667) * 10 - T) / 4;
        QTest::newRow("2 ms tick: sleep shortens by a quarter") << T << qint64(8667) << T - (qint64(8667) * 10 - T) / 4;
        QTest::newRow("early lap lengthens") << T << qint64(5667) << T - (qint64(5667) * 10 - T) / 4;
        // A stall of a second counts as one period late: the next sleeps
        // shorten gently instead of going negative and bursting ticks.
        QTest::newRow("stall") << T << qint64(1000000) << T - T / 4;
        QTest::newRow("never below zero") << qint64(5000) << qint64(1000000) << qint64(0);
        QTest::newRow("never above two periods") << 2 * T << qint64(0) << 2 * T;
    }
    void correction()
    {
        QFETCH(qint64, sleep);
        QFETCH(qint64, lapUs);
        QFETCH(qint64, expected);
        QCOMPARE(SyncGenerator::correctedSleep(sleep, lapUs, SyncGenerator::defaultPeriod100ns),
                 expected);
    }

    // 150 Hz is 6.667 ms a tick. The tick's own run time and the timer's late
    // wake-ups are absorbed by the sleep; without that a 2 ms tick alone
    // would make it 8.667 ms.
    void meanPeriodOverThreeSeconds_data()
    {
        QTest::addColumn<qint64>("tickUs");
        QTest::addColumn<qint64>("lateUs");
        QTest::newRow("quick tick, punctual timer") << qint64(0) << qint64(0);
        QTest::newRow("quick tick, timer 0.5 ms late") << qint64(0) << qint64(500);
        QTest::newRow("slow tick, 2 ms") << qint64(2000) << qint64(0);
        QTest::newRow("slow tick, 2 ms, timer 1 ms late") << qint64(2000) << qint64(1000);
    }
    void meanPeriodOverThreeSeconds()
    {
        QFETCH(qint64, tickUs);
        QFETCH(qint64, lateUs);
        const std::vector<qint64> stamps = tickTimesUs(450, Lap{tickUs, lateUs});
        QCOMPARE(int(stamps.size()), 450);
        // The first error shrinks by a quarter a lap: spread over three
        // seconds of laps it is a few hundredths of a millisecond.
        const double mean = meanPeriodMs(stamps, 0, 449);
        QVERIFY2(qAbs(mean - 6.6667) < 0.05, qPrintable(QString::number(mean)));
        // And the last laps are on the period itself: no drift builds up.
        const double tail = meanPeriodMs(stamps, 349, 449);
        QVERIFY2(qAbs(tail - 6.6667) < 0.005, qPrintable(QString::number(tail)));
    }

    // A tick blocked for a second is one period late, not 150: the generator
    // resumes its rate instead of firing a burst of catch-up ticks.
    void aStallFiresNoBurst()
    {
        const std::vector<qint64> stamps = tickTimesUs(300, Lap{0, 0, 100, 1000000});
        QCOMPARE(int(stamps.size()), 300);
        qint64 shortest = std::numeric_limits<qint64>::max();
        for (int i = 101; i < 300; ++i)
            shortest = qMin(shortest, stamps[i] - stamps[i - 1]);
        // The sleep after the stall shortens by a quarter of one period at most.
        QVERIFY2(shortest >= 6667 * 3 / 4 - 1, qPrintable(QString::number(shortest)));
        const double tail = meanPeriodMs(stamps, 200, 299);
        QVERIFY2(qAbs(tail - 6.6667) < 0.005, qPrintable(QString::number(tail)));
    }

    void stopEndsTheThread()
    {
        SyncGenerator generator([] {}, [] {});
        QVERIFY(generator.isRunning());
        QCOMPARE(generator.objectName(), QString("BsClck"));
        QThread::msleep(20);
        // The thread sees the stop on its next lap, a period later. The
        // bound is generous: a loaded machine may not run it for a while.
        QVERIFY(generator.stopAndWait(10000));
        QVERIFY(generator.isFinished());
    }
};

KORBO_TEST_GUILESS_MAIN(TstSyncGenerator)
#include "tst_syncgenerator.moc"
