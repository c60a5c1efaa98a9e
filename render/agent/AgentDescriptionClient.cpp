/*
 * Copies the plug-ins' slots out of shared memory and works out sizes and names from the copies.
 * Both table readers go through attachAndLock, which keeps the segment attached between calls, and
 * hold the lock only while they scan. The static helpers work on a description already copied, so
 * they need neither lock nor segment.
 */
#include "render/agent/AgentDescriptionClient.h"

#include "render/agent/AgentKey.h"

#include <cstring>

AgentDescriptionClient::AgentDescriptionClient(const QString &agentKey, QObject *parent)
    : QObject(parent)
    , m_agentKey(agentKey)
{
}

AgentDescriptionClient::~AgentDescriptionClient()
{
    if (m_table && m_table->isAttached())
        m_table->detach();
}

QString AgentDescriptionClient::segmentName(const QString &agentKey)
{
    return QStringLiteral("SKB2_AGENTS_") + AgentKey::segmentSafe(agentKey);
}

// True means the lock is held and the caller must unlock; after false there is nothing to unlock.
bool AgentDescriptionClient::attachAndLock()
{
    if (!m_table)
        m_table = std::make_unique<QSharedMemory>(segmentName(m_agentKey));
    if (!m_table->isAttached() && !m_table->attach(QSharedMemory::ReadOnly))
        return false;
    // Both scans run over the full slot count without further bounds checks, so they rely on this.
    if (m_table->size() < AgentsTable::segmentSize)
        return false;
    return m_table->lock();
}

QHash<int, AgentDescription> AgentDescriptionClient::readAgents()
{
    QHash<int, AgentDescription> agents;
    if (!attachAndLock())
        return agents;
    const char *base = static_cast<const char *>(m_table->constData());
    for (int i = 0; i < AgentsTable::slotCount; ++i) {
        AgentSlot slot;
        std::memcpy(&slot, base + i * sizeof(AgentSlot), sizeof slot);
        // If two used slots carry the same agent id, the later slot replaces the earlier.
        if (slot.used != 0)
            agents.insert(slot.agentId, slot.description);
    }
    m_table->unlock();
    return agents;
}

bool AgentDescriptionClient::hasAgents()
{
    if (!attachAndLock())
        return false;
    const char *base = static_cast<const char *>(m_table->constData());
    bool any = false;
    for (int i = 0; i < AgentsTable::slotCount && !any; ++i) {
        std::int32_t used;
        std::memcpy(&used, base + i * sizeof(AgentSlot), sizeof used);
        any = used != 0;
    }
    m_table->unlock();
    return any;
}

QSize AgentDescriptionClient::viewportSize(const AgentDescription &d)
{
    // Widened before subtracting, since extreme corners would overflow 32 bits. Corners 0 and 1919
    // give 1920; 0 and -1 give 0, which is rejected below.
    const qint64 w = qint64(d.viewportRight) - d.viewportX + 1;
    const qint64 h = qint64(d.viewportBottom) - d.viewportY + 1;
    if (w <= 0 || h <= 0 || w > 65536 || h > 65536)
        return QSize(0, 0);
    return QSize(int(w), int(h));
}

QString AgentDescriptionClient::positionName(const AgentDescription &d)
{
    // Without a NUL the name is all 128 bytes.
    const void *end = std::memchr(d.positionName, 0, sizeof d.positionName);
    const int length = end ? int(static_cast<const char *>(end) - d.positionName)
                           : int(sizeof d.positionName);
    return QString::fromUtf8(d.positionName, length);
}

QSize AgentDescriptionClient::largestViewport(const QList<AgentDescription> &descriptionsInOrder)
{
    QSize best(0, 0);
    qint64 bestArea = 0;
    for (const AgentDescription &d : descriptionsInOrder) {
        const QSize s = viewportSize(d);
        // 65536 x 65536 passes viewportSize but its area exceeds an int.
        const qint64 area = qint64(s.width()) * s.height();
        if (area > bestArea) {
            bestArea = area;
            best = s;
        }
    }
    return best;
}
