#include "render/PlaybackTimeSource.h"
#include "render/TimeBasedClock.h"
#include "render/VSyncBasedClock.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtConcurrent/QtConcurrent>

#include <atomic>
#include <cmath>

namespace {

// A clock the test moves by hand. A sleep of the ticking thread is recorded
// and, when asked, moves the time on by the slept length at once.
class FakeTime : public PlaybackTimeSource
{
public:
    qint64 nowUs() const override { return m_nowUs.load(); }
    void sleepForUs(qint64 durationUs) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_sleepsUs.append(durationUs);
        }
        if (m_advanceOnSleep)
            m_nowUs += durationUs;
        QThread::usleep(200);
    }
    void advanceMs(double ms) { m_nowUs += qint64(ms * 1000); }
    void setUs(qint64 us) { m_nowUs = us; }
    QVector<qint64> sleeps() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sleepsUs;
    }

    std::atomic<bool> m_advanceOnSleep{false};

private:
    std::atomic<qint64> m_nowUs{1000000000};
    mutable QMutex m_mutex;
    QVector<qint64> m_sleepsUs;
};

// Waits (real time) until the future is done; false when it is not within ms.
bool finishesWithin(const QFuture<int> &future, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(2);
    }
    return true;
}

} // namespace

class TestPlaybackClock : public QObject
{
    Q_OBJECT
private slots:
    void timeBasedTickLength_data();
    void timeBasedTickLength();
    void timeBasedDropsTicksAfterLongError();
    void jumpRoundsToBaseTick();
    void waitForAfterJump();
    void waitForTimesOutAndReportsLate();
    void waitForWhilePausedReturnsAtOnce();
    void stopSyncReleasesWaiter();
    void externalTimeIsFollowedThenDropped();
};

void TestPlaybackClock::timeBasedTickLength_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("speed");
    QTest::addColumn<qint64>("expectedSleepUs");
    QTest::newRow("25 fps, speed 1") << 25.0 << 1.0 << qint64(40000);
    QTest::newRow("25 fps, speed 2") << 25.0 << 2.0 << qint64(20000);
    QTest::newRow("1000 fps sleeps at least 5 ms") << 1000.0 << 1.0 << qint64(5000);
}

void TestPlaybackClock::timeBasedTickLength()
{
    QFETCH(double, rate);
    QFETCH(double, speed);
    QFETCH(qint64, expectedSleepUs);

    FakeTime time;
    time.m_advanceOnSleep = true;
    TimeBasedClock clock(0, &time);
    clock.setFrameRate(rate);
    clock.setSpeed(speed);
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(time.sleeps().size() >= 40, 10000);
    clock.stop();
    QCOMPARE(clock.state(), int(ClockAbstractBase::Stopped));

    const QVector<qint64> sleeps = time.sleeps();
    for (qint64 s : sleeps)
        QVERIFY2(s >= 5000, qPrintable(QString::number(s)));
    // The first ticks absorb the start; then the period settles.
    for (int i = sleeps.size() - 10; i < sleeps.size(); ++i)
        QVERIFY2(std::abs(sleeps[i] - expectedSleepUs) <= 200,
                 qPrintable(QStringLiteral("sleep %1 us").arg(sleeps[i])));
}

void TestPlaybackClock::timeBasedDropsTicksAfterLongError()
{
    FakeTime time;
    TimeBasedClock clock(0, &time);
    const qint64 startUs = time.nowUs();
    clock.initClock();
    // Every tick finds the play time three ticks (120 ms) behind the counter.
    for (int k = 1; k <= 30; ++k) {
        time.setUs(startUs + (k - 3) * 40000);
        clock.doTick();
    }
    QCOMPARE(clock.ticks(), qint64(30));
    QCOMPARE(clock.correctionCount(), 30);
    time.setUs(startUs + (31 - 3) * 40000);
    clock.doTick();
    QCOMPARE(clock.ticks(), qint64(28));
    QCOMPARE(clock.correctionCount(), 0);
    QVERIFY(std::abs(clock.value(false) - 28 * 0.04) < 1e-9);
}

void TestPlaybackClock::jumpRoundsToBaseTick()
{
    FakeTime time;
    VSyncBasedClock clock(&time);
    clock.setBaseRate(150);
    clock.start();
    time.advanceMs(500);
    clock.doTick();
    QVERIFY(std::abs(clock.value(false) - 0.5) < 1e-9);

    clock.jumpTo(10.004);
    QVERIFY(clock.syncInterrupted());
    // Until the next tick the value stands one frame before the target.
    QVERIFY(std::abs(clock.value(false) - (10.004 - 1.0 / 30)) < 1e-9);
    clock.doTick();
    QCOMPARE(clock.ticks(), qint64(1500));
    QVERIFY(std::abs(clock.value(false) - 10.0) < 1e-9);
    // From there the play time runs on.
    time.advanceMs(100);
    clock.doTick();
    QVERIFY(std::abs(clock.value(false) - 10.1) < 1e-6);
}

void TestPlaybackClock::waitForAfterJump()
{
    FakeTime time;
    VSyncBasedClock clock(&time);
    clock.setBaseRate(150);
    clock.start();
    clock.jumpTo(4.0);
    // The frame in flight during a jump is dropped.
    QCOMPARE(clock.waitFor(4.0), int(MediaClock::Late));

    // The next waiter holds until the tick has re-initialised the clock.
    QFuture<int> waiter = QtConcurrent::run([&clock] { return clock.waitFor(3.9); });
    QVERIFY(!finishesWithin(waiter, 100));
    clock.doTick();
    QVERIFY(finishesWithin(waiter, 5000));
    QCOMPARE(waiter.result(), int(MediaClock::Present));
    QVERIFY(!clock.syncInterrupted());
}

void TestPlaybackClock::waitForTimesOutAndReportsLate()
{
    FakeTime time;
    VSyncBasedClock clock(&time);
    clock.start();

    QFuture<int> waiter = QtConcurrent::run([&clock] { return clock.waitFor(100.0); });
    QVERIFY(!finishesWithin(waiter, 50));
    time.advanceMs(1001);
    QVERIFY(finishesWithin(waiter, 5000));
    QCOMPARE(waiter.result(), int(MediaClock::TimedOut));

    time.advanceMs(2000);
    clock.doTick();
    QVERIFY(std::abs(clock.value(false) - 3.001) < 1e-6);
    QCOMPARE(clock.waitFor(1.5), int(MediaClock::Late));
    QCOMPARE(clock.waitFor(2.5), int(MediaClock::Present));
}

void TestPlaybackClock::waitForWhilePausedReturnsAtOnce()
{
    FakeTime time;
    VSyncBasedClock clock(&time);
    clock.start();
    time.advanceMs(3000);
    clock.doTick();
    clock.pause(true);
    QCOMPARE(clock.state(), int(ClockAbstractBase::Paused));
    QCOMPARE(clock.waitFor(100.0), int(MediaClock::Present));
    QCOMPARE(clock.waitFor(0.5), int(MediaClock::Late));
    // A paused clock does not move.
    time.advanceMs(1000);
    QVERIFY(std::abs(clock.value() - 3.0) < 1e-9);
    clock.pause(false);
    time.advanceMs(1000);
    clock.doTick();
    QVERIFY(std::abs(clock.value(false) - 4.0) < 1e-6);
}

void TestPlaybackClock::stopSyncReleasesWaiter()
{
    FakeTime time;
    TimeBasedClock clock(0, &time);
    clock.start();
    clock.pause(true);
    clock.pause(false);

    QFuture<int> waiter = QtConcurrent::run([&clock] { return clock.waitFor(100.0); });
    QVERIFY(!finishesWithin(waiter, 50));
    clock.stopSync();
    QVERIFY(finishesWithin(waiter, 5000));
    QCOMPARE(waiter.result(), int(MediaClock::Present));

    // startSync takes back a release that no waiter has taken yet.
    clock.stopSync();
    QVERIFY(clock.syncStopped());
    clock.startSync();
    QVERIFY(!clock.syncStopped());
    waiter = QtConcurrent::run([&clock] { return clock.waitFor(100.0); });
    QVERIFY(!finishesWithin(waiter, 50));
    time.advanceMs(1001);
    QVERIFY(finishesWithin(waiter, 5000));
    QCOMPARE(waiter.result(), int(MediaClock::TimedOut));
    clock.stop();
}

void TestPlaybackClock::externalTimeIsFollowedThenDropped()
{
    FakeTime time;
    VSyncBasedClock clock(&time);
    clock.start();
    clock.setExternalTime(20.0);
    time.advanceMs(250);
    clock.doTick();
    QCOMPARE(clock.externalSync(), 1);
    QVERIFY(std::abs(clock.value(false) - 20.25) < 1e-6);
    // Silent for more than 10 s: back to the own play time.
    time.advanceMs(10001);
    clock.doTick();
    QCOMPARE(clock.externalSync(), 0);
    QVERIFY(std::abs(clock.value(false) - 10.251) < 1e-6);
}

KORBO_TEST_GUILESS_MAIN(TestPlaybackClock)
#include "tst_playbackclock.moc"
