/*
 * Fixes the byte layout that the writer and the reader of a scene message both copy straight to
 * and from memory. A message is one Header, then the area records, each with its mask headers
 * behind it, then the blobs, each behind its own BlobHeader. The records begin with their own
 * size, which the reader looks at before it takes the rest. The assertions at the end stop the
 * build when a field moves, including one inside the embedded model structs.
 */
#pragma once

#include "model/AreaRenderBlock.h"
#include "model/EdgeBlendCurves.h"
#include "model/MaskBufferInfo.h"

#include <cstddef>
#include <cstdint>

// The fixed records of the scene message that the program sends to the host
// plug-in every frame: packed, little-endian, points as two float64.
namespace Scene {

inline constexpr std::int32_t formatVersion = 0x20102;
inline constexpr int reservedBlobCount = 3; // index data of mesh levels 0, 1, 2: always empty

// Single bits, combined in Header::flags.
enum HeaderFlag : std::int32_t {
    FlagHighlight = 0x01,
    FlagInputMode = 0x04,
    FlagShowMouse = 0x08,
    FlagShowGrid = 0x10,
    FlagShowVertices = 0x20,
};

#pragma pack(push, 1)
// 16 bytes, so the four vertexPoints of the header run from offset 60 to 124.
struct Point
{
    double x;
    double y;
};

// The reserved fields are named after their byte offset and hold the later fields in place.
struct Header
{
    std::int32_t headerSize;
    std::int32_t formatVersion;
    std::int32_t targetWidth;
    std::int32_t targetHeight;
    std::int32_t rendererWidth;
    std::int32_t rendererHeight;
    std::int32_t areaCount;
    std::int32_t blobCount;
    float cursorX;
    float cursorY;
    std::int32_t reserved40;
    std::int32_t blendChanged;
    std::int32_t reserved48;
    std::int32_t orderChanged;
    std::int32_t flags;
    Point vertexPoints[4];
    std::int32_t reserved124;
};

// The embedded structs start at 16 + 4 x 16 = 80. The odd total of 641 bytes leaves later records
// unaligned, so they are copied out rather than read in place.
struct AreaRecord
{
    std::int32_t recordSize;
    std::int32_t gridPoints;
    std::int32_t geometryChanged;
    std::int32_t isCurrent;
    Point inputCorners[4];
    AreaRenderBlock shaderData;
    MaskBufferInfo maskPolygons;
    EdgeBlendCurves edgeBlend;
    // Number of mask headers that follow this record; their bytes are not part of recordSize.
    std::int32_t maskCount;
    // 0 means no pattern.
    std::int32_t patternBlob;
};

// Followed directly by dataSize bytes, which headerSize does not include.
struct BlobHeader
{
    std::int32_t headerSize;
    std::int32_t blobIndex;
    std::int32_t dataSize;
};
#pragma pack(pop)

static_assert(sizeof(Header) == 128, "scene header is 128 bytes");
static_assert(offsetof(Header, targetWidth) == 8);
static_assert(offsetof(Header, rendererWidth) == 16);
static_assert(offsetof(Header, areaCount) == 24);
static_assert(offsetof(Header, blobCount) == 28);
static_assert(offsetof(Header, cursorX) == 32);
static_assert(offsetof(Header, cursorY) == 36);
static_assert(offsetof(Header, blendChanged) == 44);
static_assert(offsetof(Header, orderChanged) == 52);
static_assert(offsetof(Header, flags) == 56);
static_assert(offsetof(Header, vertexPoints) == 60);
static_assert(offsetof(Header, reserved124) == 124);

static_assert(sizeof(AreaRecord) == 641, "scene area record is 641 bytes");
static_assert(offsetof(AreaRecord, gridPoints) == 4);
static_assert(offsetof(AreaRecord, geometryChanged) == 8);
static_assert(offsetof(AreaRecord, isCurrent) == 12);
static_assert(offsetof(AreaRecord, inputCorners) == 16);
static_assert(offsetof(AreaRecord, shaderData) == 80);
// Sums through the nested structs, so a change in an included model header is caught here too.
static_assert(offsetof(AreaRecord, shaderData) + offsetof(AreaRenderBlock, mesh)
                  + offsetof(MeshBufferInfo, indexBuffer) == 92);
static_assert(offsetof(AreaRecord, shaderData) + offsetof(AreaRenderBlock, mesh)
                  + offsetof(MeshBufferInfo, vertexBuffer) == 96);
static_assert(offsetof(AreaRecord, shaderData) + offsetof(AreaRenderBlock, inOverlayTexture) == 265);
static_assert(offsetof(AreaRecord, shaderData) + offsetof(AreaRenderBlock, agentId) == 309);
static_assert(offsetof(AreaRecord, maskPolygons) == 317);
static_assert(offsetof(AreaRecord, maskPolygons) + offsetof(MaskBufferInfo, outputBuffer) == 321);
static_assert(offsetof(AreaRecord, maskPolygons) + offsetof(MaskBufferInfo, inputBuffer) == 329);
static_assert(offsetof(AreaRecord, edgeBlend) == 337);
static_assert(offsetof(AreaRecord, edgeBlend) + offsetof(EdgeBlendCurves, quadBuffer) == 609);
static_assert(offsetof(AreaRecord, maskCount) == 633);
static_assert(offsetof(AreaRecord, patternBlob) == 637);

static_assert(sizeof(BlobHeader) == 12, "blob header is 12 bytes");

} // namespace Scene
