#include "render/PlaybackTimeSource.h"
#include "render/SyncGenerator.h"
#include "tests/support/ProgressWait.h"
#include "tests/support/TestMain.h"

#include <atomic>
#include <limits>
#include <vector>

namespace {

// A clock that moves only when the generator sleeps or its tick works: each
// sleep lasts what was asked plus lateUs, as the late wake-ups of a busy
// machine do. The generator's pace is then the same on every machine.
class SteppedTime : public PlaybackTimeSource
{
public:
    explicit SteppedTime(qint64 lateUs) : m_lateUs(lateUs) {}
    qint64 nowUs() const override { return m_nowUs.load(); }
    void sleepForUs(qint64 durationUs) override
    {
        m_nowUs += durationUs + m_lateUs;
        QThread::yieldCurrentThread();
    }
    void advanceUs(qint64 us) { m_nowUs += us; }

private:
    const qint64 m_lateUs;
    std::atomic<qint64> m_nowUs{1000000};
};

// The times in us of laps ticks of a generator whose tick takes tickUs
// (the tick numbered stallAt a second more) and whose sleeps end lateUs
// late; empty when the generator did not get there.
std::vector<qint64> tickTimesUs(qint64 tickUs, qint64 lateUs, int laps, int stallAt = -1)
{
    SteppedTime time(lateUs);
    std::vector<qint64> tickAt;
    tickAt.reserve(laps);
    std::atomic<bool> done{false};
    SyncGenerator generator(
        [&] {
            if (done.load())
                return;
            tickAt.push_back(time.nowUs());
            time.advanceUs(int(tickAt.size()) - 1 == stallAt ? tickUs + 1000000 : tickUs);
            if (int(tickAt.size()) == laps)
                done.store(true);
        },
        [] {}, SyncGenerator::defaultPeriod100ns, nullptr, &time);
    const bool finished = ProgressWait::waitFor([&] { return done.load(); }, 10000);
    generator.stopAndWait(10000);
    return finished ? tickAt : std::vector<qint64>();
}

// Mean tick period in us over the second half of laps ticks (the first half
// lets the correction settle); -1 when the generator did not get there.
double meanPeriodUs(qint64 tickUs, qint64 lateUs, int laps)
{
    const std::vector<qint64> tickAt = tickTimesUs(tickUs, lateUs, laps);
    if (tickAt.empty())
        return -1;
    const int from = laps / 2;
    return double(tickAt.back() - tickAt.at(from)) / (laps - 1 - from);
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

    void meanPeriodHoldsTheRate_data()
    {
        QTest::addColumn<qint64>("tickUs");
        QTest::addColumn<qint64>("lateUs");
        QTest::newRow("quick tick") << qint64(0) << qint64(0);
        QTest::newRow("2 ms tick") << qint64(2000) << qint64(0);
        QTest::newRow("wake-ups 1 ms late") << qint64(0) << qint64(1000);
        QTest::newRow("2 ms tick, wake-ups 3 ms late") << qint64(2000) << qint64(3000);
    }
    void meanPeriodHoldsTheRate()
    {
        QFETCH(qint64, tickUs);
        QFETCH(qint64, lateUs);
        const double mean = meanPeriodUs(tickUs, lateUs, 2000);
        // 150 Hz: 6666.7 us, whatever the tick and the wake-ups add to a
        // period (without the correction a 2 ms tick would give 8666.7 us);
        // one microsecond either way is the clock's grain.
        QVERIFY2(qAbs(mean - 6666.7) <= 1.0, qPrintable(QString::number(mean)));
    }

    // A tick blocked for a second is one period late, not 150: the generator
    // resumes its rate instead of firing a burst of catch-up ticks, the first
    // sleep after it a quarter of a period short at most.
    void aStallFiresNoBurst()
    {
        const std::vector<qint64> tickAt = tickTimesUs(0, 0, 300, 99);
        QCOMPARE(int(tickAt.size()), 300);
        qint64 shortest = std::numeric_limits<qint64>::max();
        for (size_t i = 100; i < tickAt.size(); ++i)
            shortest = qMin(shortest, tickAt[i] - tickAt[i - 1]);
        QVERIFY2(shortest >= 6667 - 6667 / 4 - 1, qPrintable(QString::number(shortest)));
        const double tail = double(tickAt[299] - tickAt[199]) / 100;
        QVERIFY2(qAbs(tail - 6666.7) <= 1.0, qPrintable(QString::number(tail)));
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
