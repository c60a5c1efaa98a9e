#pragma once

#include "render/agent/AgentDescription.h"

#include <QObject>
#include <QSharedMemory>
#include <QString>

#include <memory>

// One plug-in instance's slot in the agents table "SKB2_AGENTS_<project>": 32
// slots of 176 bytes that every instance of the project, in any host process,
// writes under the segment's lock and that the program reads. The plug-in
// alone creates the table.
//
// Beside the table the plug-in keeps "SKB2_AGENTS_<project>_PIDS": one int32 a
// slot, the process id of its holder, written under the table's lock. A slot
// whose holder process has died (a crashed host never releases it) is freed
// by the next claim, so the table does not fill up with dead positions. The
// table's own bytes stay as the program reads them.
//
// Core thread only (every operation; the host thread only queues copies of
// descriptions to it).
class AgentDescriptionServer : public QObject
{
    Q_OBJECT
public:
    AgentDescriptionServer(const QString &projectName, qint32 agentId, QObject *parent = nullptr);
    ~AgentDescriptionServer() override;

    // A fresh agent id: random and never 0 (0 addresses every agent).
    static qint32 newAgentId();

    QString projectName() const { return m_projectName; }
    qint32 agentId() const { return m_agentId; }
    int slotIndex() const { return m_slotIndex; }

    // Attaches the table read-write, creating and zeroing it when it did not
    // exist. False when it can be neither attached nor created, or when an
    // existing segment of that name is too small to be the table.
    bool attach();
    // Stores the description in the held slot, claiming one first (nothing is
    // written when the table is full or cannot be locked). The reserved bytes
    // are written as zero.
    void write(const AgentDescription &description);
    // Zeroes the held slot and forgets it.
    void release();
    // release, then detach from the table.
    void detachTable();

private:
    // Lock held by the caller. The first free slot, or -1 when the table is full.
    int claimSlot();
    // Lock held by the caller: frees the used slots whose holder process is gone.
    void recoverStaleSlots();
    qint32 *holders();
    bool agentIdTaken(qint32 id) const;

    std::unique_ptr<QSharedMemory> m_table; // made on first use
    std::unique_ptr<QSharedMemory> m_holders;
    QString m_projectName;
    int m_slotIndex = -1;
    qint32 m_agentId;
};
