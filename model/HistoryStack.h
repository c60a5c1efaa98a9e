#pragma once

#include <QByteArray>
#include <QObject>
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
    // refused (suspended, unless the history is empty), folded into the
    // pending slot, or equal to the current state (the redo branch then
    // stays as it was).
    bool push(const QByteArray &state);
    // Stores the pending state now instead of at the timer's next tick; true
    // when it became a new item (false: none pending, suspended, or equal to
    // the current state). Signals pendingStateStored as the timer does.
    bool storePending();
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

    bool isSuspended() const { return m_suspended; }
    void setSuspended(bool suspended) { m_suspended = suspended; }

    // Milliseconds since the epoch; tests install a clock they control.
    void setClock(std::function<qint64()> nowMs);
    // Bytes at [offset, offset + length) of a state are left out when a push
    // is tested for being unchanged (the owner's counters that a restore never
    // reads back); they are still stored.
    void setIgnoredRange(int offset, int length);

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
    QByteArray currentState() const;
    // Stores a state as a new item, unless it equals the current one.
    bool store(const QByteArray &state);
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
    int m_ignoredOffset = 0;
    int m_ignoredLength = 0;
    int m_maxItems = DefaultMaxItems;
    qint64 m_maxBytes = DefaultMaxBytes;
    // The last rebuilt state, so that a push does not walk the deltas back
    // to the nearest full item every time.
    mutable int m_cachedIndex = -1;
    mutable QByteArray m_cachedState;
};
