#pragma once

#include <cstddef>
#include <cstdint>

// The GL buffers of a slice's tessellated vector masks, one per side, each
// drawn as quads of three floats a vertex (x, y, edge value). Kept right after
// the slice's AreaRenderBlock and copied raw into the agent scene.
#pragma pack(push, 1)
struct MaskBufferInfo
{
    float smooth = 1.0f;
    std::uint32_t outputBuffer = 0;
    std::int32_t outputBytes = 0;
    std::uint32_t inputBuffer = 0;
    std::int32_t inputBytes = 0;
};
#pragma pack(pop)

static_assert(sizeof(MaskBufferInfo) == 20, "MaskBufferInfo is a fixed 20-byte record");
static_assert(offsetof(MaskBufferInfo, smooth) == 0);
static_assert(offsetof(MaskBufferInfo, outputBuffer) == 4);
static_assert(offsetof(MaskBufferInfo, outputBytes) == 8);
static_assert(offsetof(MaskBufferInfo, inputBuffer) == 12);
static_assert(offsetof(MaskBufferInfo, inputBytes) == 16);
