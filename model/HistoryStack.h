#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class QTimer;

// The undo and redo history of one project: a list of whole-project byte
// states (whatever the owner's history-mode store writes; the stack never
// looks inside). Each state is kept compressed; a state of the same size as
// the one before it is kept as the compressed byte-wise XOR with it, which is
// mostly zeros and costs little.
//
// Pushes closer together than FoldIntervalMs are folded: the newest waits in
// a pending slot, and the 300 ms timer stores it once the edits pause.
// Editors never push: they call demandState(), which asks the owner (through
// addStateDemand) to capture and push its state.
//
// Where one step ends is decided by the user's input, not by the clock: a
// boundary (the start of the next gesture or command) stores the pending
// state and keeps the next push from folding into it, and a gesture (a press
// to its release) refuses every push in between. A held step (a key held
// down, a stream of changes to one control) takes every push until it ends
// as one step: the timer may store it meanwhile, and a later push of the
// same step then replaces that item instead of adding one. The fold and the
// timer only merge the states of one gesture; a slow machine that delays a
// notice can neither split a gesture nor merge two.
//
// Another hand's change (a value from OSC or MIDI) that arrives while a
// gesture or a held key's step is open is a step of its own: the project's
// state just before and just after its work are handed in (interject), and
// when the gesture's state is stored, the bytes that change made are taken
// out of it for the gesture's step, which the change's own step follows.
// Where the two changed the same bytes, or the gesture changed the state's
// layout on both sides of the change, they cannot be told apart and stay
// one step.
//
// The history is capped by item count and stored bytes; the oldest states go
// first and the oldest kept state is always a full one.
//
// GUI thread only.
class HistoryStack : public QObject
{
    Q_OBJECT
public:
    enum ItemKind : quint8 { FullState = 0, DeltaState = 1 };

    struct Item
    {
        quint8 kind = FullState;
        QByteArray data; // qCompress'ed (level 1) state, or XOR with the state before
    };

    static constexpr qint64 FoldIntervalMs = 410;
    static constexpr int FlushIntervalMs = 300;
    static constexpr int DefaultMaxItems = 1000;
    static constexpr qint64 DefaultMaxBytes = 256LL * 1024 * 1024;

    explicit HistoryStack(QObject *parent = nullptr);
    ~HistoryStack() override;

    // The newest stack still alive (an older one again once a newer one is
    // gone), or null.
    static HistoryStack *instance();
    // Asks the process-wide stack's owner for a state; nothing while it is
    // suspended or when there is no stack.
    static void demandState();

    // Offers a state. True when an item was stored now; false when it was
    // refused (suspended, in a gesture or restoring, unless the history is
    // empty), folded into the pending slot, or equal to the current state
    // (the redo branch then stays as it was).
    bool push(const QByteArray &state);
    // Stores the pending state now instead of at the timer's next tick; true
    // when it became a new item (false: none pending, equal to the current
    // state, or refused now, in which case it stays pending). Signals
    // pendingStateStored as the timer does.
    bool storePending();

    // A new gesture or command begins: what was pending is stored as the
    // step of the one before, and the next push is a step of its own.
    void markBoundary();
    // A press: a boundary, then every push is refused until endGesture.
    void beginGesture();
    // The release: pushes are taken again, the next one as a step of its own.
    void endGesture();
    bool inGesture() const { return m_inGesture; }
    // Counts the gestures begun: what was queued for one gesture's end can
    // tell whether that gesture is still the one open.
    quint64 gestureNumber() const { return m_gestureNumber; }
    // A held step begins (a boundary first): every push until endStep, or
    // the next boundary, undo or redo, becomes one item. `control` names the
    // control of a stream (empty for a held key).
    void beginStep(const QString &control = QString());
    // The held step ends: what it left pending is stored as its item.
    void endStep();
    bool stepOpen() const { return m_stepOpen; }
    // The held step that ended last (of this control) goes on, as if it had
    // not ended: the input that ended it turned out to be part of it (a
    // key's repeat taken for its release, whose press came only after the
    // step's end). Only while nothing came after it: no state stored, no
    // boundary, gesture, undo, redo or clear since. True when it is open
    // again; its next state then replaces the item it stored.
    bool reopenStep(const QString &control = QString());
    // The held step's own input has done its work for now (a stream's
    // message has run and its state was pushed): until its next message
    // (resumeStep), a push that differs from the step's newest state came
    // from elsewhere (a drop, a network update, a key) and is a step of its
    // own, the held step ending before it. An unchanged push stays in it.
    void restStep();
    void resumeStep() { m_stepResting = false; }
    bool stepResting() const { return m_stepOpen && m_stepResting; }
    QString stepControl() const { return m_stepOpen ? m_stepControl : QString(); }
    // Another hand's change made while a gesture or a held key's step is
    // open: the states just before and just after its work. The next
    // stored state that holds it is stored as the gesture's step without
    // it, then one step for each such change, in the order they came (the
    // messages of one control in a row are one change). The changes are
    // forgotten once so stored (a held step's once it ends), and at an
    // undo, a redo or a clear.
    void interject(const QString &control, const QByteArray &before, const QByteArray &after);
    int interjectionCount() const { return m_interjections.size(); }
    // a and b equal outside the ignored ranges and tails.
    bool sameState(const QByteArray &a, const QByteArray &b) const;
    // A project state is being read: pushes are refused meanwhile.
    void setRestoring(bool restoring) { m_restoring = restoring; }
    // The state the owner shows right after an undo or redo, as its own
    // store writes it: pushed again (the notices the restore sends), it
    // counts as unchanged even where the stored state's bytes differ.
    void setRestoredState(const QByteArray &state) { m_restoredState = state; }
    // A change that is no edit (a part a tool adds with its default values
    // to show it) turned `before` into `after`. When `before` is the state
    // the history stands at (the current point, the state a restore left or
    // the edit waiting in the fold), `after` takes its place there: pushed
    // later, it stores no step and cuts no redo branch. True when so taken.
    bool adoptChange(const QByteArray &before, const QByteArray &after);
    // Counts the steps taken through the history (undo and redo): what
    // remembered it before a work can tell whether that work was such a
    // step, which is no edit.
    quint64 travelNumber() const { return m_travelNumber; }
    // Steps back (not below the first state) and returns that state; empty
    // when the history is empty. Drops a pending state.
    QByteArray undo();
    // Steps forward and returns that state; empty at the last state.
    QByteArray redo();
    // The uncompressed state at an index; empty for a bad index or damaged item.
    QByteArray stateAt(int index) const;
    // Empties the history and the pending slot.
    void clear();

    int currentPoint() const { return m_currentPoint; }
    // The current point counted from the first state ever stored, states
    // dropped by the cap included: it keeps moving once the cap is reached,
    // so that "steps since" stays measurable (ghost sources expire by it).
    int position() const { return m_droppedCount + m_currentPoint; }
    int count() const { return m_items.size(); }
    const Item &itemAt(int index) const { return m_items.at(index); }
    qint64 totalBytes() const { return m_totalBytes; }
    bool hasPending() const { return m_hasPending; }

    // True while pushes are refused: suspended, in a gesture or restoring.
    bool isSuspended() const { return m_suspended || m_inGesture || m_restoring; }
    void setSuspended(bool suspended) { m_suspended = suspended; }

    // Milliseconds since the epoch; tests install a clock they control.
    void setClock(std::function<qint64()> nowMs);
    // Bytes at [offset, offset + length) of a state are left out when a push
    // is tested for being unchanged (the owner's counters and switches that a
    // restore never reads back); they are still stored. Adds to the ranges
    // given before.
    void setIgnoredRange(int offset, int length);
    // The same for a tail of the state whose length the owner reads from the
    // state itself (what only a restore needs, not what the user edits): two
    // states are the same when all before their tails is.
    void setIgnoredTail(std::function<int(const QByteArray &state)> tailLength);

    // Caps the history; at least two items are always allowed.
    void setLimits(int maxItems, qint64 maxBytes);
    int maxItems() const { return m_maxItems; }
    qint64 maxBytes() const { return m_maxBytes; }

signals:
    void addStateDemand();
    // The timer stored a folded state: the owner treats it as it treats a
    // push that returned true (the project is changed, its autosave copy is due).
    void pendingStateStored();

public slots:
    // Stores the pending state once FoldIntervalMs have passed since the last push.
    void timerTick();

private:
    qint64 now() const;
    bool refused() const { return isSuspended(); }
    QByteArray currentState() const;
    // Stores a state as a new item, unless it equals the current one; with
    // interjections that the state holds, as the steps they make.
    bool store(const QByteArray &state);
    bool storeOne(const QByteArray &state);
    // The states that stand for `state` with the interjections taken apart
    // (the last one is `state` itself); empty when it does not hold them as
    // far as can be told. *joined: it holds them, but they cannot be taken apart.
    QVector<QByteArray> separated(const QByteArray &state, bool *joined) const;
    // The length of the state before its ignored tail.
    int bodyLength(const QByteArray &state) const;
    // Zero in the ignored ranges.
    void clearIgnored(QByteArray &bytes) const;
    // Stores the pending state: as a new item, or in place of the item the
    // open held step stored before. True when the history changed.
    bool commitPending();
    void closeStep();
    void dropOldest();
    void enforceLimits();

    QVector<Item> m_items;
    int m_currentPoint = 0;
    int m_droppedCount = 0; // states dropped off the start since the last clear
    qint64 m_totalBytes = 0;
    bool m_suspended = false;
    qint64 m_lastPushMs = 0;
    QByteArray m_pending;
    bool m_hasPending = false;
    QTimer *m_timer = nullptr;
    std::function<qint64()> m_nowMs;
    QVector<QPair<int, int>> m_ignoredRanges; // offset, length
    std::function<int(const QByteArray &)> m_tailLength;
    bool m_inGesture = false;
    quint64 m_gestureNumber = 0;
    quint64 m_travelNumber = 0;
    bool m_restoring = false;
    bool m_stepOpen = false;
    QString m_stepControl;
    int m_stepItem = -1; // the first item the open held step stored, or -1
    // The held step that ended last, while nothing came after it: its
    // control and first item (-1: it stored none).
    bool m_endedStepKept = false;
    QString m_endedStepControl;
    int m_endedStepItem = -1;
    int m_storedCount = 0; // items the last store() added
    bool m_stepResting = false;
    // Set by a boundary: the next push is stored, not folded into the one before.
    bool m_foldBroken = false;
    QByteArray m_restoredState;
    struct Interjection
    {
        QString control;
        QByteArray before; // body only
        QByteArray after;  // body only
        QByteArray delta;  // before ^ after, zero in the ignored ranges
    };
    QVector<Interjection> m_interjections;
    int m_maxItems = DefaultMaxItems;
    qint64 m_maxBytes = DefaultMaxBytes;
    // The last rebuilt state, so that a push does not walk the deltas back
    // to the nearest full item every time.
    mutable int m_cachedIndex = -1;
    mutable QByteArray m_cachedState;
};
