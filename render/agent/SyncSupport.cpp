#include "render/agent/SyncSupport.h"

#include "app/LogCategory.h"
#include "platform/ProcessAlive.h"

#include <QThread>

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
        s[1] = self;
        s[0] = 1;
    } else {
        s[2] = self;
    }
    unlockBoth();
    return true;
}

bool SyncSupport::passTurn(const std::atomic<bool> *stop)
{
    if (m_side == Unset || !lockBoth())
        return false;
    qint32 *s = state();
    const bool ok = s[1] != 0 && s[2] != 0;
    // Only a present peer gets the turn: a reader that arrives while the
    // writer keeps rewriting a chunk for nobody then waits for the writer's
    // next hand-over instead of reading that chunk twice.
    if (ok)
        s[0] = 1 - m_side;
    unlockBoth();
    if (!ok)
        return false;
    return pollUntilTurn(stop);
}

bool SyncSupport::waitTurn(const std::atomic<bool> *stop)
{
    if (m_side == Unset || !lockBoth())
        return false;
    const qint32 *s = state();
    const bool ok = s[1] != 0 && s[2] != 0;
    unlockBoth();
    if (!ok)
        return false;
    return pollUntilTurn(stop);
}

bool SyncSupport::pollUntilTurn(const std::atomic<bool> *stop)
{
    const qint32 *s = state();
    const int other = m_side == Writer ? 2 : 1;
    for (int poll = 1;; ++poll) {
        if (!m_state.lock())
            return false;
        const bool back = s[0] == m_side;
        const bool absent = s[1] == 0 || s[2] == 0;
        const qint32 peer = s[other];
        m_state.unlock();
        if (back)
            return true;
        // A side left. A reader that left has read what it was going to, so
        // the writer goes on. A writer that left has written nothing new: the
        // reader must not read the window again (it still holds the chunk the
        // reader read last) and waits for the next writer instead.
        if (absent)
            return m_side == Writer;
        // About every 100 ms: a peer that died without leaving would keep this
        // side waiting for ever. Its flag is cleared, and the turn counts as not
        // returned, so a writer keeps its chunk for the next reader.
        if (poll % PeerCheckPolls == 0 && !PlatformProcess::isProcessAlive(peer)) {
            clearDeadPeer(other, peer);
            return false;
        }
        QThread::msleep(2);
        if (stop && stop->load())
            return true;
    }
}

void SyncSupport::clearDeadPeer(int field, qint32 processId)
{
    if (!lockBoth())
        return;
    qint32 *s = state();
    // Only when no new peer has taken the place meanwhile.
    if (s[field] == processId) {
        s[field] = 0;
        qCDebug(lcMsg).nospace() << "Agent channel " << m_name << ": the "
                                 << (field == 1 ? "writer" : "reader") << " process " << processId
                                 << " has ended without leaving";
    }
    unlockBoth();
}

void SyncSupport::leave()
{
    if (m_side == Unset || !lockBoth())
        return;
    qint32 *s = state();
    if (m_side == Writer)
        s[1] = 0;
    else
        s[2] = 0;
    unlockBoth();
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
