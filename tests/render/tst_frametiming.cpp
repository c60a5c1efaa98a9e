/*
 * Checks how a refresh rate turns into frame timing values, and that the waitable timer waits when
 * asked to and returns at once when not. A table of rates feeds one test of the exact period, the
 * rounded period and the wait threshold.
 */
#include "render/FrameTiming.h"
#include "tests/support/TestMain.h"

#include "platform/Clock.h"

class TstFrameTiming : public QObject
{
    Q_OBJECT
private slots:
    void thresholds_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("periodMs");
        QTest::addColumn<int>("roundedMs");
        QTest::addColumn<int>("thresholdMs");
        QTest::newRow("59.94 Hz") << 59.94 << 16.683 << 17 << 16;
        QTest::newRow("60 Hz") << 60.0 << 16.667 << 17 << 16;
        QTest::newRow("144 Hz") << 144.0 << 6.944 << 7 << 6;
        QTest::newRow("1000 Hz") << 1000.0 << 1.0 << 1 << 1;
        // 1000 / 400 is exactly 2.5 ms: the rounded period goes up to 3 while the threshold stays
        // at the whole milliseconds below, 2.
        QTest::newRow("400 Hz: 2.5 ms rounds up") << 400.0 << 2.5 << 3 << 2;
        // A screen that reports no rate is timed as 60 Hz, not divided by.
        QTest::newRow("0 Hz") << 0.0 << 16.667 << 17 << 16;
        QTest::newRow("negative") << -30.0 << 16.667 << 17 << 16;
    }
    void thresholds()
    {
        QFETCH(double, rate);
        QFETCH(double, periodMs);
        QFETCH(int, roundedMs);
        QFETCH(int, thresholdMs);
        const FrameTiming t = FrameTiming::forRate(rate);
        QVERIFY2(qAbs(t.periodMs - periodMs) < 0.001, qPrintable(QString::number(t.periodMs)));
        QCOMPARE(t.roundedPeriodMs, roundedMs);
        QCOMPARE(t.waitThresholdMs, thresholdMs);
    }

    void sleepOnTimer()
    {
        const qint64 before = PlatformClock::nowNs();
        QVERIFY(sleepOnWaitableTimer(0));
        // The unit is 100 ns, so taking -50000 by its magnitude would wait 5 ms and break the 2 ms
        // limit below.
        QVERIFY(sleepOnWaitableTimer(-50000));
        QVERIFY(PlatformClock::nowNs() - before < 2000000);
        QVERIFY(sleepOnWaitableTimer(20000)); // 2 ms
        QVERIFY(PlatformClock::nowNs() - before >= 2000000);
    }
};

KORBO_TEST_GUILESS_MAIN(TstFrameTiming)
#include "tst_frametiming.moc"
