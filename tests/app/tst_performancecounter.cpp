/*
 * Feeds PerformanceCounter with real stops and frame samples, then checks the HTML text that
 * StatisticsText builds from counters and GPU records. A counter measures the interval up to each
 * stop(), from start() or else from the previous stop. Count, extremes and total form one set of
 * figures; the rate has its own window and is cleared separately. Times come from the real clock,
 * so most checks on them use limits with some slack.
 */
#include "app/PerformanceCounter.h"
#include "app/StatisticsText.h"
#include "tests/support/TestMain.h"

#include <QThread>

#include <cmath>

class TstPerformanceCounter : public QObject
{
    Q_OBJECT
private slots:
    void stopWithoutStartCountsZeroThenMeasuresSincePreviousStop()
    {
        PerformanceCounter c("Project render", true);
        // There is nothing to measure from yet, so the interval is 0, but it counts. This is why
        // the minimum stays 0 for the rest of the case.
        QCOMPARE(c.stop(), std::int64_t(0));
        QCOMPARE(c.count(), 1u);
        QCOMPARE(c.minUs(), 0u);
        QThread::msleep(5);
        const std::int64_t second = c.stop();
        // The sleep lasts 5000 microseconds; the lower limit leaves room for an early wake-up.
        QVERIFY(second >= 4000);
        QCOMPARE(c.count(), 2u);
        // The first interval added 0, so maximum and total both equal the second one.
        QCOMPARE(c.maxUs(), std::uint32_t(second));
        QCOMPARE(c.totalUs(), std::uint64_t(second));

        c.start();
        const std::int64_t timed = c.stop();
        // start() sets a new origin, so the time since the previous stop is left out.
        QVERIFY(timed >= 0 && timed < second);
        QCOMPARE(c.minUs(), 0u);
    }

    void rateWindowKeepsLast120Intervals()
    {
        PerformanceCounter c("Screen wait VSync", true);
        for (int i = 0; i < 121; ++i)
            c.stop();
        // 121 stops give 121 intervals, of which the window keeps 120; the
        // intervals are tiny, so the rate is high and finite.
        QVERIFY(c.rate() > 1000.0);
        QVERIFY(std::isfinite(c.rate()));
        c.clearRate();
        QCOMPARE(c.rate(), 0.0);
        QThread::msleep(20);
        c.stop(); // the cleared window restarts with this one interval
        // One interval of at least about 20 ms gives at most about 50 per second, below the limit
        // of 60.
        QVERIFY(c.rate() > 0.0 && c.rate() < 60.0);

        // The second argument switches the rate on; without it, rate() stays 0 however many stops
        // follow.
        PerformanceCounter noRate("QML render", false);
        noRate.stop();
        noRate.stop();
        QCOMPARE(noRate.rate(), 0.0);
    }

    void resetLeavesRateAndReadsNotANumber()
    {
        PerformanceCounter c("Canvas render", true);
        c.stop();
        QThread::msleep(2);
        c.stop();
        const double rate = c.rate();
        c.resetStatistics();
        QCOMPARE(c.count(), 0u);
        QCOMPARE(c.maxUs(), 0u);
        // After a reset the minimum holds its large starting value, so the first interval measured
        // can replace it.
        QCOMPARE(c.minUs(), PerformanceCounter::initialMinUs);
        // With a count of 0 there is no average, and the result is not a number instead of 0.
        QVERIFY(std::isnan(c.averageMs()));
        QCOMPARE(c.rate(), rate);
        QVERIFY(c.timeSinceLastStopUs() >= 0);
    }

    void frameSamplesAndDeviations()
    {
        PerformanceCounter simple("Project render", true);
        simple.addFrameSample(16.0); // simple counters take no samples
        QCOMPARE(simple.count(), 0u);

        PerformanceCounter c("Screen render", true, false, PerformanceCounter::Kind::Extended);
        // The size check below holds only while maxSamples is at most 1005, so raise this count
        // along with that constant.
        for (int i = 0; i < 1005; ++i)
            c.addFrameSample(16.666);
        const auto samples = c.samples();
        QCOMPARE(int(samples.size()), PerformanceCounter::maxSamples);
        QCOMPARE(c.expectedPeriodMs(), 16.666);
        QCOMPARE(c.positiveDeviationCount() + c.negativeDeviationCount() >= PerformanceCounter::maxDeviations, true);
        QVERIFY(c.positiveDeviationCount() <= PerformanceCounter::maxDeviations);
        QVERIFY(c.negativeDeviationCount() <= PerformanceCounter::maxDeviations);
        // The samples have to come back oldest first even after more were added than are kept.
        for (std::size_t i = 1; i < samples.size(); ++i)
            QVERIFY(samples[i].timeUs >= samples[i - 1].timeUs);

        // A disabled counter ignores frame samples and leaves its count alone.
        c.setEnabled(false);
        const std::uint32_t before = c.count();
        c.addFrameSample(16.666);
        QCOMPARE(c.count(), before);
    }

    void statisticsTextWithoutMeasurements()
    {
        PerformanceCounter canvas("Canvas render", true);
        PerformanceCounter project("Project render", true);
        PerformanceCounter prepare("QML prepare", false);
        PerformanceCounter render("QML render", false);
        PerformanceCounter vsync("Screen wait VSync", true);
        // Filled by position, so the order matters: project appears as Output render, prepare as
        // QML sources prepare and vsync as Wait vsync/flush.
        const StatisticsText::Counters counters{&canvas, &project, &prepare, &render, &vsync};
        const QString text = StatisticsText::counterText(counters);
        // Label and blanks together take 20 places: Canvas render has 13 characters and gets 7
        // blanks, Wait vsync/flush has 16 and gets 4.
        const QString nbsp20 = QString("&nbsp;").repeated(20);
        // The canvas block shows its stored extremes, the others 0 until measured.
        QVERIFY(text.startsWith("Canvas render" + QString("&nbsp;").repeated(7) + "avr.time: <b> nan</b> msec<br/>"
                                + nbsp20 + "max time: <b>0.00</b> msec<br/>"
                                + nbsp20 + "min time: <b>2147483.65</b> msec<br/>"));
        QVERIFY(text.contains("Output render" + QString("&nbsp;").repeated(7) + "avr.time: <b> nan</b> msec<br/>"
                              + nbsp20 + "max time: <b>0.00</b> msec<br/>"
                              + nbsp20 + "min time: <b>0.00</b> msec<br/>"));
        QVERIFY(text.endsWith("<br/>Wait vsync/flush" + QString("&nbsp;").repeated(4)
                              + "avr.time: <b> nan</b> msec<br/>"));

        vsync.stop();
        vsync.stop();
        // A single stop without start counts as 0, which is enough to turn the average from nan
        // into 0.0.
        prepare.stop();
        const QString measured = StatisticsText::counterText(counters);
        QVERIFY(measured.contains("QML sources prepare&nbsp;avr.time: <b> 0.0</b> msec<br/>"));
    }

    void gpuText()
    {
        QCOMPARE(StatisticsText::gpuText({}, nullptr), QString("<br/>GPU information: N/A<br/>"));

        GpuRecord amd;
        amd.kind = GpuRecord::Amd;
        amd.name = "Radeon";
        amd.memoryKb = 4ull * 1024 * 1024;
        amd.temperature = 51.5;
        amd.coreLoad = 12;
        // The function reports free memory in KB. Of 4096 MB, 1024 MB are free, so (4096 - 1024) /
        // 4096 = 75% is in use.
        const QString text = StatisticsText::gpuText({amd}, [] { return std::uint64_t(1024 * 1024); });
        const QString n4 = QString("&nbsp;").repeated(4);
        const QString n8 = QString("&nbsp;").repeated(8);
        // Leading dots fill each label up to 17 characters, for example 6 dots before the 11
        // letters of Temperature.
        QCOMPARE(text, QString("<br/>GPU information: <br/>" + n4 + "1) Radeon<br/>"
                               + n8 + "......Temperature: 51.5 C<br/>"
                               + n8 + ".....Memory usage: 75.00% of 4096 MB<br/>"
                               + n8 + "........Core load: 12%<br/>"));
        // Unknown free memory: no memory line for a non-NVIDIA adapter.
        QVERIFY(!StatisticsText::gpuText({amd}, [] { return std::uint64_t(0); }).contains("Memory usage"));

        GpuRecord nv;
        nv.kind = GpuRecord::Nvidia;
        nv.name = "GeForce";
        nv.memoryKb = 8ull * 1024 * 1024;
        nv.memoryUsedPercent = 12.5;
        // For this kind the used share comes from the record itself, so no function for free
        // memory is needed. The loads left unset are shown as 0%.
        const QString nvText = StatisticsText::gpuText({nv}, nullptr);
        QVERIFY(nvText.contains(".....Memory usage: 12.50% of 8192 MB<br/>"));
        QVERIFY(nvText.contains("..........FB load: 0%<br/>"));
        QVERIFY(nvText.contains(".........Bus load: 0%<br/>"));
    }
};

KORBO_TEST_GUILESS_MAIN(TstPerformanceCounter)
#include "tst_performancecounter.moc"
