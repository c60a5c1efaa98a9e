#include "render/SyncGenerator.h"
#include "tests/support/TestMain.h"

#include "platform/Clock.h"

#include <atomic>

namespace {

// Mean tick period in ms over runMs of a generator whose tick takes tickUs.
double meanPeriodMs(int runMs, qint64 tickUs)
{
    std::atomic<int> ticks{0};
    std::atomic<qint64> firstNs{0};
    std::atomic<qint64> lastNs{0};
    SyncGenerator generator([&] {
        const qint64 now = PlatformClock::nowNs();
        if (ticks.fetch_add(1) == 0)
            firstNs.store(now);
        lastNs.store(now);
        if (tickUs > 0)
            PlatformClock::sleepForUs(tickUs);
    }, [] {});
    QThread::msleep(runMs);
    generator.stopAndWait(1000);
    const int n = ticks.load();
    if (n < 2)
        return 0;
    return (lastNs.load() - firstNs.load()) / 1e6 / (n - 1);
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

    void meanPeriodOverThreeSeconds_data()
    {
        QTest::addColumn<qint64>("tickUs");
        QTest::newRow("quick tick") << qint64(0);
        QTest::newRow("slow tick, 2 ms") << qint64(2000);
    }
    void meanPeriodOverThreeSeconds()
    {
        QFETCH(qint64, tickUs);
        const double mean = meanPeriodMs(3000, tickUs);
        // 150 Hz: 6.667 ms; the tick's own time is absorbed by the sleep.
        // Without that a 2 ms tick would give 8.667 ms; the bound leaves room
        // for late wake-ups on a loaded machine.
        QVERIFY2(mean > 6.0 && mean < 8.3, qPrintable(QString::number(mean)));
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
