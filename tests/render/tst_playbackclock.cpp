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
// and, when asked, moves the time on by the slept length at once. Reads made
// by the thread marked as the waiter are counted.
class FakeTime : public PlaybackTimeSource
{
public:
    qint64 nowUs() const override
    {
        if (QThread::currentThread() == m_waiter.load())
            m_waiterReads.fetch_add(1);
        if (m_slowReadsUs.load() > 0 && QThread::currentThread() != m_owner)
            QThread::usleep(m_slowReadsUs.load());
        return m_nowUs.load();
    }
    void sleepForUs(qint64 durationUs) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_sleepsUs.append(durationUs);
        }
        if (m_advanceOnSleep)
            m_nowUs += durationUs;
        QThread::usleep(200);
        if (m_holdSleep.load()) {
            m_inHeldSleep = true;
            while (m_holdSleep.load())
                QThread::usleep(200);
            m_inHeldSleep = false;
        }
        m_sleepsDone.fetch_add(1);
    }
    void advanceMs(double ms) { m_nowUs += qint64(ms * 1000); }
    void setUs(qint64 us) { m_nowUs = us; }
    QVector<qint64> sleeps() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sleepsUs;
    }

    void markWaiter() { m_waiter.store(QThread::currentThread()); }
    int waiterReads() const { return m_waiterReads.load(); }

    std::atomic<bool> m_advanceOnSleep{false};
    // How long a read takes on any thread but the test's own.
    std::atomic<int> m_slowReadsUs{0};
    // Sleeps hold until this is cleared; counts the sleeps that ended.
    std::atomic<bool> m_holdSleep{false};
    std::atomic<int> m_sleepsDone{0};
    std::atomic<bool> m_inHeldSleep{false};

private:
    QThread *const m_owner = QThread::currentThread();
    std::atomic<qint64> m_nowUs{1000000000};
    std::atomic<QThread *> m_waiter{nullptr};
    mutable std::atomic<int> m_waiterReads{0};
    mutable QMutex m_mutex;
    QVector<qint64> m_sleepsUs;
};

// Whether the future is done within ms of real time: for a waiter that must
// still be waiting then.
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

// Waits until the future is done, for 5 s of a quiet machine (longer on a
// busy one: ProgressWait::Patience).
bool finishes(const QFuture<int> &future)
{
    ProgressWait::Patience patience(5000);
    while (!future.isFinished()) {
        if (patience.expired())
            return future.isFinished();
        QThread::msleep(2);
    }
    return true;
}

// Runs clock.waitFor(pts) on a pool thread and returns once that call has
// read the time it starts from, so that what the test does next happens
// while it waits however late the pool thread got going.
QFuture<int> startWaiter(MediaClock &clock, FakeTime &time, double pts)
{
    const int before = time.waiterReads();
    QFuture<int> waiter = QtConcurrent::run([&clock, &time, pts] {
        time.markWaiter();
        return clock.waitFor(pts);
    });
    ProgressWait::Patience patience(30000);
    while (time.waiterReads() == before && !waiter.isFinished() && !patience.expired())
        QThread::msleep(1);
    return waiter;
}

} // namespace

class TestPlaybackClock : public QObject
{
    Q_OBJECT
private slots:
    void timeBasedTickLength_data();
    void timeBasedTickLength();
    void timeBasedDropsTicksAfterLongError();
    void timeBasedStopWinsOverATickInFlight();
    void timeBasedRestartsAfterASlowStop();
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
    QTRY_VERIFY_WITH_TIMEOUT(time.sleeps().size() >= 40, 30000);
    // Taken while running: a tick that meets the stop is not a period.
    const QVector<qint64> sleeps = time.sleeps();
    clock.stop();
    QCOMPARE(clock.state(), int(ClockAbstractBase::Stopped));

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

void TestPlaybackClock::timeBasedStopWinsOverATickInFlight()
{
    // The ticking thread runs flat out and spends most of each pass inside
    // its tick (slow reads of the time), so stops land in ticks. A stopped
    // clock stands at zero with no tick counted.
    FakeTime time;
    time.m_advanceOnSleep = true;
    time.m_slowReadsUs = 300;
    TimeBasedClock clock(0, &time);
    clock.setFrameRate(1000);
    for (int cycle = 0; cycle < 200; ++cycle) {
        clock.start();
        const int sleeps = time.sleeps().size();
        ProgressWait::Patience ticking(30000);
        while (time.sleeps().size() < sleeps + 2 && !ticking.expired())
            QThread::usleep(100);
        clock.stop();
        QVERIFY2(clock.value(false) == 0.0 && clock.ticks() == 0,
                 qPrintable(QStringLiteral("cycle %1: value %2, ticks %3")
                                .arg(cycle)
                                .arg(clock.value(false))
                                .arg(clock.ticks())));
    }
}

void TestPlaybackClock::timeBasedRestartsAfterASlowStop()
{
    FakeTime time;
    time.m_advanceOnSleep = true;
    TimeBasedClock clock(0, &time);
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(!time.sleeps().isEmpty(), 30000);
    // The loop is held in a sleep for longer than stop() waits for it.
    time.m_holdSleep = true;
    QTRY_VERIFY_WITH_TIMEOUT(time.m_inHeldSleep.load(), 30000);
    const int done = time.m_sleepsDone.load();
    clock.stop();
    time.m_holdSleep = false;
    QTRY_VERIFY_WITH_TIMEOUT(time.m_sleepsDone.load() > done, 30000);
    QTest::qWait(200); // the loop, seeing the stop, ends

    // Started again, the clock ticks.
    clock.start();
    const int restarted = time.sleeps().size();
    QTRY_VERIFY_WITH_TIMEOUT(time.sleeps().size() >= restarted + 3, 30000);
    QCOMPARE(clock.state(), int(ClockAbstractBase::Running));
    clock.stop();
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
    QFuture<int> waiter = startWaiter(clock, time, 3.9);
    QVERIFY(!finishesWithin(waiter, 100));
    clock.doTick();
    QVERIFY(finishes(waiter));
    QCOMPARE(waiter.result(), int(MediaClock::Present));
    QVERIFY(!clock.syncInterrupted());
}

void TestPlaybackClock::waitForTimesOutAndReportsLate()
{
    FakeTime time;
    VSyncBasedClock clock(&time);
    clock.start();

    QFuture<int> waiter = startWaiter(clock, time, 100.0);
    QVERIFY(!finishesWithin(waiter, 50));
    time.advanceMs(1001);
    QVERIFY(finishes(waiter));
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

    QFuture<int> waiter = startWaiter(clock, time, 100.0);
    QVERIFY(!finishesWithin(waiter, 50));
    clock.stopSync();
    QVERIFY(finishes(waiter));
    QCOMPARE(waiter.result(), int(MediaClock::Present));

    // startSync takes back a release that no waiter has taken yet.
    clock.stopSync();
    QVERIFY(clock.syncStopped());
    clock.startSync();
    QVERIFY(!clock.syncStopped());
    waiter = startWaiter(clock, time, 100.0);
    QVERIFY(!finishesWithin(waiter, 50));
    time.advanceMs(1001);
    QVERIFY(finishes(waiter));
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
