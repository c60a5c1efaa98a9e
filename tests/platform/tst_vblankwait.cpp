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
};

KORBO_TEST_GUILESS_MAIN(TstVBlankWait)
#include "tst_vblankwait.moc"
