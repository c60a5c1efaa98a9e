#pragma once

#include <cstddef>
#include <cstdint>

// First record of a project body: seven little-endian 32-bit fields stored
// raw behind a big-endian byte count of 28.
#pragma pack(push, 1)
struct ProjectFileHeader
{
    std::uint32_t headerSize = 28;
    std::int32_t nextElementId = 0;
    std::int32_t primitiveCount = 0;
    std::int32_t reserved = 0;
    std::uint32_t options = 0;
    std::int32_t targetWidth = 0;
    std::int32_t targetHeight = 0;
};
#pragma pack(pop)

static_assert(sizeof(ProjectFileHeader) == 28, "ProjectFileHeader is a fixed 28-byte record");
static_assert(offsetof(ProjectFileHeader, nextElementId) == 4);
static_assert(offsetof(ProjectFileHeader, primitiveCount) == 8);
static_assert(offsetof(ProjectFileHeader, reserved) == 12);
static_assert(offsetof(ProjectFileHeader, options) == 16);
static_assert(offsetof(ProjectFileHeader, targetWidth) == 20);
static_assert(offsetof(ProjectFileHeader, targetHeight) == 24);
