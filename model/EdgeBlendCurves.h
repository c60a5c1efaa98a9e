#pragma once

#include <cstddef>
#include <cstdint>

// The edge-blend shape of a slice: per edge a flag and four points, the
// blending program's three curve values and the adjusting-pattern flag. Kept
// right after the slice's MaskBufferInfo and copied raw into the agent scene.
#pragma pack(push, 1)
struct EdgeBlendCurves
{
    struct Point
    {
        double x;
        double y;
    };

    EdgeBlendCurves();

    std::int32_t edgeFlags[4];   // non-zero: the edge blends
    Point edgePoints[16];        // four per edge, edge k at 4k
    std::int32_t quadBuffer;     // reader-side blend quad buffer; the writer's value is ignored
    std::int32_t quadBytes;
    float gamma;
    float corr;
    float curvature;
    std::int32_t patternFlag;    // the blend tool's "Adjusting pattern"; 0 off
};
#pragma pack(pop)

static_assert(sizeof(EdgeBlendCurves) == 296, "EdgeBlendCurves is a fixed 296-byte record");
static_assert(offsetof(EdgeBlendCurves, edgeFlags) == 0);
static_assert(offsetof(EdgeBlendCurves, edgePoints) == 16);
static_assert(offsetof(EdgeBlendCurves, quadBuffer) == 272);
static_assert(offsetof(EdgeBlendCurves, quadBytes) == 276);
static_assert(offsetof(EdgeBlendCurves, gamma) == 280);
static_assert(offsetof(EdgeBlendCurves, corr) == 284);
static_assert(offsetof(EdgeBlendCurves, curvature) == 288);
static_assert(offsetof(EdgeBlendCurves, patternFlag) == 292);
