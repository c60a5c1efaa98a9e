#include "model/HistoryStack.h"

#include "app/LogCategory.h"

#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QTimer>

#include <cstring>

namespace {

// Live stacks, oldest first; the newest one is the process-wide instance.
QList<HistoryStack *> &liveStacks()
{
    static QList<HistoryStack *> stacks;
    return stacks;
}

constexpr int CompressionLevel = 1;

// a ^= b over the common length, a word at a time where it can.
void xorInto(QByteArray &a, const QByteArray &b)
{
    const int n = qMin(a.size(), b.size());
    char *dst = a.data();
    const char *src = b.constData();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 x;
        quint64 y;
        std::memcpy(&x, dst + i, 8);
        std::memcpy(&y, src + i, 8);
        x ^= y;
        std::memcpy(dst + i, &x, 8);
    }
    for (; i < n; ++i)
        dst[i] = char(dst[i] ^ src[i]);
}

bool allZero(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const int n = bytes.size();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 x;
        std::memcpy(&x, p + i, 8);
        if (x)
            return false;
    }
    for (; i < n; ++i) {
        if (p[i])
            return false;
    }
    return true;
}

} // namespace

HistoryStack::HistoryStack(QObject *parent)
    : QObject(parent)
{
    liveStacks().append(this);
    m_timer = new QTimer(this);
    m_timer->setInterval(FlushIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &HistoryStack::timerTick);
    m_timer->start();
}

HistoryStack::~HistoryStack()
{
    // Editors reach the stack through the process-wide instance, which must
    // never point at a stack that is gone.
    liveStacks().removeOne(this);
}

HistoryStack *HistoryStack::instance()
{
    return liveStacks().isEmpty() ? nullptr : liveStacks().constLast();
}

void HistoryStack::demandState()
{
    HistoryStack *stack = instance();
    if (stack && !stack->isSuspended())
        emit stack->addStateDemand();
}

void HistoryStack::setClock(std::function<qint64()> nowMs)
{
    m_nowMs = std::move(nowMs);
}

void HistoryStack::setLimits(int maxItems, qint64 maxBytes)
{
    m_maxItems = qMax(2, maxItems);
    m_maxBytes = qMax<qint64>(1, maxBytes);
    enforceLimits();
}

void HistoryStack::setIgnoredRange(int offset, int length)
{
    if (length > 0)
        m_ignoredRanges.append(qMakePair(qMax(0, offset), length));
}

void HistoryStack::setIgnoredTail(std::function<int(const QByteArray &)> tailLength)
{
    m_tailLength = std::move(tailLength);
}

int HistoryStack::bodyLength(const QByteArray &state) const
{
    const int tail = m_tailLength ? m_tailLength(state) : 0;
    return tail > 0 && tail <= state.size() ? state.size() - tail : state.size();
}

void HistoryStack::clearIgnored(QByteArray &bytes) const
{
    for (const QPair<int, int> &range : m_ignoredRanges) {
        const int end = qMin(bytes.size(), range.first + range.second);
        for (int i = range.first; i < end; ++i)
            bytes[i] = 0;
    }
}

bool HistoryStack::sameState(const QByteArray &a, const QByteArray &b) const
{
    const int length = bodyLength(a);
    if (length != bodyLength(b))
        return false;
    QByteArray diff = a.left(length);
    xorInto(diff, b);
    clearIgnored(diff);
    return allZero(diff);
}

void HistoryStack::interject(const QString &control, const QByteArray &before, const QByteArray &after)
{
    // Without a stored state there is no step before to tell it from.
    if (m_items.isEmpty())
        return;
    Interjection change;
    change.control = control;
    change.before = before.left(bodyLength(before));
    change.after = after.left(bodyLength(after));
    if (change.before.size() == change.after.size()) {
        change.delta = change.after;
        xorInto(change.delta, change.before);
        clearIgnored(change.delta);
        if (allZero(change.delta))
            return;
    }
    // The messages of one control in a row are one change (a fader's run).
    if (!m_interjections.isEmpty() && !control.isEmpty()) {
        Interjection &last = m_interjections.last();
        if (last.control == control && !last.delta.isEmpty() && last.delta.size() == change.delta.size()) {
            xorInto(last.delta, change.delta);
            last.after = change.after;
            return;
        }
    }
    m_interjections.append(change);
}

namespace {

// The bytes that delta marks are in state as they are in reference.
bool sameWhere(const QByteArray &state, const QByteArray &reference, const QByteArray &delta)
{
    const char *d = delta.constData();
    const char *s = state.constData();
    const char *r = reference.constData();
    for (int i = 0; i < delta.size(); ++i) {
        if (d[i] && s[i] != r[i])
            return false;
    }
    return true;
}

} // namespace

QVector<QByteArray> HistoryStack::separated(const QByteArray &state, bool *joined) const
{
    *joined = false;
    for (const Interjection &change : m_interjections) {
        // It changed the layout of the state: its bytes cannot be told
        // apart. The gesture's state holds it when it holds the state the
        // change left behind, as far as the layout shows.
        if (change.delta.isEmpty()) {
            *joined = bodyLength(state) == change.after.size() || bodyLength(state) != change.before.size();
            return {};
        }
    }
    const int length = bodyLength(state);
    const QByteArray tail = state.mid(length);

    // Taken out of the stored state, the newest change first: the gesture
    // may have changed the layout before the changes came, not after them
    // (a warp line placed by two clicks).
    QVector<QByteArray> states{state};
    QByteArray body = state.left(length);
    bool apart = true;
    bool holds = true;
    for (int k = m_interjections.size() - 1; k >= 0; --k) {
        const Interjection &change = m_interjections.at(k);
        if (body.size() != change.after.size() || !sameWhere(body, change.after, change.delta)) {
            apart = false;
            // The newest one is not in the state, which shows what was
            // there before it: no gesture's end took it in (an older
            // edit's state stored late). Other bytes there: the gesture
            // changed them after it.
            if (k == m_interjections.size() - 1 && body.size() == change.before.size()
                && sameWhere(body, change.before, change.delta))
                holds = false;
            break;
        }
        xorInto(body, change.delta);
        states.prepend(body + tail);
    }
    if (apart)
        return states;
    if (!holds)
        return {};

    // Added to the state before the gesture, the oldest change first: the
    // gesture may have changed the layout after them (a mask figure added
    // at its end), not before.
    const QByteArray current = currentState();
    body = current.left(bodyLength(current));
    const QByteArray currentTail = current.mid(body.size());
    states.clear();
    for (const Interjection &change : m_interjections) {
        if (body.size() != change.before.size() || !sameWhere(body, change.before, change.delta)) {
            *joined = true;
            return {};
        }
        xorInto(body, change.delta);
        states.append(body + currentTail);
    }
    // Where the layout allows a look, the stored state must hold them all.
    if (length == body.size()) {
        QByteArray all(body.size(), 0);
        for (const Interjection &change : m_interjections)
            for (int i = 0; i < all.size(); ++i)
                all[i] = char(all[i] | change.delta[i]);
        if (!sameWhere(state, body, all)) {
            *joined = true;
            return {};
        }
    }
    states.append(state);
    return states;
}

void HistoryStack::markBoundary()
{
    storePending();
    closeStep();
    m_foldBroken = true;
    // Changes from outside stay until a state that holds them is stored: a
    // tool's gesture of several clicks (a warp line) has a press of its own
    // in the middle.
}

void HistoryStack::beginStep(const QString &control)
{
    markBoundary();
    m_stepOpen = true;
    m_stepControl = control;
    m_stepItem = -1;
}

void HistoryStack::endStep()
{
    if (!m_stepOpen)
        return;
    storePending();
    const QString control = m_stepControl;
    const int item = m_stepItem;
    closeStep();
    m_foldBroken = true;
    if (!m_inGesture)
        m_interjections.clear();
    m_endedStepKept = true;
    m_endedStepControl = control;
    m_endedStepItem = item;
}

bool HistoryStack::reopenStep(const QString &control)
{
    if (m_stepOpen || !m_endedStepKept || m_inGesture || m_hasPending || control != m_endedStepControl)
        return false;
    m_endedStepKept = false;
    m_stepOpen = true;
    m_stepResting = false;
    m_stepControl = m_endedStepControl;
    m_stepItem = m_endedStepItem;
    return true;
}

void HistoryStack::restStep()
{
    if (m_stepOpen)
        m_stepResting = true;
}

void HistoryStack::closeStep()
{
    m_endedStepKept = false;
    m_stepOpen = false;
    m_stepResting = false;
    m_stepControl.clear();
    m_stepItem = -1;
}

void HistoryStack::beginGesture()
{
    markBoundary();
    m_inGesture = true;
    ++m_gestureNumber;
}

void HistoryStack::endGesture()
{
    m_inGesture = false;
    m_foldBroken = true;
}

qint64 HistoryStack::now() const
{
    return m_nowMs ? m_nowMs() : QDateTime::currentMSecsSinceEpoch();
}

bool HistoryStack::push(const QByteArray &state)
{
    // While suspended no state is stored, except the first one after the
    // history was emptied: the capture that follows a load falls inside the
    // suspension, and without it as the base the first edit after the load
    // could not be undone.
    if (refused() && !m_items.isEmpty())
        return false;

    // What changes while a held step rests is not the step's input: the
    // step ends with what it had, and this state is a step of its own.
    if (m_stepOpen && m_stepResting && !m_items.isEmpty()) {
        if (sameState(m_hasPending ? m_pending : currentState(), state))
            return false;
        if (m_hasPending && commitPending())
            emit pendingStateStored();
        closeStep();
        m_foldBroken = true;
    }

    // The first state of an emptied history is the base the first edit goes
    // back to: it is stored at once, never folded into a later one (a new
    // project made right after an edit would otherwise lose it). Nor does a
    // push fold across a boundary: it belongs to another gesture.
    const qint64 nowMs = now();
    // A held step's states wait in the pending slot whatever the time
    // between them: the step ends where the input says, not the clock.
    if (m_stepOpen && !m_items.isEmpty()) {
        m_lastPushMs = nowMs;
        m_foldBroken = false;
        m_pending = state;
        m_hasPending = true;
        return false;
    }
    const bool fold = !m_items.isEmpty() && !m_foldBroken && quint64(nowMs - m_lastPushMs) < quint64(FoldIntervalMs);
    m_lastPushMs = nowMs;
    m_foldBroken = false;
    if (fold) {
        m_pending = state;
        m_hasPending = true;
        return false;
    }
    // A state still folded is an older edit that the timer has not stored
    // yet (a busy event loop delays its tick): it goes first, as the step
    // it is, or it would land on top of this newer one later.
    if (m_hasPending && commitPending())
        emit pendingStateStored();
    return store(state);
}

bool HistoryStack::storePending()
{
    // While pushes are refused the pending state waits: it is the edit
    // before the gesture or restore that refuses them, never part of it.
    if (!m_hasPending || (refused() && !m_items.isEmpty()))
        return false;
    // Stored as the timer would have stored it, with the same notice.
    if (!commitPending())
        return false;
    emit pendingStateStored();
    return true;
}

bool HistoryStack::commitPending()
{
    if (!m_hasPending)
        return false;
    const QByteArray state = m_pending;
    m_pending.clear();
    m_hasPending = false;
    // The open held step stored its items already (the timer stored it
    // while the key was still held, or between two messages of the
    // stream): its newer state replaces them, so the step stays one.
    bool replaced = false;
    if (m_stepOpen && m_stepItem > 0 && m_stepItem <= m_currentPoint && m_currentPoint == m_items.size() - 1) {
        const QByteArray before = stateAt(m_stepItem - 1);
        if (!before.isEmpty()) {
            while (m_items.size() > m_stepItem) {
                m_totalBytes -= m_items.constLast().data.size();
                m_items.removeLast();
            }
            m_currentPoint = m_stepItem - 1;
            m_cachedIndex = m_currentPoint;
            m_cachedState = before;
            m_stepItem = -1;
            replaced = true;
        }
    }
    const bool stored = store(state);
    if (stored && m_stepOpen)
        m_stepItem = m_currentPoint - m_storedCount + 1;
    // A step that came back to where it began leaves no item.
    return stored || replaced;
}

bool HistoryStack::store(const QByteArray &state)
{
    m_storedCount = 0;
    if (m_interjections.isEmpty() || m_items.isEmpty()) {
        const bool stored = storeOne(state);
        m_storedCount = stored ? 1 : 0;
        return stored;
    }
    bool joined = false;
    const QVector<QByteArray> states = separated(state, &joined);
    if (states.isEmpty()) {
        if (joined) {
            qDebug() << "Undo history: a change from outside joins the gesture's step";
            if (!m_stepOpen)
                m_interjections.clear();
        }
        const bool stored = storeOne(state);
        m_storedCount = stored ? 1 : 0;
        return stored;
    }
    for (const QByteArray &each : states) {
        if (storeOne(each))
            ++m_storedCount;
    }
    // A held step may store its state again (a later nudge of the key):
    // its changes from outside are taken apart again then.
    if (!m_stepOpen)
        m_interjections.clear();
    return m_storedCount > 0;
}

bool HistoryStack::storeOne(const QByteArray &state)
{
    // What a restore left, captured again: nothing was edited since.
    if (!m_items.isEmpty() && !m_restoredState.isEmpty() && sameState(m_restoredState, state))
        return false;
    Item item;
    if (m_items.isEmpty()) {
        item.kind = FullState;
        item.data = qCompress(state, CompressionLevel);
        qDebug() << "add undo item as the full";
    } else {
        QByteArray current = currentState();
        // An unchanged state stores nothing and keeps the redo branch:
        // nothing was edited that could replace it. (Its ignored tail may
        // have another length: the test comes before the size's.)
        if (sameState(current, state))
            return false;
        if (current.size() != state.size()) {
            item.kind = FullState;
            item.data = qCompress(state, CompressionLevel);
            qDebug() << "add undo item as the full";
        } else {
            xorInto(current, state);
            item.kind = DeltaState;
            item.data = qCompress(current, CompressionLevel);
        }
    }

    // Cut the redo branch.
    while (m_items.size() > m_currentPoint + 1) {
        m_totalBytes -= m_items.constLast().data.size();
        m_items.removeLast();
    }
    if (m_cachedIndex >= m_items.size())
        m_cachedIndex = -1;

    m_totalBytes += item.data.size();
    const int storedSize = item.data.size();
    m_items.append(item);
    m_endedStepKept = false;
    m_restoredState.clear();
    m_currentPoint = m_items.size() - 1;
    m_cachedIndex = m_currentPoint;
    m_cachedState = state;

    enforceLimits();

    qDebug().nospace() << "History points: " << m_currentPoint << ", last state size = " << storedSize
                       << ", total size " << m_totalBytes << "bytes";
    return true;
}

bool HistoryStack::adoptChange(const QByteArray &before, const QByteArray &after)
{
    // In a gesture or a held step the state is half made: the change goes
    // into that step when it is stored.
    if (m_items.isEmpty() || isSuspended() || m_stepOpen)
        return false;
    if (m_hasPending) {
        if (!sameState(m_pending, before))
            return false;
        m_pending = after;
        return true;
    }
    const bool atPoint = (!m_restoredState.isEmpty() && sameState(m_restoredState, before))
                         || sameState(currentState(), before);
    if (!atPoint)
        return false;
    m_restoredState = after;
    return true;
}

QByteArray HistoryStack::undo()
{
    if (m_items.isEmpty())
        return QByteArray();
    ++m_travelNumber;
    m_currentPoint = qMax(0, m_currentPoint - 1);
    m_pending.clear();
    m_hasPending = false;
    m_restoredState.clear();
    m_foldBroken = true;
    // What follows a step through the history is a step of its own.
    closeStep();
    m_interjections.clear();
    return stateAt(m_currentPoint);
}

QByteArray HistoryStack::redo()
{
    if (m_currentPoint + 1 >= m_items.size())
        return QByteArray();
    ++m_travelNumber;
    ++m_currentPoint;
    m_pending.clear();
    m_hasPending = false;
    m_restoredState.clear();
    m_foldBroken = true;
    closeStep();
    m_interjections.clear();
    return stateAt(m_currentPoint);
}

QByteArray HistoryStack::stateAt(int index) const
{
    if (index < 0 || index >= m_items.size())
        return QByteArray();
    if (index == m_cachedIndex)
        return m_cachedState;

    // XOR undoes itself: a state just before the cached one is the cached
    // state with the deltas in between applied again, which makes stepping
    // back (undo) one decompression a step.
    if (m_cachedIndex > index) {
        bool deltasOnly = true;
        for (int i = index + 1; i <= m_cachedIndex && deltasOnly; ++i)
            deltasOnly = m_items.at(i).kind == DeltaState;
        if (deltasOnly) {
            QByteArray state = m_cachedState;
            for (int i = m_cachedIndex; i > index; --i) {
                const QByteArray delta = qUncompress(m_items.at(i).data);
                if (delta.size() != state.size()) {
                    qCWarning(lcMsg) << "Undo history: damaged state at" << i;
                    return QByteArray();
                }
                xorInto(state, delta);
            }
            m_cachedIndex = index;
            m_cachedState = state;
            return state;
        }
    }

    // Walk back to the nearest full item (or the cached state), then apply
    // the deltas forwards.
    int base = index;
    while (base > 0 && m_items.at(base).kind != FullState && base != m_cachedIndex)
        --base;
    QByteArray state;
    if (base == m_cachedIndex)
        state = m_cachedState;
    else if (m_items.at(base).kind == FullState)
        state = qUncompress(m_items.at(base).data);
    else
        return QByteArray(); // the oldest item is never a delta; a damaged list
    for (int i = base + 1; i <= index; ++i) {
        const Item &item = m_items.at(i);
        if (item.kind == FullState) {
            state = qUncompress(item.data);
            continue;
        }
        const QByteArray delta = qUncompress(item.data);
        if (state.isEmpty() || delta.size() != state.size()) {
            qCWarning(lcMsg) << "Undo history: damaged state at" << i;
            return QByteArray();
        }
        xorInto(state, delta);
    }
    if (!state.isEmpty()) {
        m_cachedIndex = index;
        m_cachedState = state;
    }
    return state;
}

QByteArray HistoryStack::currentState() const
{
    return stateAt(m_currentPoint);
}

void HistoryStack::clear()
{
    m_pending.clear();
    m_hasPending = false;
    m_currentPoint = 0;
    m_droppedCount = 0;
    m_totalBytes = 0;
    m_items.clear();
    m_cachedIndex = -1;
    m_cachedState.clear();
    m_restoredState.clear();
    closeStep();
    m_interjections.clear();
}

void HistoryStack::timerTick()
{
    if (!m_hasPending || refused())
        return;
    if (quint64(now() - m_lastPushMs) <= quint64(FoldIntervalMs))
        return;
    if (m_stepOpen) {
        if (commitPending())
            emit pendingStateStored();
        return;
    }
    const QByteArray state = m_pending;
    m_pending.clear();
    m_hasPending = false;
    if (push(state))
        emit pendingStateStored();
}

void HistoryStack::dropOldest()
{
    // The new oldest item becomes the base of what follows, so it must be
    // stored full.
    if (m_items.size() > 1 && m_items.at(1).kind == DeltaState) {
        const QByteArray state = stateAt(1);
        Item full;
        full.kind = FullState;
        full.data = qCompress(state, CompressionLevel);
        m_totalBytes += full.data.size() - m_items.at(1).data.size();
        m_items[1] = full;
    }
    m_totalBytes -= m_items.constFirst().data.size();
    m_items.removeFirst();
    ++m_droppedCount;
    m_currentPoint = qMax(0, m_currentPoint - 1);
    if (m_stepItem >= 0)
        --m_stepItem;
    if (m_endedStepItem >= 0)
        --m_endedStepItem;
    if (m_cachedIndex >= 0)
        --m_cachedIndex; // the cached bytes stay valid for the shifted index
}

void HistoryStack::enforceLimits()
{
    // Never drop the state the project shows now.
    while (m_items.size() > 1 && m_currentPoint > 0
           && (m_items.size() > m_maxItems || m_totalBytes > m_maxBytes)) {
        dropOldest();
    }
}
