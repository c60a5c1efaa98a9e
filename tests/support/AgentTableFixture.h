#pragma once

#include "render/agent/AgentDescription.h"
#include "render/agent/AgentDescriptionClient.h"

#include <QSharedMemory>
#include <QString>

#include <cstring>

// Stands in for the plug-in's side of an agent key: its agents table made
// with one slot in use, for one output of width x height named "Main".
// False when the segment cannot be made.
inline bool publishOneAgent(QSharedMemory &table, int agentId, int width, int height)
{
    if (!table.create(AgentsTable::segmentSize))
        return false;
    AgentSlot slot{};
    slot.used = 1;
    slot.agentId = agentId;
    std::strcpy(slot.description.positionName, "Main");
    slot.description.viewportRight = width - 1;
    slot.description.viewportBottom = height - 1;
    slot.description.HardwareWidth = slot.description.Width = width;
    slot.description.HardwareHeight = slot.description.Height = height;
    table.lock();
    std::memset(table.data(), 0, AgentsTable::segmentSize);
    std::memcpy(table.data(), &slot, sizeof slot);
    table.unlock();
    return true;
}
