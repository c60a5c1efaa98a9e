#pragma once

#include <cstddef>
#include <cstdint>

// One host plug-in instance's entry in the agents table "SKB2_AGENTS_<key>":
// 32 slots of 176 bytes, written by the plug-in under the segment's lock and only
// read by the program. Little-endian; the viewport is inclusive and reads
// (0, 0, -1, -1) before the host's first frame.
#pragma pack(push, 1)
struct AgentDescription
{
    char positionName[128]; // NUL-terminated (not trusted: read with a bound)
    std::int32_t viewportX;
    std::int32_t viewportY;
    std::int32_t viewportRight;
    std::int32_t viewportBottom;
    std::int32_t HardwareWidth;
    std::int32_t HardwareHeight;
    std::int32_t Width;
    std::int32_t Height;
    std::uint8_t reserved[8];
};

struct AgentSlot
{
    std::int32_t used; // 0 or 1
    std::int32_t agentId;
    AgentDescription description;
};
#pragma pack(pop)

static_assert(sizeof(AgentDescription) == 168, "agent description is 168 bytes");
static_assert(offsetof(AgentDescription, viewportX) == 128, "layout");
static_assert(offsetof(AgentDescription, viewportBottom) == 140, "layout");
static_assert(offsetof(AgentDescription, HardwareWidth) == 144, "layout");
static_assert(offsetof(AgentDescription, Height) == 156, "layout");
static_assert(offsetof(AgentDescription, reserved) == 160, "layout");
static_assert(sizeof(AgentSlot) == 176, "agent slot is 176 bytes");
static_assert(offsetof(AgentSlot, description) == 8, "layout");

namespace AgentsTable {
inline constexpr int slotCount = 32;
inline constexpr int segmentSize = slotCount * int(sizeof(AgentSlot)); // 5632
} // namespace AgentsTable
