#pragma once

#include <cstddef>
#include <cstdint>

// What the image-mask program needs of one image mask: its texture, placement
// and levels. The agent scene copies it raw as the mask's header.
#pragma pack(push, 1)
struct MaskShaderData
{
    std::int32_t size = 108;
    std::int32_t kind = 1;
    std::uint32_t texture = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t contentHash = 0;
    std::int32_t changed = 0;
    std::int32_t side = 0; // 1 input side, 0 output side
    // 4 x 4 placement matrix in column order: m11, m12, 0, m13, m21, m22, 0, m23,
    // 0, 0, 1, 0, dx, dy, 0, m33 of the mask's QTransform.
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float contrast = 0.0f;
    float threshold = 0.0f;
    float bright = 0.0f;
};
#pragma pack(pop)

static_assert(sizeof(MaskShaderData) == 108, "MaskShaderData is a fixed 108-byte record");
static_assert(offsetof(MaskShaderData, texture) == 8);
static_assert(offsetof(MaskShaderData, width) == 12);
static_assert(offsetof(MaskShaderData, height) == 16);
static_assert(offsetof(MaskShaderData, contentHash) == 20);
static_assert(offsetof(MaskShaderData, changed) == 24);
static_assert(offsetof(MaskShaderData, side) == 28);
static_assert(offsetof(MaskShaderData, transform) == 32);
static_assert(offsetof(MaskShaderData, contrast) == 96);
static_assert(offsetof(MaskShaderData, threshold) == 100);
static_assert(offsetof(MaskShaderData, bright) == 104);
