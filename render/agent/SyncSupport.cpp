#include "render/agent/SyncSupport.h"

#include "app/LogCategory.h"
#include "platform/CrossProcessWake.h"
#include "platform/ProcessAlive.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>

SyncSupport::SyncSupport(const QString &name, DataStreamSupport *owner)
    : m_name(name)
    , m_owner(owner)
    , m_switch(QStringLiteral("SWITCH_") + name)
    , m_state(QStringLiteral("STATE_") + name)
{
    qCDebug(lcMsg).nospace() << "Sync support create for:[" << name << "]";
    if (!m_switch.attach(QSharedMemory::ReadWrite)) {
        qCDebug(lcMsg) << "_syncObjectSwitch->attach not succsess:" << m_switch.errorString();
        if (!m_switch.create(SwitchSize, QSharedMemory::ReadWrite))
            qCWarning(lcMsg) << "_syncObjectSwitch->create failed:" << m_switch.errorString();
        else
            std::memset(m_switch.data(), 0, SwitchSize);
    }
    if (!m_state.attach(QSharedMemory::ReadWrite)) {
        qCDebug(lcMsg) << "_syncObjectState->attach not succsess:" << m_state.errorString();
        if (!m_state.create(StateSize, QSharedMemory::ReadWrite))
            qCWarning(lcMsg) << "_syncObjectState->create is failed:" << m_state.errorString();
        else
            std::memset(m_state.data(), 0, StateSize);
    }
}

SyncSupport::~SyncSupport()
{
    if (m_state.isAttached())
        m_state.detach();
    if (m_switch.isAttached())
        m_switch.detach();
}

qint32 *SyncSupport::state()
{
    // A segment made by another process may be smaller than ours; never trust it.
    if (!m_state.isAttached() || m_state.size() < StateSize)
        return nullptr;
    return static_cast<qint32 *>(m_state.data());
}

bool SyncSupport::lockBoth()
{
    if (!m_switch.isAttached() || !m_switch.lock())
        return false;
    if (!state() || !m_state.lock()) {
        m_switch.unlock();
        return false;
    }
    return true;
}

void SyncSupport::unlockBoth()
{
    m_state.unlock();
    m_switch.unlock();
}

bool SyncSupport::start(Side side)
{
    m_side = side;
    if (!lockBoth())
        return false;
    qint32 *s = state();
    // The presence fields hold the side's process id (any non-zero value means
    // present), so that a side that died without leaving can be told apart.
    const qint32 self = PlatformProcess::currentProcessId();
    if (side == Writer) {
        __atomic_store_n(&s[1], self, __ATOMIC_SEQ_CST);
        __atomic_store_n(&s[0], 1, __ATOMIC_SEQ_CST);
    } else {
        __atomic_store_n(&s[2], self, __ATOMIC_SEQ_CST);
    }
    unlockBoth();
    wakeWaiters();
    return true;
}

bool SyncSupport::passTurn(const std::atomic<bool> *stop, WaitFor what)
{
    if (m_side == Unset || !lockBoth())
        return false;
    qint32 *s = state();
    const bool ok = s[1] != 0 && s[2] != 0;
    // Only a present peer gets the turn: a reader that arrives while the
    // writer keeps rewriting a chunk for nobody then waits for the writer's
    // next hand-over instead of reading that chunk twice.
    // With no reader, the writer keeps the turn: a reader that arrives later
    // then waits for the writer's next hand-over of the chunk. Left with the
    // reader, the turn would let it read the chunk at once while the writer,
    // not knowing, hands the same chunk over again.
    if (ok)
        __atomic_store_n(&s[0], 1 - m_side, __ATOMIC_SEQ_CST);
    else if (m_side == Writer)
        __atomic_store_n(&s[0], qint32(Writer), __ATOMIC_SEQ_CST);
    unlockBoth();
    if (!ok)
        return false;
    wakeWaiters();
    return waitUntilTurn(stop, what);
}

bool SyncSupport::waitTurn(const std::atomic<bool> *stop, WaitFor what)
{
    if (m_side == Unset || !lockBoth())
        return false;
    const qint32 *s = state();
    const bool ok = s[1] != 0 && s[2] != 0;
    unlockBoth();
    if (!ok)
        return false;
    return waitUntilTurn(stop, what);
}

bool SyncSupport::waitUntilTurn(const std::atomic<bool> *stop, WaitFor what)
{
    qint32 *s = state();
    const int other = m_side == Writer ? 2 : 1;
    QElapsedTimer waited;
    waited.start();
    qint64 lastPeerCheckMs = 0;
    // Watching the word only pays when the turn usually comes back within
    // the watch and a processor is free for it. When recent waits of this
    // kind were longer (the gap between frames, a slow peer) or the machine
    // is busy, the side sleeps at once and leaves the processor to others.
    qint64 &average = m_averageWaitUs[what == WaitFor::Chunk ? 0 : 1];
    bool spun = average > MaxSpinUs || !CrossProcessWake::spinningPays();
    auto learn = [&] {
        const qint64 us = std::min<qint64>(waited.nsecsElapsed() / 1000, 2 * MaxSpinUs);
        average += (us - average) / 4;
    };
    for (;;) {
        // Read without the locks: every field is an aligned int32 written
        // whole, and only changes of the state need the locks' order.
        const qint32 turn = __atomic_load_n(&s[0], __ATOMIC_SEQ_CST);
        const bool absent = __atomic_load_n(&s[1], __ATOMIC_SEQ_CST) == 0
                            || __atomic_load_n(&s[2], __ATOMIC_SEQ_CST) == 0;
        const qint32 peer = __atomic_load_n(&s[other], __ATOMIC_SEQ_CST);
        if (turn == m_side) {
            learn();
            return true;
        }
        // A side left. A reader that left has read what it was going to, so
        // the writer goes on. A writer that left has written nothing new: the
        // reader must not read the window again (it still holds the chunk the
        // reader read last) and waits for the next writer instead.
        if (absent)
            return m_side == Writer;
        if (stop && stop->load())
            return true;
        // A peer that died without leaving would keep this side waiting for
        // ever. Its flag is cleared, and the turn counts as not returned, so a
        // writer keeps its chunk for the next reader.
        if (waited.elapsed() - lastPeerCheckMs >= PeerCheckIntervalMs) {
            if (!PlatformProcess::isProcessAlive(peer)) {
                clearDeadPeer(other, peer);
                return false;
            }
            lastPeerCheckMs = waited.elapsed();
        }
        if (!spun) {
            spun = true;
            const int spinUs = int(std::min<qint64>(MaxSpinUs, 2 * average + 10));
            if (CrossProcessWake::spinWhileEquals(&s[0], turn, spinUs))
                continue;
        }
        // Sleeps only while the turn still holds what was read above: a hand
        // back made since then returns at once, so no wake-up is lost.
        CrossProcessWake::waitWhileEquals(&s[0], turn, WaitSliceMs);
    }
}

void SyncSupport::clearDeadPeer(int field, qint32 processId)
{
    if (!lockBoth())
        return;
    bool wakeAfterUnlock = false;
    qint32 *s = state();
    // Only when no new peer has taken the place meanwhile.
    if (s[field] == processId) {
        __atomic_store_n(&s[field], 0, __ATOMIC_SEQ_CST);
        // The writer takes back the turn it had handed to a reader that died:
        // its chunk goes again to the next reader, once.
        if (field == 2)
            __atomic_store_n(&s[0], qint32(Writer), __ATOMIC_SEQ_CST);
        wakeAfterUnlock = true;
        qCDebug(lcMsg).nospace() << "Agent channel " << m_name << ": the "
                                 << (field == 1 ? "writer" : "reader") << " process " << processId
                                 << " has ended without leaving";
    }
    unlockBoth();
    if (wakeAfterUnlock)
        wakeWaiters();
}

void SyncSupport::leave()
{
    if (m_side == Unset || !lockBoth())
        return;
    qint32 *s = state();
    if (m_side == Writer)
        __atomic_store_n(&s[1], 0, __ATOMIC_SEQ_CST);
    else
        __atomic_store_n(&s[2], 0, __ATOMIC_SEQ_CST);
    unlockBoth();
    wakeWaiters();
}

void SyncSupport::wakeWaiters()
{
    if (qint32 *s = state())
        CrossProcessWake::wakeAll(&s[0]);
}

bool SyncSupport::readState(int *turn, int *writerPresent, int *readerPresent)
{
    if (!lockBoth())
        return false;
    const qint32 *s = state();
    *turn = s[0];
    *writerPresent = s[1];
    *readerPresent = s[2];
    unlockBoth();
    return true;
}
