#include "model/HistoryStack.h"

#include "tests/support/TestMain.h"

#include <QSignalSpy>

namespace {

// A deterministic "project state" of the given size; seed picks the content.
QByteArray makeState(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

// The same state with a few bytes changed at pos.
QByteArray edited(QByteArray state, int pos, char value)
{
    state[pos] = value;
    return state;
}

struct Clock
{
    qint64 ms = 1000000;
    std::function<qint64()> fn()
    {
        return [this] { return ms; };
    }
};

} // namespace

class TestHistoryStack : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void foldingAndTimerFlush();
    void burstKeepsPostponing();
    void realTimerFlushesPending();
    void deltaVersusFullStorage();
    void undoRedoWalk();
    void identicalPushKeepsRedoBranch();
    void changedPushCutsRedoBranch();
    void undoDropsPendingState();
    void storePendingStoresTheNewestEditNow();
    void suspendedRefusesAndDemandsNothing();
    void gestureIsOneStepWhateverTheClock();
    void heldStepIsOneItemWhateverTheClock();
    void aRestingStepTakesNoOtherChange();
    void anEndedStepGoesOnOnlyWhileNothingFollowedIt_data();
    void anEndedStepGoesOnOnlyWhileNothingFollowedIt();
    void anotherHandsChangeIsAStepOfItsOwn_data();
    void anotherHandsChangeIsAStepOfItsOwn();
    void anotherHandsChangeInAHeldStepStaysApart();
    void aLateTimerNeverPutsAnOlderStateOnTop();
    void restoredStateCountsAsUnchanged();
    void aChangeThatIsNoEditTakesThePointsPlace_data();
    void aChangeThatIsNoEditTakesThePointsPlace();
    void capDropsOldestAndKeepsFullBase();
    void capByBytes();
    void instanceGoesWithTheStack();

private:
    Clock m_clock;
};

void TestHistoryStack::init()
{
    m_clock.ms = 1000000;
}

void TestHistoryStack::foldingAndTimerFlush()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    const QByteArray a = makeState(4000, 1);
    const QByteArray b = edited(a, 10, 'b');

    QVERIFY(stack.push(a));
    QCOMPARE(stack.count(), 1);
    QCOMPARE(stack.currentPoint(), 0);
    QCOMPARE(stack.itemAt(0).kind, quint8(HistoryStack::FullState));

    m_clock.ms += 100;
    QVERIFY(!stack.push(b)); // folded
    QVERIFY(stack.hasPending());
    QCOMPARE(stack.count(), 1);

    m_clock.ms += 300; // 300 ms after b: still inside the fold interval
    stack.timerTick();
    QCOMPARE(stack.count(), 1);
    m_clock.ms += 110; // exactly 410 ms: not yet "more than"
    stack.timerTick();
    QCOMPARE(stack.count(), 1);
    m_clock.ms += 1;
    stack.timerTick();
    QCOMPARE(stack.count(), 2);
    QVERIFY(!stack.hasPending());
    QCOMPARE(stack.currentPoint(), 1);
    QCOMPARE(stack.stateAt(1), b);

    // A push long after the last one is stored at once.
    m_clock.ms += 5000;
    QVERIFY(stack.push(edited(b, 20, 'c')));
    QCOMPARE(stack.count(), 3);
}

void TestHistoryStack::burstKeepsPostponing()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    QByteArray state = makeState(1000, 2);
    QVERIFY(stack.push(state));
    // A drag: a push every 200 ms for two seconds; each one postpones the store.
    for (int i = 0; i < 10; ++i) {
        m_clock.ms += 200;
        state = edited(state, i, char('A' + i));
        QVERIFY(!stack.push(state));
        stack.timerTick();
        QCOMPARE(stack.count(), 1);
    }
    m_clock.ms += 500;
    stack.timerTick();
    QCOMPARE(stack.count(), 2);
    QCOMPARE(stack.stateAt(1), state); // the last state of the burst
}

void TestHistoryStack::realTimerFlushesPending()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    const QByteArray a = makeState(500, 3);
    QVERIFY(stack.push(a));
    m_clock.ms += 50;
    QVERIFY(!stack.push(edited(a, 1, 'x')));
    m_clock.ms += 1000;
    QTRY_COMPARE_WITH_TIMEOUT(stack.count(), 2, 5000);
}

void TestHistoryStack::deltaVersusFullStorage()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    const QByteArray a = makeState(64 * 1024, 4);
    const QByteArray b = edited(edited(a, 100, 'x'), 50000, 'y');
    const QByteArray c = makeState(64 * 1024 + 7, 5); // another size
    const QByteArray d = edited(c, 3, 'z');

    const QList<QByteArray> states{a, b, c, d};
    for (const QByteArray &s : states) {
        m_clock.ms += 1000;
        QVERIFY(stack.push(s));
    }
    QCOMPARE(stack.count(), 4);
    QCOMPARE(stack.itemAt(0).kind, quint8(HistoryStack::FullState));
    QCOMPARE(stack.itemAt(1).kind, quint8(HistoryStack::DeltaState));
    QCOMPARE(stack.itemAt(2).kind, quint8(HistoryStack::FullState));
    QCOMPARE(stack.itemAt(3).kind, quint8(HistoryStack::DeltaState));

    // Random bytes do not compress; a two-byte XOR delta compresses to little.
    QVERIFY(stack.itemAt(0).data.size() > 60000);
    QVERIFY(stack.itemAt(1).data.size() < 1000);
    // Stored data is Qt's compressed form of the state or of the XOR.
    QCOMPARE(qUncompress(stack.itemAt(0).data), a);
    QByteArray x(a.size(), 0);
    x[100] = char(a[100] ^ 'x');
    x[50000] = char(a[50000] ^ 'y');
    QCOMPARE(qUncompress(stack.itemAt(1).data), x);

    qint64 total = 0;
    for (int i = 0; i < stack.count(); ++i)
        total += stack.itemAt(i).data.size();
    QCOMPARE(stack.totalBytes(), total);

    // Every state comes back exactly, from a cold walk as well.
    for (int i = 3; i >= 0; --i)
        QCOMPARE(stack.stateAt(i), states.at(i));
    for (int i = 0; i < 4; ++i)
        QCOMPARE(stack.stateAt(i), states.at(i));
    QVERIFY(stack.stateAt(4).isEmpty());
    QVERIFY(stack.stateAt(-1).isEmpty());
}

void TestHistoryStack::undoRedoWalk()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    QVERIFY(stack.undo().isEmpty());
    QVERIFY(stack.redo().isEmpty());
    QCOMPARE(stack.currentPoint(), 0);

    QList<QByteArray> states{makeState(300, 6)};
    states << edited(states.last(), 5, 'a') << edited(states.last(), 6, 'b');
    for (const QByteArray &s : states) {
        m_clock.ms += 1000;
        QVERIFY(stack.push(s));
    }
    QVERIFY(stack.redo().isEmpty()); // at the last state
    QCOMPARE(stack.currentPoint(), 2);
    QCOMPARE(stack.undo(), states.at(1));
    QCOMPARE(stack.undo(), states.at(0));
    QCOMPARE(stack.undo(), states.at(0)); // the first state again
    QCOMPARE(stack.currentPoint(), 0);
    QCOMPARE(stack.redo(), states.at(1));
    QCOMPARE(stack.redo(), states.at(2));
    QVERIFY(stack.redo().isEmpty());
    QCOMPARE(stack.currentPoint(), 2);
}

void TestHistoryStack::identicalPushKeepsRedoBranch()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    const QByteArray a = makeState(300, 7);
    const QByteArray b = edited(a, 1, 'b');
    const QByteArray c = edited(b, 2, 'c');
    for (const QByteArray &s : {a, b, c}) {
        m_clock.ms += 1000;
        QVERIFY(stack.push(s));
    }
    stack.undo();
    stack.undo();
    m_clock.ms += 1000;
    QVERIFY(!stack.push(a)); // what the project shows after the undo
    QCOMPARE(stack.count(), 3);
    QCOMPARE(stack.currentPoint(), 0);
    QCOMPARE(stack.redo(), b);
    QCOMPARE(stack.redo(), c);

    // A difference only inside the ignored ranges counts as unchanged too.
    stack.setIgnoredRange(4, 2);
    stack.setIgnoredRange(20, 1);
    stack.undo();
    m_clock.ms += 1000;
    QVERIFY(!stack.push(edited(edited(edited(b, 4, 'i'), 5, 'j'), 20, 'l')));
    QCOMPARE(stack.count(), 3);
    m_clock.ms += 1000;
    QVERIFY(stack.push(edited(b, 6, 'k')));
    QCOMPARE(stack.count(), 3);
    QCOMPARE(stack.stateAt(2), edited(b, 6, 'k'));

    // So does one only in the owner's tail, whatever its length (here all
    // past the 300 bytes of the body); the state stored keeps the tail it
    // came with.
    stack.setIgnoredTail([](const QByteArray &state) { return qMax(0, int(state.size()) - 300); });
    const QByteArray tail2("xy", 2);
    const QByteArray tail5("vwxyz", 5);
    const QByteArray d = edited(b, 7, 'd');
    m_clock.ms += 1000;
    QVERIFY(stack.push(d + tail2));
    QCOMPARE(stack.count(), 4);
    stack.undo();
    m_clock.ms += 1000;
    QVERIFY(!stack.push(edited(b, 6, 'k') + tail5)); // stored without a tail
    QCOMPARE(stack.count(), 4);
    QCOMPARE(stack.redo(), d + tail2);
    m_clock.ms += 1000;
    QVERIFY(!stack.push(d + tail5));
    QCOMPARE(stack.count(), 4);
    QCOMPARE(stack.stateAt(3), d + tail2);
    m_clock.ms += 1000;
    QVERIFY(stack.push(edited(d, 8, 'e') + tail2));
    QCOMPARE(stack.count(), 5);
}

void TestHistoryStack::changedPushCutsRedoBranch()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    const QByteArray a = makeState(5000, 8);
    const QByteArray b = makeState(5001, 9);
    const QByteArray c = makeState(5002, 10);
    for (const QByteArray &s : {a, b, c}) {
        m_clock.ms += 1000;
        QVERIFY(stack.push(s));
    }
    const qint64 aBytes = stack.itemAt(0).data.size();
    stack.undo();
    stack.undo();
    const QByteArray d = edited(a, 0, 'd');
    m_clock.ms += 1000;
    QVERIFY(stack.push(d));
    QCOMPARE(stack.count(), 2);
    QCOMPARE(stack.currentPoint(), 1);
    QCOMPARE(stack.totalBytes(), aBytes + stack.itemAt(1).data.size());
    QVERIFY(stack.redo().isEmpty());
    QCOMPARE(stack.undo(), a);
    QCOMPARE(stack.redo(), d);
}

void TestHistoryStack::undoDropsPendingState()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    const QByteArray a = makeState(100, 11);
    const QByteArray b = edited(a, 0, 'b');
    m_clock.ms += 1000;
    QVERIFY(stack.push(a));
    m_clock.ms += 1000;
    QVERIFY(stack.push(b));
    m_clock.ms += 100;
    QVERIFY(!stack.push(edited(b, 1, 'c')));
    QVERIFY(stack.hasPending());
    QCOMPARE(stack.undo(), a);
    QVERIFY(!stack.hasPending());
    m_clock.ms += 1000;
    stack.timerTick();
    QCOMPARE(stack.count(), 2);
}

// Before a step through the history the newest edit is stored at once, so
// that Undo goes back over it alone and Redo brings it back.
void TestHistoryStack::storePendingStoresTheNewestEditNow()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    const QByteArray a = makeState(100, 13);
    const QByteArray b = edited(a, 0, 'b');
    const QByteArray c = edited(b, 1, 'c');
    QVERIFY(!stack.storePending()); // nothing pending
    m_clock.ms += 1000;
    QVERIFY(stack.push(a));
    m_clock.ms += 1000;
    QVERIFY(stack.push(b));
    m_clock.ms += 100;
    QVERIFY(!stack.push(c)); // folded
    QSignalSpy stored(&stack, &HistoryStack::pendingStateStored);
    QVERIFY(stack.storePending());
    QCOMPARE(stored.count(), 1); // the project is told, as by the timer
    QVERIFY(!stack.hasPending());
    QCOMPARE(stack.count(), 3);
    QCOMPARE(stack.undo(), b);
    QCOMPARE(stack.redo(), c);
    m_clock.ms += 1000;
    stack.timerTick(); // nothing left for the timer
    QCOMPARE(stack.count(), 3);

    // A pending state equal to the current one stores nothing and keeps the
    // redo branch.
    QCOMPARE(stack.undo(), b);
    m_clock.ms += 100;
    QVERIFY(!stack.push(b));
    QVERIFY(!stack.storePending());
    QCOMPARE(stored.count(), 1);
    QCOMPARE(stack.redo(), c);

    // Suspended (a slider is held): the pending state, an edit made before,
    // waits and is stored once states are taken again.
    m_clock.ms += 100;
    QVERIFY(!stack.push(c)); // what the redo left: unchanged
    m_clock.ms += 100;
    const QByteArray d = edited(c, 2, 'd');
    QVERIFY(!stack.push(d)); // folded into it
    stack.setSuspended(true);
    QVERIFY(!stack.storePending());
    QVERIFY(stack.hasPending());
    QCOMPARE(stack.count(), 3);
    stack.setSuspended(false);
    QVERIFY(stack.storePending());
    QCOMPARE(stack.count(), 4);
    QCOMPARE(stack.stateAt(3), d);
}

void TestHistoryStack::suspendedRefusesAndDemandsNothing()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    QSignalSpy demands(&stack, &HistoryStack::addStateDemand);
    HistoryStack::demandState();
    QCOMPARE(demands.count(), 1);

    const QByteArray a = makeState(100, 12);
    QVERIFY(stack.push(a));
    m_clock.ms += 100;
    QVERIFY(!stack.push(edited(a, 0, 'x'))); // pending

    stack.setSuspended(true);
    HistoryStack::demandState();
    QCOMPARE(demands.count(), 1);
    m_clock.ms += 1000;
    QVERIFY(!stack.push(edited(a, 0, 'y')));
    stack.timerTick(); // the edit pending from before waits
    QVERIFY(stack.hasPending());
    QCOMPARE(stack.count(), 1);

    stack.setSuspended(false);
    stack.timerTick();
    QVERIFY(!stack.hasPending());
    QCOMPARE(stack.count(), 2);
    QCOMPARE(stack.stateAt(1), edited(a, 0, 'x'));
    m_clock.ms += 1000;
    QVERIFY(stack.push(edited(a, 0, 'z')));
    QCOMPARE(stack.count(), 3);

    // An emptied history takes its base state even while suspended (the
    // capture right after a load), and nothing after it.
    stack.clear();
    stack.setSuspended(true);
    m_clock.ms += 1000;
    QVERIFY(stack.push(a));
    m_clock.ms += 1000;
    QVERIFY(!stack.push(edited(a, 0, 'q')));
    QCOMPARE(stack.count(), 1);
}

// Where a step ends is decided by boundaries, not by how far apart the
// pushes come: a slow machine may deliver a gesture's pushes late, or two
// gestures' pushes close together.
void TestHistoryStack::gestureIsOneStepWhateverTheClock()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    QSignalSpy demands(&stack, &HistoryStack::addStateDemand);
    const QByteArray a = makeState(100, 21);
    const QByteArray b = edited(a, 0, 'b');
    const QByteArray c = edited(b, 1, 'c');
    const QByteArray d = edited(c, 2, 'd');
    QVERIFY(stack.push(a));
    m_clock.ms += 50;
    QVERIFY(!stack.push(b)); // folded into the edit before
    // The next gesture begins: the folded edit is a step of its own at once.
    stack.beginGesture();
    QCOMPARE(stack.count(), 2);
    QCOMPARE(stack.stateAt(1), b);
    QVERIFY(stack.inGesture() && stack.isSuspended());
    // Its moves are refused and ask for nothing, however much time passes.
    HistoryStack::demandState();
    QCOMPARE(demands.count(), 0);
    for (int i = 0; i < 5; ++i) {
        m_clock.ms += 300;
        QVERIFY(!stack.push(edited(b, 1, char('0' + i))));
        stack.timerTick();
    }
    QCOMPARE(stack.count(), 2);
    // The release: its state is stored at once, although the last push
    // came only a moment ago.
    stack.endGesture();
    QVERIFY(!stack.isSuspended());
    m_clock.ms += 10;
    QVERIFY(stack.push(c));
    QCOMPARE(stack.count(), 3);
    // A late notice of the same gesture folds and stores nothing new.
    m_clock.ms += 100;
    QVERIFY(!stack.push(c));
    m_clock.ms += 1000;
    stack.timerTick();
    QCOMPARE(stack.count(), 3);
    // The next command, right after: a boundary keeps it apart.
    stack.markBoundary();
    m_clock.ms += 10;
    QVERIFY(stack.push(d));
    QCOMPARE(stack.count(), 4);
    QCOMPARE(stack.undo(), c);
    QCOMPARE(stack.undo(), b);
    QCOMPARE(stack.undo(), a);
}

// On a busy machine the timer's tick may come after the next edit's push:
// the folded edit is still stored before that newer one, never on top of it.
// A held step (a key held down, a fader's stream): pushes seconds apart,
// the timer storing between them, are still one item, whose state is the
// newest; a boundary ends it, and the next push is a step of its own.
void TestHistoryStack::heldStepIsOneItemWhateverTheClock()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    QSignalSpy stored(&stack, &HistoryStack::pendingStateStored);
    const QByteArray a = makeState(300, 5);
    QVERIFY(stack.push(a));
    stack.beginStep(QStringLiteral("fader"));
    QCOMPARE(stack.stepControl(), QStringLiteral("fader"));
    QByteArray s = a;
    for (int i = 0; i < 5; ++i) {
        m_clock.ms += 1000;
        s = edited(s, i, char('k' + i));
        QVERIFY(!stack.push(s));
        m_clock.ms += 1000;
        stack.timerTick(); // stores it, as the step so far
        QVERIFY(!stack.hasPending());
        QCOMPARE(stack.count(), 2);
        QCOMPARE(stack.stateAt(1), s);
    }
    QCOMPARE(stored.count(), 5);
    // Back where it began: the step leaves no item.
    m_clock.ms += 1000;
    QVERIFY(!stack.push(a));
    stack.endStep();
    QCOMPARE(stack.count(), 1);
    QVERIFY(!stack.stepOpen());

    // Two streams, one after the other: two items.
    const QByteArray b = edited(a, 50, 'b');
    const QByteArray c = edited(b, 60, 'c');
    stack.beginStep(QStringLiteral("one"));
    QVERIFY(!stack.push(b));
    stack.beginStep(QStringLiteral("two"));
    QCOMPARE(stack.count(), 2);
    QVERIFY(!stack.push(c));
    stack.markBoundary();
    QVERIFY(!stack.stepOpen());
    QCOMPARE(stack.count(), 3);
    QCOMPARE(stack.undo(), b);
    QCOMPARE(stack.undo(), a);
    // An undo ends a step: the redo branch is kept by nothing pushed, and a
    // push after it is a new item, never a replacement of the one undone.
    QCOMPARE(stack.redo(), b);
    stack.beginStep();
    const QByteArray d = edited(b, 70, 'd');
    QVERIFY(!stack.push(d));
    QCOMPARE(stack.undo(), a);
    QCOMPARE(stack.redo(), b);
    QCOMPARE(stack.redo(), c);
}

// A key's step ended by a release that turns out to be a repeat's goes on
// with the repeat's press: its later state replaces its item. Whatever came
// in between (a boundary, another state, an undo, a gesture, another
// control's step) leaves it ended, and the later state is a step of its own.
void TestHistoryStack::anEndedStepGoesOnOnlyWhileNothingFollowedIt_data()
{
    QTest::addColumn<QString>("between");
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("nothing") << QString() << true;
    QTest::newRow("the same state again") << QStringLiteral("same") << true;
    QTest::newRow("a boundary") << QStringLiteral("boundary") << false;
    QTest::newRow("another state") << QStringLiteral("state") << false;
    QTest::newRow("an undo") << QStringLiteral("undo") << false;
    QTest::newRow("a gesture") << QStringLiteral("gesture") << false;
    QTest::newRow("a stream's step") << QStringLiteral("stream") << false;
}

void TestHistoryStack::anEndedStepGoesOnOnlyWhileNothingFollowedIt()
{
    QFETCH(QString, between);
    QFETCH(bool, goesOn);
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    const QByteArray a = makeState(300, 9);
    const QByteArray b = edited(a, 10, 'b');
    const QByteArray c = edited(b, 11, 'c');
    const QByteArray d = edited(c, 12, 'd');
    QVERIFY(stack.push(a));
    stack.beginStep();
    QVERIFY(!stack.push(b));
    stack.endStep();
    QCOMPARE(stack.count(), 2);
    m_clock.ms += 1000;
    QByteArray last = b; // the state the later push starts from
    if (between == QLatin1String("same")) {
        QVERIFY(!stack.push(b));
    } else if (between == QLatin1String("boundary")) {
        stack.markBoundary();
    } else if (between == QLatin1String("state")) {
        QVERIFY(stack.push(c));
        last = c;
    } else if (between == QLatin1String("undo")) {
        QCOMPARE(stack.undo(), a);
        QCOMPARE(stack.redo(), b);
    } else if (between == QLatin1String("gesture")) {
        stack.beginGesture();
        stack.endGesture();
    } else if (between == QLatin1String("stream")) {
        stack.beginStep(QStringLiteral("fader"));
        stack.endStep();
    }
    QCOMPARE(stack.reopenStep(), goesOn);
    QCOMPARE(stack.stepOpen(), goesOn);
    QVERIFY(!stack.reopenStep()); // once
    m_clock.ms += 1000;
    stack.push(d);
    stack.endStep();
    stack.storePending();
    QCOMPARE(stack.stateAt(stack.currentPoint()), d);
    if (goesOn) {
        QCOMPARE(stack.count(), 2);
        QCOMPARE(stack.undo(), a);
    } else {
        QCOMPARE(stack.count(), last == c ? 4 : 3);
        QCOMPARE(stack.undo(), last);
    }
}

// A stream's step rests between its messages: the same state again stays in
// it, a different one (another hand's change) ends it and is an item of its
// own, pending or already stored; the stream's next message resumes it.
void TestHistoryStack::aRestingStepTakesNoOtherChange()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    const QByteArray a = makeState(300, 6);
    const QByteArray b = edited(a, 10, 'b');
    const QByteArray c = edited(b, 20, 'c');
    const QByteArray d = edited(c, 30, 'd');
    const QByteArray e = edited(d, 40, 'e');
    QVERIFY(stack.push(a));

    // The step's state still pending when the other change comes.
    stack.beginStep(QStringLiteral("fader"));
    QVERIFY(!stack.push(b));
    stack.restStep();
    QVERIFY(stack.stepResting());
    m_clock.ms += 60000;
    QVERIFY(!stack.push(b)); // its own state again
    QCOMPARE(stack.count(), 1);
    QVERIFY(stack.stepOpen());
    QVERIFY(stack.push(c)); // a drop, minutes later
    QVERIFY(!stack.stepOpen());
    QCOMPARE(stack.count(), 3);
    QCOMPARE(stack.stateAt(1), b);
    QCOMPARE(stack.stateAt(2), c);

    // The step stored by the timer already; a message resumes it, and the
    // other change after it is still apart.
    stack.beginStep(QStringLiteral("fader"));
    QVERIFY(!stack.push(d));
    stack.restStep();
    m_clock.ms += 1000;
    stack.timerTick();
    QCOMPARE(stack.count(), 4);
    stack.resumeStep();
    QVERIFY(!stack.stepResting());
    const QByteArray d2 = edited(d, 31, 'x');
    QVERIFY(!stack.push(d2)); // the message's own change joins the step
    stack.restStep();
    m_clock.ms += 100;
    QVERIFY(stack.push(e)); // within the fold, yet apart
    QCOMPARE(stack.count(), 5);
    QCOMPARE(stack.stateAt(3), d2);
    QCOMPARE(stack.undo(), d2);
    QCOMPARE(stack.undo(), c);
}

void TestHistoryStack::aLateTimerNeverPutsAnOlderStateOnTop()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    const QByteArray a = makeState(100, 41);
    const QByteArray b = edited(a, 5, 'b');
    const QByteArray c = edited(b, 6, 'c');
    QVERIFY(stack.push(a));
    m_clock.ms += 100;
    QVERIFY(!stack.push(b)); // folded
    m_clock.ms += 2000; // no tick in between
    QVERIFY(stack.push(c));
    stack.timerTick();
    QVERIFY(!stack.hasPending());
    QCOMPARE(stack.count(), 3);
    QCOMPARE(stack.stateAt(2), c);
    QCOMPARE(stack.undo(), b);
    QCOMPARE(stack.undo(), a);
}

// After an undo the owner hands over its state as it now stands; the same
// bytes pushed again are no edit, even where they differ from the stored
// state (a restore need not give back every byte it read).
void TestHistoryStack::restoredStateCountsAsUnchanged()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    const QByteArray a = makeState(100, 31);
    const QByteArray b = edited(a, 3, 'b');
    QVERIFY(stack.push(a));
    m_clock.ms += 1000;
    QVERIFY(stack.push(b));
    QCOMPARE(stack.undo(), a);
    const QByteArray shown = edited(a, 50, 'r');
    stack.setRestoredState(shown);
    m_clock.ms += 1000;
    QVERIFY(!stack.push(shown));
    QCOMPARE(stack.count(), 2);
    QCOMPARE(stack.redo(), b);
    // Once it is left behind, those bytes are an edit like any other.
    QCOMPARE(stack.undo(), a);
    m_clock.ms += 1000;
    QVERIFY(stack.push(shown));
    QCOMPARE(stack.count(), 2);
    QCOMPARE(stack.stateAt(1), shown);
}

// A change that is no edit (a part a tool adds with its defaults to show
// it) made where the history stands takes that point's place: pushed later
// it stores nothing and the redo branch stays. Made to anything else (an
// edit not stored yet, a gesture or held step under way) it is refused,
// and the push that follows stores it with that edit as ever.
void TestHistoryStack::aChangeThatIsNoEditTakesThePointsPlace_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("taken");
    QTest::newRow("at the newest state") << "newest" << true;
    QTest::newRow("after an undo, the state it left") << "undone" << true;
    QTest::newRow("after an undo, the restore's own bytes") << "restored" << true;
    QTest::newRow("on the edit waiting in the fold") << "pending" << true;
    QTest::newRow("on an edit not pushed yet") << "edited" << false;
    QTest::newRow("in a gesture") << "gesture" << false;
    QTest::newRow("in a held step") << "step" << false;
}

void TestHistoryStack::aChangeThatIsNoEditTakesThePointsPlace()
{
    QFETCH(QString, where);
    QFETCH(bool, taken);
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    const QByteArray a = makeState(100, 41);
    const QByteArray b = edited(a, 3, 'b');
    QVERIFY(stack.push(a));
    m_clock.ms += 1000;
    QVERIFY(stack.push(b));
    QByteArray live = b;
    if (where == QLatin1String("undone") || where == QLatin1String("restored")) {
        QCOMPARE(stack.undo(), a);
        live = a;
        if (where == QLatin1String("restored")) {
            live = edited(a, 60, 'r');
            stack.setRestoredState(live);
        }
    } else if (where == QLatin1String("pending")) {
        m_clock.ms += 10;
        live = edited(b, 4, 'p');
        QVERIFY(!stack.push(live));
        QVERIFY(stack.hasPending());
    } else if (where == QLatin1String("edited")) {
        live = edited(b, 4, 'e');
    } else if (where == QLatin1String("gesture")) {
        stack.beginGesture();
    } else if (where == QLatin1String("step")) {
        stack.beginStep();
    }
    const int count = stack.count();
    const QByteArray withPart = live + QByteArray("part");
    QCOMPARE(stack.adoptChange(live, withPart), taken);
    if (where == QLatin1String("gesture"))
        stack.endGesture();
    else if (where == QLatin1String("step"))
        stack.endStep();
    m_clock.ms += 1000;
    stack.push(withPart);
    stack.storePending();
    if (where == QLatin1String("pending")) {
        // The fold's edit is stored as its step, with the part.
        QCOMPARE(stack.count(), count + 1);
        QCOMPARE(stack.stateAt(stack.currentPoint()), withPart);
    } else if (taken) {
        QCOMPARE(stack.count(), count);
        if (where != QLatin1String("newest"))
            QCOMPARE(stack.redo(), b);
    } else {
        QCOMPARE(stack.count(), count + 1);
        QCOMPARE(stack.stateAt(stack.currentPoint()), withPart);
    }
}

void TestHistoryStack::capDropsOldestAndKeepsFullBase()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    stack.setLimits(5, HistoryStack::DefaultMaxBytes);
    QList<QByteArray> states{makeState(2000, 13)};
    for (int i = 1; i < 9; ++i)
        states << edited(states.last(), i * 7, char(i));
    for (const QByteArray &s : states) {
        m_clock.ms += 1000;
        QVERIFY(stack.push(s));
    }
    QCOMPARE(stack.count(), 5);
    QCOMPARE(stack.currentPoint(), 4);
    // Counted from the first state ever pushed, the ninth state is number 8.
    QCOMPARE(stack.position(), 8);
    QCOMPARE(stack.itemAt(0).kind, quint8(HistoryStack::FullState));
    for (int i = 1; i < 5; ++i)
        QCOMPARE(stack.itemAt(i).kind, quint8(HistoryStack::DeltaState));
    qint64 total = 0;
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(stack.stateAt(i), states.at(4 + i));
        total += stack.itemAt(i).data.size();
    }
    QCOMPARE(stack.totalBytes(), total);
    // Undo stops at the oldest kept state.
    for (int i = 0; i < 6; ++i)
        stack.undo();
    QCOMPARE(stack.undo(), states.at(4));
    QCOMPARE(stack.position(), 4);
    stack.clear();
    QCOMPARE(stack.position(), 0);
}

void TestHistoryStack::capByBytes()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    // Incompressible states of about 10 kB each; room for about three.
    stack.setLimits(1000, 35000);
    QList<QByteArray> states;
    for (int i = 0; i < 6; ++i) {
        states << makeState(10000 + i, quint32(20 + i));
        m_clock.ms += 1000;
        QVERIFY(stack.push(states.last()));
        QVERIFY(stack.totalBytes() <= 35000);
    }
    QCOMPARE(stack.count(), 3);
    QCOMPARE(stack.stateAt(0), states.at(3));
    QCOMPARE(stack.stateAt(2), states.at(5));
}

void TestHistoryStack::instanceGoesWithTheStack()
{
    {
        HistoryStack first;
        QCOMPARE(HistoryStack::instance(), &first);
        {
            HistoryStack second;
            QCOMPARE(HistoryStack::instance(), &second);
        }
        QCOMPARE(HistoryStack::instance(), &first);
    }
    QCOMPARE(HistoryStack::instance(), nullptr);
    HistoryStack::demandState(); // no stack: nothing happens
}

// A value from outside while a gesture is open, handed in as the states
// before and after its work: when the gesture's state is stored, the bytes
// the value changed are told apart from the gesture's. Bytes 10..12 are the
// gesture's (a corner), byte 200 the value's (an opacity); a gesture that
// adds an operation makes the state 8 bytes longer, before the value (a
// warp line's first click) or after it (a mask figure added at its end).
void TestHistoryStack::anotherHandsChangeIsAStepOfItsOwn_data()
{
    QTest::addColumn<int>("grownBefore"); // bytes the gesture adds before the value comes
    QTest::addColumn<int>("grownAfter");  // bytes it adds after it
    QTest::addColumn<bool>("sameBytes");  // the gesture also moves the value's byte afterwards
    // What each undo takes away, newest first: the value alone, the
    // gesture alone, or all that is left.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("drag") << 0 << 0 << false << QStringList{"value", "rest"};
    QTest::newRow("warp line") << 8 << 0 << false << QStringList{"value", "rest"};
    QTest::newRow("mask figure") << 0 << 8 << false << QStringList{"gesture", "rest"};
    QTest::newRow("both on one byte") << 0 << 0 << true << QStringList{"rest"};
    QTest::newRow("layout changed on both sides") << 8 << 8 << false << QStringList{"rest"};
}

void TestHistoryStack::anotherHandsChangeIsAStepOfItsOwn()
{
    QFETCH(int, grownBefore);
    QFETCH(int, grownAfter);
    QFETCH(bool, sameBytes);
    QFETCH(QStringList, steps);
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    const QByteArray base = makeState(400, 31);
    QVERIFY(stack.push(base));
    m_clock.ms += 1000;
    stack.beginGesture();
    // The gesture so far, then the value's work.
    QByteArray before = edited(base, 10, 'g') + QByteArray(grownBefore, 'w');
    QByteArray after = edited(before, 200, 'v');
    stack.interject(QStringLiteral("/fader"), before, after);
    QCOMPARE(stack.interjectionCount(), 1);
    // The gesture goes on, and ends.
    QByteArray end = edited(edited(after, 11, 'h'), 12, 'i') + QByteArray(grownAfter, 'm');
    if (sameBytes)
        end = edited(end, 200, 'x');
    QVERIFY(!stack.push(end)); // refused while the gesture is open
    stack.endGesture();
    m_clock.ms += 10;
    QVERIFY(stack.push(end));
    QCOMPARE(stack.interjectionCount(), 0);
    QCOMPARE(stack.count(), 1 + steps.size());
    QCOMPARE(stack.stateAt(stack.count() - 1), end);

    // Each undo takes away what its row names, and nothing else.
    QByteArray shown = end;
    for (const QString &step : steps) {
        const QByteArray back = stack.undo();
        QByteArray expected = base;
        if (step == QLatin1String("value")) {
            expected = shown;
            expected[200] = base[200];
        } else if (step == QLatin1String("gesture")) {
            expected[200] = 'v';
        }
        QCOMPARE(back, expected);
        shown = back;
    }
    QCOMPARE(shown, base);
}

// An arrow key held, its step stored by the timer while it is down, a fader
// moved from outside in the middle, and more nudges after it: the key's
// nudges are one step, the fader's run another, undone first.
void TestHistoryStack::anotherHandsChangeInAHeldStepStaysApart()
{
    HistoryStack stack;
    stack.setClock(m_clock.fn());
    const QByteArray base = makeState(300, 32);
    QVERIFY(stack.push(base));
    m_clock.ms += 1000;
    stack.beginStep();
    QByteArray s = edited(base, 20, '1');
    QVERIFY(!stack.push(s));
    m_clock.ms += 1000;
    stack.timerTick(); // the key's step so far is stored
    QCOMPARE(stack.count(), 2);
    // Three messages of one fader, the key still repeating between them.
    for (int i = 0; i < 3; ++i) {
        const QByteArray faded = edited(s, 100, char('a' + i));
        stack.interject(QStringLiteral("/fader"), s, faded);
        s = edited(faded, 21 + i, char('2' + i));
        QVERIFY(!stack.push(s));
        m_clock.ms += 500;
        stack.timerTick();
    }
    QCOMPARE(stack.interjectionCount(), 1);
    QCOMPARE(stack.count(), 3);
    s = edited(s, 30, '9');
    QVERIFY(!stack.push(s));
    stack.endStep();
    QCOMPARE(stack.interjectionCount(), 0);
    QCOMPARE(stack.count(), 3);
    QCOMPARE(stack.stateAt(2), s);
    QByteArray keyOnly = s;
    keyOnly[100] = base[100];
    QCOMPARE(stack.undo(), keyOnly);
    QCOMPARE(stack.undo(), base);
    QCOMPARE(stack.redo(), keyOnly);
}

KORBO_TEST_GUILESS_MAIN(TestHistoryStack)
#include "tst_historystack.moc"
