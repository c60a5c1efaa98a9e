#pragma once

#include <cstddef>
#include <cstdint>

// How a renderer finds an item's mesh on the graphics card: the level's shared
// triangle-strip index buffer and the item's own vertex buffer of (n + 1)^2
// points, four floats each (output x, y and input s, t). Copied raw into the
// agent scene, so the layout is fixed (packed, little-endian).
#pragma pack(push, 1)
struct MeshBufferInfo
{
    std::int32_t qualityLevel = 1; // 0, 1, 2: 4, 16 or 64 cells per side
    std::int32_t indexCount = 0;
    std::int32_t vertexBytes = 0;
    std::uint32_t indexBuffer = 0;
    std::uint32_t vertexBuffer = 0;
};
#pragma pack(pop)

static_assert(sizeof(MeshBufferInfo) == 20, "MeshBufferInfo is a fixed 20-byte record");
static_assert(offsetof(MeshBufferInfo, qualityLevel) == 0);
static_assert(offsetof(MeshBufferInfo, indexCount) == 4);
static_assert(offsetof(MeshBufferInfo, vertexBytes) == 8);
static_assert(offsetof(MeshBufferInfo, indexBuffer) == 12);
static_assert(offsetof(MeshBufferInfo, vertexBuffer) == 16);
