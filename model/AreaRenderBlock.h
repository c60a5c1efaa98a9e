#pragma once

#include "model/MeshBufferInfo.h"

#include <cstddef>
#include <cstdint>

// One input layer of a slice: a source texture with its weight in the mix.
#pragma pack(push, 1)
struct SourceLayer
{
    std::uint32_t texture = 0;
    std::uint32_t target = 0x0DE1; // GL_TEXTURE_2D
    std::int32_t width = 0;
    std::int32_t height = 0;
    float opacity = 0.0f; // clamped to 0..1 when drawn
    float mix = 0.0f;     // crossfade weight toward this layer (layers 2..4 feed the mixes 1-2, 2-3, 3-4)
    std::int32_t unused = 0;
    std::int32_t flipped = 0; // 1: bottom row first; only the low byte is read
};

// The render parameters of one slice. The slice keeps it current, the
// compositor draws from a working copy (filling the mask, overlay and fill
// fields there), and the agent scene copies it byte for byte, so every offset
// is part of the format.
struct AreaRenderBlock
{
    MeshBufferInfo mesh;
    std::int32_t unused = 0;
    std::int32_t layerCount = 0; // 0..4; 0 draws fillColor
    SourceLayer layers[4];
    double inputRealWidth = 1.0;
    double inputRealHeight = 1.0;
    std::uint8_t mixOrder = 0; // three layers: 1 mixes layers 1 and 2 first
    std::uint32_t outMaskTexture = 0;
    std::uint32_t inMaskTexture = 0;
    std::uint32_t outOverlayTexture = 0;
    std::uint32_t inOverlayTexture = 0;
    float opacity = 1.0f; // 0: the slice is not drawn
    float gamma = 1.0f;
    float gammaR = 1.0f;
    float gammaG = 1.0f;
    float gammaB = 1.0f;
    float saturation = 1.0f;
    float contrast = 0.0f;
    float bright = 0.0f;
    float whiteLevel = 1.0f;
    float blackLevel = 0.0f;
    std::int32_t agentId = 0; // 0: every agent
    std::uint32_t fillColor = 0; // 0xAARRGGBB, stored as the bytes B, G, R, A
};
#pragma pack(pop)

static_assert(sizeof(SourceLayer) == 32, "SourceLayer is a fixed 32-byte record");
static_assert(offsetof(SourceLayer, texture) == 0);
static_assert(offsetof(SourceLayer, target) == 4);
static_assert(offsetof(SourceLayer, width) == 8);
static_assert(offsetof(SourceLayer, height) == 12);
static_assert(offsetof(SourceLayer, opacity) == 16);
static_assert(offsetof(SourceLayer, mix) == 20);
static_assert(offsetof(SourceLayer, flipped) == 28);

static_assert(sizeof(AreaRenderBlock) == 237, "AreaRenderBlock is a fixed 237-byte record");
static_assert(offsetof(AreaRenderBlock, mesh) == 0);
static_assert(offsetof(AreaRenderBlock, layerCount) == 24);
static_assert(offsetof(AreaRenderBlock, layers) == 28);
static_assert(offsetof(AreaRenderBlock, inputRealWidth) == 156);
static_assert(offsetof(AreaRenderBlock, inputRealHeight) == 164);
static_assert(offsetof(AreaRenderBlock, mixOrder) == 172);
static_assert(offsetof(AreaRenderBlock, outMaskTexture) == 173);
static_assert(offsetof(AreaRenderBlock, inMaskTexture) == 177);
static_assert(offsetof(AreaRenderBlock, outOverlayTexture) == 181);
static_assert(offsetof(AreaRenderBlock, inOverlayTexture) == 185);
static_assert(offsetof(AreaRenderBlock, opacity) == 189);
static_assert(offsetof(AreaRenderBlock, gamma) == 193);
static_assert(offsetof(AreaRenderBlock, gammaR) == 197);
static_assert(offsetof(AreaRenderBlock, gammaG) == 201);
static_assert(offsetof(AreaRenderBlock, gammaB) == 205);
static_assert(offsetof(AreaRenderBlock, saturation) == 209);
static_assert(offsetof(AreaRenderBlock, contrast) == 213);
static_assert(offsetof(AreaRenderBlock, bright) == 217);
static_assert(offsetof(AreaRenderBlock, whiteLevel) == 221);
static_assert(offsetof(AreaRenderBlock, blackLevel) == 225);
static_assert(offsetof(AreaRenderBlock, agentId) == 229);
static_assert(offsetof(AreaRenderBlock, fillColor) == 233);
