/*
 * Checks how Animator moves a Parameter to a target value in steps, one step per frame tick.
 * FakeFrames hands the animator a tick source that keeps its callback, so a test drives time by
 * calling tick() and can count ticks exactly; only the test of the animator's own timer waits in
 * real time. A ramp signals completion during a tick or when its parameter is destroyed, but its
 * object goes later through a deferred delete, which flushDeletes() carries out where a test
 * checks for it.
 */
#include "model/Animator.h"
#include "model/Parameter.h"
#include "model/ParameterAnimate.h"
#include "tests/support/TestMain.h"

#include <QPointer>
#include <QSignalSpy>

namespace {
// Stands in for the output loop's frame signal: the test calls tick().
struct FakeFrames
{
    double fps;
    std::function<void()> onTick;

    Animator::FrameTickSource source()
    {
        // The function holds a pointer to this struct, so the struct must stay in place and
        // outlive the animator's use of it; the tests declare it first. Until the animator has
        // called the function, onTick is empty and tick() must not be called.
        return [this](QObject *, std::function<void()> f) {
            onTick = std::move(f);
            return fps;
        };
    }
    void tick() { onTick(); }
};

// Ticks until the ramp's onComplete() (at most limit ticks); answers the count.
int ticksUntilComplete(FakeFrames &frames, ParameterAnimate *ramp, int limit = 100000)
{
    bool done = false;
    const QMetaObject::Connection completion =
        QObject::connect(ramp, &ParameterAnimate::onComplete, ramp, [&done] { done = true; });
    int n = 0;
    // The tick that completes the ramp is counted too. Running into the limit gives -1, which
    // matches no expected count.
    while (!done && n < limit) {
        frames.tick();
        ++n;
    }
    // `done` goes now; a later completion of the same ramp must not reach it.
    QObject::disconnect(completion);
    return done ? n : -1;
}

void flushDeletes()
{
    // The tests that call this run no event loop, so objects waiting for a deferred delete would
    // otherwise stay alive and their QPointer would never turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

class TstAnimator : public QObject
{
    Q_OBJECT
private slots:
    void rampReachesMaximumExactly_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("ticks");
        QTest::newRow("3 s at 60") << 60.0 << 3.0 << 180;
        // One tick fewer than 2 x 60 = 120, while 3 s above gives the full 180. The step follows
        // the truncated count: from 0.25 to 1.0 it is 0.75 / 119.
        QTest::newRow("2 s at 60 truncates") << 60.0 << 2.0 << 119;
        QTest::newRow("1 s at 60 truncates") << 60.0 << 1.0 << 59;
        QTest::newRow("2 s at 50") << 50.0 << 2.0 << 100;
    }

    void rampReachesMaximumExactly()
    {
        QFETCH(double, fps);
        QFETCH(double, seconds);
        QFETCH(int, ticks);
        FakeFrames frames{fps, {}};
        Animator animator(frames.source());
        QVERIFY(!animator.usesOwnTimer());
        QCOMPARE(animator.rate(), fps);

        QVariantList values;
        Parameter p("Crossfader", [&](const QVariant &v) { values.append(v); });
        // Set quietly so that the handler records nothing yet; the list compared below must hold
        // the start value alone.
        p.setValueQuiet(0.0);
        QPointer<ParameterAnimate> ramp = animator.animate(&p, seconds, 1.0, 0.25);
        QVERIFY(ramp);
        QCOMPARE(values, (QVariantList{0.25})); // the start value is set at once
        QCOMPARE(ramp->increment(), 0.75 / ticks);
        QCOMPARE(ticksUntilComplete(frames, ramp), ticks);
        QCOMPARE(p.toDouble(), 1.0);
        // One value from the start and one from each tick: 181 for the 180-tick row.
        QCOMPARE(values.size(), ticks + 1);
        QCOMPARE(animator.runningCount(), 0);
        flushDeletes();
        // The ramp left the running list on completion, but the object itself goes only with the
        // flush.
        QVERIFY(!ramp);
    }

    void fallingRampStopsAtMinimum()
    {
        FakeFrames frames{60.0, {}};
        Animator animator(frames.source());
        Parameter p("Level", nullptr);
        p.setValueQuiet(1.0);
        ParameterAnimate *ramp = animator.animate(&p, 1.0, 0.0);
        QVERIFY(ramp->increment() < 0);
        const int n = ticksUntilComplete(frames, ramp);
        // Rounding in the repeated steps may leave the value a hair above zero after 59 ticks,
        // which costs one more. Either way the end value must be exactly 0.
        QVERIFY2(n == 59 || n == 60, qPrintable(QString::number(n)));
        QCOMPARE(p.toDouble(), 0.0);
    }

    void rampBelowTheLimitMayPassTarget()
    {
        // Not snapped to the target: ends when a step reaches or passes it.
        FakeFrames frames{60.0, {}};
        Animator animator(frames.source());
        Parameter p("Level", nullptr);
        p.setMaximum(100.0);
        ParameterAnimate *ramp = animator.animate(&p, 0.5, 10.0, 0.0);
        const double step = ramp->increment();
        // Half a second at 60 is expected to give 29 ticks, so a step is about 0.345.
        QCOMPARE(step, 10.0 / 29);
        ticksUntilComplete(frames, ramp);
        QVERIFY(p.toDouble() >= 10.0 - 1e-9);
        // If rounding leaves the sum just under 10 after 29 steps, a 30th carries it to about
        // 10.345, still less than one full step past the target.
        QVERIFY(p.toDouble() < 10.0 + step);
    }

    void secondRampRefused()
    {
        FakeFrames frames{60.0, {}};
        Animator animator(frames.source());
        Parameter p("Level", nullptr);
        ParameterAnimate *first = animator.animate(&p, 1.0, 1.0);
        QVERIFY(first);
        const double step = first->increment();
        // A refusal answers null and must leave the running ramp as it was, its step included.
        QCOMPARE(animator.animate(&p, 5.0, 0.5), nullptr);
        QCOMPARE(animator.animationOf(&p), first);
        QCOMPARE(first->increment(), step);
        QCOMPARE(animator.runningCount(), 1);
    }

    void targetAtPresentValueEndsOnFirstTick()
    {
        FakeFrames frames{60.0, {}};
        Animator animator(frames.source());
        int calls = 0;
        Parameter p("Level", [&](const QVariant &) { ++calls; });
        p.setValueQuiet(0.5);
        // There is no distance to cover, yet completion waits for a tick, so a caller can still
        // connect to the signal after animate() returns.
        ParameterAnimate *ramp = animator.animate(&p, 2.0, 0.5);
        QSignalSpy done(ramp, &ParameterAnimate::onComplete);
        frames.tick();
        QCOMPARE(done.count(), 1);
        QCOMPARE(calls, 0);
        // The ramp object still exists here, as nothing has flushed it; a further tick must not
        // complete it again.
        frames.tick();
        QCOMPARE(done.count(), 1);
    }

    void startBelowMinimumStartsAtMinimum()
    {
        FakeFrames frames{60.0, {}};
        Animator animator(frames.source());
        Parameter p("Level", nullptr);
        p.setMinimum(0.2);
        p.setValueQuiet(0.5);
        ParameterAnimate *ramp = animator.animate(&p, 1.0, 1.0, -3.0);
        QCOMPARE(p.toDouble(), 0.2);
        // The ramp's own position must be limited along with the parameter. Otherwise it would
        // climb unseen from -3.0 while the parameter stayed at 0.2.
        QCOMPARE(ramp->current(), 0.2);
    }

    void shorterThanOneTickJumpsToTarget_data()
    {
        QTest::addColumn<double>("seconds");
        // 0.01 s at 60 is 0.6 of a tick, so no whole tick fits; dividing the distance by a count
        // of zero would give no finite step.
        QTest::newRow("less than a tick") << 0.01;
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -1.0;
        QTest::newRow("not a number") << qQNaN();
    }

    void shorterThanOneTickJumpsToTarget()
    {
        QFETCH(double, seconds);
        FakeFrames frames{60.0, {}};
        Animator animator(frames.source());
        Parameter p("Level", nullptr);
        p.setValueQuiet(0.1);
        ParameterAnimate *ramp = animator.animate(&p, seconds, 0.3);
        QVERIFY(qIsFinite(ramp->increment()));
        QCOMPARE(ticksUntilComplete(frames, ramp, 5), 1);
        QCOMPARE(p.toDouble(), 0.3);
    }

    void destroyedParameterEndsRamp()
    {
        FakeFrames frames{60.0, {}};
        Animator animator(frames.source());
        // On the heap, so that it can be destroyed while its ramp is still running.
        auto p = new Parameter("Level", nullptr);
        QPointer<ParameterAnimate> ramp = animator.animate(p, 3.0, 1.0);
        frames.tick();
        QSignalSpy done(ramp.data(), &ParameterAnimate::onComplete);
        delete p;
        // Completion is signalled from within the delete, without waiting for a tick. The tick
        // below then must neither reach the dead parameter nor signal again.
        QCOMPARE(done.count(), 1);
        QCOMPARE(animator.runningCount(), 0);
        frames.tick();
        flushDeletes();
        QVERIFY(!ramp);
        QCOMPARE(done.count(), 1);
    }

    void handlersMayStartAndRemoveRamps()
    {
        FakeFrames frames{60.0, {}};
        Animator animator(frames.source());
        Parameter other("Other", nullptr);
        Parameter victim("Victim", nullptr);
        ParameterAnimate *victimRamp = animator.animate(&victim, 3.0, 1.0);
        ParameterAnimate *started = nullptr;
        // Runs while the animator is stepping its ramps, so one ramp is added and another removed
        // in the middle of that pass. The check on started makes this happen once, not on each
        // step.
        Parameter p("Level", [&](const QVariant &) {
            if (!started) {
                started = animator.animate(&other, 1.0, 1.0);
                animator.removeAnimate(victimRamp);
            }
        });
        ParameterAnimate *ramp = animator.animate(&p, 0.5, 1.0);
        frames.tick();
        QVERIFY(started);
        QCOMPARE(animator.animationOf(&victim), nullptr);
        QCOMPARE(animator.animationOf(&other), started);

        // A finished ramp's handler may start the next ramp of the same parameter.
        ParameterAnimate *next = nullptr;
        // A parameter with a running ramp refuses a second one, so the finished ramp must be off
        // the list before its signal goes out, or this call would answer null.
        connect(ramp, &ParameterAnimate::onComplete, [&] { next = animator.animate(&p, 0.5, 0.0); });
        for (int i = 0; i < 100 && !next; ++i)
            frames.tick();
        QCOMPARE(animator.animationOf(&p), next);
    }

    void ownTimerRunsOnlyWhileRamping()
    {
        // An empty source leaves the animator without frames to follow, so it falls back to its
        // own timer at 60 ticks a second.
        Animator animator{Animator::FrameTickSource()};
        QVERIFY(animator.usesOwnTimer());
        QCOMPARE(animator.rate(), 60.0);
        QVERIFY(!animator.isTimerActive());
        Parameter p("Level", nullptr);
        ParameterAnimate *ramp = animator.animate(&p, 0.1, 1.0);
        QSignalSpy done(ramp, &ParameterAnimate::onComplete);
        QVERIFY(animator.isTimerActive());
        // The wait runs the event loop that the timer needs. The ramp lasts about 0.1 s; the 10 s
        // limit only leaves room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
        QCOMPARE(p.toDouble(), 1.0);
        QVERIFY(!animator.isTimerActive());
    }

    void frameRateReadOnce()
    {
        FakeFrames frames{50.0, {}};
        Animator animator(frames.source());
        // Changed after construction, so a rate of 50 shows that the animator keeps the value it
        // was given then.
        frames.fps = 144.0;
        QCOMPARE(animator.rate(), 50.0);
    }
};

KORBO_TEST_GUILESS_MAIN(TstAnimator)
#include "tst_animator.moc"
