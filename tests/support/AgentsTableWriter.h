#pragma once

#include "render/agent/AgentDescription.h"
#include "render/agent/AgentDescriptionClient.h"

#include <QSharedMemory>
#include <QString>
#include <QtTest>

#include <cstring>
#include <unistd.h>

// The agents table as a host plug-in instance writes it: a real shared
// memory segment under the key's name, slots written under its lock.
class AgentsTableWriter
{
public:
    explicit AgentsTableWriter(const QString &agentKey)
        : m_memory(AgentDescriptionClient::segmentName(agentKey))
    {
        QVERIFY(m_memory.create(AgentsTable::segmentSize));
        m_memory.lock();
        std::memset(m_memory.data(), 0, AgentsTable::segmentSize);
        m_memory.unlock();
    }

    // An agent id of 0 marks the slot unused.
    void set(int slot, int agentId, const AgentDescription &description)
    {
        AgentSlot s{};
        s.used = agentId ? 1 : 0;
        s.agentId = agentId;
        s.description = description;
        m_memory.lock();
        std::memcpy(static_cast<char *>(m_memory.data()) + slot * sizeof s, &s, sizeof s);
        m_memory.unlock();
    }

    void set(int slot, int agentId, const char *name, int x, int y, int right, int bottom)
    {
        AgentDescription d{};
        std::strncpy(d.positionName, name, 127);
        d.viewportX = x;
        d.viewportY = y;
        d.viewportRight = right;
        d.viewportBottom = bottom;
        set(slot, agentId, d);
    }

    // A description with a viewport of width x height at the origin.
    static AgentDescription sized(const char *name, int width, int height)
    {
        AgentDescription d{};
        std::strncpy(d.positionName, name, 127);
        d.viewportRight = width - 1;
        d.viewportBottom = height - 1;
        d.HardwareWidth = width;
        d.HardwareHeight = height;
        d.Width = width;
        d.Height = height;
        return d;
    }

    // A key no other test process uses at the same time.
    static QString uniqueKey(const char *prefix)
    {
        static int n = 0;
        return QStringLiteral("%1%2_%3").arg(QLatin1String(prefix)).arg(getpid()).arg(++n);
    }

private:
    QSharedMemory m_memory;
};
