/*
 * Publishes one agent's description in a shared memory table that several processes write. The
 * first write attaches the table and claims a slot, and later writes go straight to that slot
 * until release gives it up. Claiming first frees slots of dead processes, then settles on an id
 * no other used slot has, then takes the first free slot. A second segment with process ids
 * supports that recovery, but the table works without it.
 */
#include "plugin/AgentDescriptionServer.h"

#include "platform/ProcessAlive.h"
#include "render/agent/AgentDescriptionClient.h"

#include <QDebug>
#include <QRandomGenerator>

#include <cstring>

namespace {

// One qint32 for each slot: 32 slots take 128 bytes.
constexpr int holdersSize = AgentsTable::slotCount * int(sizeof(qint32));

char *slotAt(QSharedMemory *table, int index)
{
    return static_cast<char *>(table->data()) + index * int(sizeof(AgentSlot));
}

qint32 readInt(const char *p)
{
    // Copied out bytewise, so the address needs no particular alignment.
    qint32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

AgentDescriptionServer::AgentDescriptionServer(const QString &projectName, qint32 agentId, QObject *parent)
    : QObject(parent)
    , m_projectName(projectName)
    , m_agentId(agentId != 0 ? agentId : newAgentId())
{
}

AgentDescriptionServer::~AgentDescriptionServer()
{
    detachTable();
}

qint32 AgentDescriptionServer::newAgentId()
{
    qint32 id = 0;
    // The generator can yield 0, which is reserved, so it draws again until the id differs from 0.
    while (id == 0)
        id = qint32(QRandomGenerator::global()->generate());
    return id;
}

bool AgentDescriptionServer::attach()
{
    if (!m_table)
        m_table = std::make_unique<QSharedMemory>(AgentDescriptionClient::segmentName(m_projectName));
    if (!m_table->isAttached()) {
        // Attaching comes first so that a table already in use is kept; only a newly created one
        // is zeroed. A zero in a slot's first four bytes marks it free.
        if (!m_table->attach(QSharedMemory::ReadWrite)) {
            if (!m_table->create(AgentsTable::segmentSize, QSharedMemory::ReadWrite))
                return false;
            if (m_table->lock()) {
                std::memset(m_table->data(), 0, AgentsTable::segmentSize);
                m_table->unlock();
            }
        }
        // A segment of that name made by something else: never write past it.
        if (m_table->size() < AgentsTable::segmentSize) {
            qDebug() << "Agents table is too small:" << m_table->size();
            m_table->detach();
            return false;
        }
    }
    // Failing to get this segment does not fail attach: holders() then returns null, and slots are
    // claimed without recording or recovering holders.
    if (!m_holders)
        m_holders = std::make_unique<QSharedMemory>(m_table->key() + QStringLiteral("_PIDS"));
    if (!m_holders->isAttached() && !m_holders->attach(QSharedMemory::ReadWrite)
        && m_holders->create(holdersSize, QSharedMemory::ReadWrite)) {
        // Created zeroed by the system; any holder recorded before it existed is unknown.
    }
    // Indexing by slot would run past the end of a smaller segment, so it is treated as absent.
    if (m_holders->isAttached() && m_holders->size() < holdersSize)
        m_holders->detach();
    return true;
}

qint32 *AgentDescriptionServer::holders()
{
    if (!m_holders || !m_holders->isAttached())
        return nullptr;
    return static_cast<qint32 *>(m_holders->data());
}

bool AgentDescriptionServer::agentIdTaken(qint32 id) const
{
    const char *base = static_cast<const char *>(m_table->constData());
    for (int i = 0; i < AgentsTable::slotCount; ++i) {
        const char *slot = base + i * int(sizeof(AgentSlot));
        // A slot starts with the used flag, followed by the agent id at byte 4. The server's own
        // slot is skipped, as its id would match itself.
        if (i != m_slotIndex && readInt(slot) != 0 && readInt(slot + 4) == id)
            return true;
    }
    return false;
}

void AgentDescriptionServer::recoverStaleSlots()
{
    qint32 *pids = holders();
    if (!pids)
        return;
    for (int i = 0; i < AgentsTable::slotCount; ++i) {
        char *slot = slotAt(m_table.get(), i);
        const qint32 holder = pids[i];
        // A used slot with no recorded holder (0) is left alone, since nothing shows that its
        // process has ended.
        if (readInt(slot) == 0 || holder <= 0 || PlatformProcess::isProcessAlive(holder))
            continue;
        qDebug() << "Agent's slot" << i << "of a finished process" << holder << "is freed";
        std::memset(slot, 0, sizeof(AgentSlot));
        pids[i] = 0;
    }
}

// May replace m_agentId when another used slot has the same id, so agentId() is final only after a
// claim. Stale slots are freed first, so neither their ids nor their places stand in the way.
int AgentDescriptionServer::claimSlot()
{
    if (!m_table || !m_table->isAttached() || !m_table->data())
        return -1;
    recoverStaleSlots();
    // Ids must differ between the slots of one table: the program keys its
    // agents by them. Another process may have drawn the same number.
    while (agentIdTaken(m_agentId))
        m_agentId = newAgentId();
    for (int i = 0; i < AgentsTable::slotCount; ++i) {
        char *slot = slotAt(m_table.get(), i);
        if (readInt(slot) != 0)
            continue;
        const qint32 used = 1;
        std::memcpy(slot, &used, 4);
        std::memcpy(slot + 4, &m_agentId, 4);
        // Recorded under the same lock as the used flag, so another process's recovery never sees
        // the slot taken with an old holder's id beside it.
        if (qint32 *pids = holders())
            pids[i] = PlatformProcess::currentProcessId();
        m_slotIndex = i;
        return i;
    }
    qDebug() << "Not enough of agent's slots";
    return -1;
}

void AgentDescriptionServer::write(const AgentDescription &description)
{
    if ((!m_table || !m_table->isAttached()) && !attach())
        return;
    if (!m_table->lock())
        return;
    if (m_slotIndex == -1 && claimSlot() == -1) {
        m_table->unlock();
        return;
    }
    // The parameter is const, so the reserved bytes are cleared in a copy.
    AgentDescription copy = description;
    std::memset(copy.reserved, 0, sizeof copy.reserved);
    std::memcpy(slotAt(m_table.get(), m_slotIndex) + offsetof(AgentSlot, description), &copy, sizeof copy);
    m_table->unlock();
}

void AgentDescriptionServer::release()
{
    if (!m_table || !m_table->isAttached() || m_slotIndex == -1)
        return;
    if (!m_table->lock())
        return;
    std::memset(slotAt(m_table.get(), m_slotIndex), 0, sizeof(AgentSlot));
    if (qint32 *pids = holders())
        pids[m_slotIndex] = 0;
    // The agent id is kept, so a later write claims a slot under the same id unless it has been
    // taken meanwhile.
    m_slotIndex = -1;
    m_table->unlock();
}

void AgentDescriptionServer::detachTable()
{
    // Must come before detaching, because it clears the entries in both segments.
    release();
    if (m_holders && m_holders->isAttached())
        m_holders->detach();
    m_holders.reset();
    if (m_table && m_table->isAttached())
        m_table->detach();
    m_table.reset();
}
