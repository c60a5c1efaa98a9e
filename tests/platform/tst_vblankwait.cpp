#include "platform/Clock.h"
#include "platform/VBlankWait.h"
#include "tests/support/TestMain.h"

#include <cmath>
#include <limits>

class TstVBlankWait : public QObject
{
    Q_OBJECT
private slots:
    void usableRate_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("expected");
        QTest::newRow("59.94") << 59.94 << 59.94;
        QTest::newRow("144") << 144.0 << 144.0;
        QTest::newRow("zero") << 0.0 << 60.0;
        QTest::newRow("below 2") << 1.5 << 60.0;
        QTest::newRow("1000") << 1000.0 << 60.0;
        QTest::newRow("negative") << -75.0 << 60.0;
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 60.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 60.0;
    }
    void usableRate()
    {
        QFETCH(double, rate);
        QFETCH(double, expected);
        QCOMPARE(VBlankWait::usableRate(rate), expected);
        VBlankWait wait;
        wait.setRefreshRate(rate);
        QCOMPARE(wait.periodNs(), std::llround(1e9 / expected));
    }

    // The waits follow a fixed grid: however long the caller works between
    // waits (less than a period), consecutive waits end one period apart.
    void waitsKeepTheGrid()
    {
        VBlankWait wait;
        wait.setRefreshRate(100.0); // 10 ms
        wait.waitForVBlank();
        const std::int64_t first = PlatformClock::nowNs();
        const int waits = 20;
        for (int i = 0; i < waits; ++i) {
            PlatformClock::sleepForUs(i % 2 ? 3000 : 500); // uneven work
            wait.waitForVBlank();
        }
        const double meanMs = (PlatformClock::nowNs() - first) / 1e6 / waits;
        // Loose upper bound: a loaded machine may wake late, never early.
        QVERIFY2(meanMs > 9.0 && meanMs < 30.0, qPrintable(QString::number(meanMs)));
    }

    // Swaps that come back at once (no driver pacing) are held to the rate.
    void unpacedSwapsAreHeldToTheRate()
    {
        VBlankWait wait;
        wait.setRefreshRate(100.0);
        wait.afterSwap();
        const std::int64_t first = PlatformClock::nowNs();
        for (int i = 0; i < 20; ++i)
            wait.afterSwap();
        const double meanMs = (PlatformClock::nowNs() - first) / 1e6 / 20;
        QVERIFY2(meanMs > 9.0 && meanMs < 30.0, qPrintable(QString::number(meanMs)));
    }

    // A swap that already took a period (the driver held it) counts as
    // paced and adds no wait of its own; one that came back at once does not.
    void pacedSwapsAreRecognised()
    {
        VBlankWait wait;
        wait.setRefreshRate(100.0);
        wait.afterSwap();
        PlatformClock::sleepForUs(10000); // stands for a swap held to the blank
        wait.afterSwap();
        QVERIFY(wait.lastSwapDriverPaced());
        wait.afterSwap();
        QVERIFY(!wait.lastSwapDriverPaced());
    }

    // A frame is held from when the previous one was let go, so what it took
    // to render does not matter: one that took most of a period is still held
    // to the period, and one that came back late goes at once, the next one
    // a full period after it. Sleeps may end late, never early, so only lower
    // bounds are checked.
    void holdCountsFromThePreviousFrame_data()
    {
        QTest::addColumn<int>("workUs");
        QTest::newRow("quick frame") << 1000;
        QTest::newRow("frame of 80 % of the period") << 8000;
        QTest::newRow("frame of 98 % of the period") << 9800;
        QTest::newRow("late frame") << 15000;
    }
    void holdCountsFromThePreviousFrame()
    {
        QFETCH(int, workUs);
        const std::int64_t period = 10000000;
        VBlankWait wait;
        wait.setRefreshRate(100.0);
        const std::int64_t start = PlatformClock::nowNs();
        wait.afterSwap(); // the first frame goes at once
        const std::int64_t firstGone = PlatformClock::nowNs();
        PlatformClock::sleepForUs(workUs);
        const std::int64_t swapped = PlatformClock::nowNs();
        wait.afterSwap();
        const std::int64_t secondGone = PlatformClock::nowNs();
        const bool paced = wait.lastSwapDriverPaced();
        wait.afterSwap(); // came back at once
        const std::int64_t thirdGone = PlatformClock::nowNs();

        if (swapped - firstGone >= period)
            QVERIFY(paced); // a period or more after the previous frame
        if (paced) {
            QVERIFY2(thirdGone - swapped >= period,
                     qPrintable(QString("next frame %1 ns after a late one").arg(thirdGone - swapped)));
        } else {
            QVERIFY2(secondGone - start >= period,
                     qPrintable(QString("held %1 ns").arg(secondGone - start)));
            QVERIFY2(thirdGone - start >= 2 * period,
                     qPrintable(QString("two frames in %1 ns").arg(thirdGone - start)));
        }
        if (workUs <= 8000 && swapped - start < period - VBlankWait::pacedToleranceNs)
            QVERIFY(!paced);
    }
};

KORBO_TEST_GUILESS_MAIN(TstVBlankWait)
#include "tst_vblankwait.moc"
