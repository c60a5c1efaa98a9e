#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// Fixed header of a slice record from format version 0x20003 on; it follows
// the primitive part of the record.
struct AreaDataHeader2
{
    std::int32_t size = 44;
    std::int32_t sliceNumber = -1; // informational; readers ignore it
    std::int32_t quality = 1;
    std::int32_t flags = 0; // bit 2 (4): hidden in render
    std::int32_t outputMasks = 0;
    std::int32_t inputMasks = 0;
    // Image-mask counts: records below 0x20100 carry that many output-side,
    // then input-side image masks; newer writers store the primitive's count and 0.
    std::int32_t imageMasks = 0;
    std::int32_t inputImageMasks = 0;
    std::uint32_t sourceReference = 0; // 0: the default source
    std::int32_t targetWidth = 0;
    std::int32_t targetHeight = 0;
};

// Fixed header of the oldest slice records (below 0x20003), which carry the
// corners themselves and no primitive part.
struct AreaDataHeader
{
    struct Point
    {
        double x;
        double y;
    };
    std::int32_t size = 168;
    std::int32_t reserved1 = 0;
    std::int32_t quality = 1;
    std::int32_t flags = 0; // bit 0 locked, 2 hidden in render, 3 three corners, 4 rectangle input
    Point inputCorners[4];
    Point outputCorners[4];
    std::int32_t outputMasks = 0;
    std::int32_t inputMasks = 0;
    std::int32_t outputImageMasks = 0;
    std::int32_t inputImageMasks = 0;
    std::uint32_t sourceReference = 0;
    std::int32_t reserved2 = 0;
};
#pragma pack(pop)

static_assert(sizeof(AreaDataHeader2) == 44, "AreaDataHeader2 is a fixed 44-byte record");
static_assert(offsetof(AreaDataHeader2, sliceNumber) == 4);
static_assert(offsetof(AreaDataHeader2, quality) == 8);
static_assert(offsetof(AreaDataHeader2, flags) == 12);
static_assert(offsetof(AreaDataHeader2, outputMasks) == 16);
static_assert(offsetof(AreaDataHeader2, inputMasks) == 20);
static_assert(offsetof(AreaDataHeader2, imageMasks) == 24);
static_assert(offsetof(AreaDataHeader2, inputImageMasks) == 28);
static_assert(offsetof(AreaDataHeader2, sourceReference) == 32);
static_assert(offsetof(AreaDataHeader2, targetWidth) == 36);
static_assert(offsetof(AreaDataHeader2, targetHeight) == 40);

static_assert(sizeof(AreaDataHeader) == 168, "AreaDataHeader is a fixed 168-byte record");
static_assert(offsetof(AreaDataHeader, quality) == 8);
static_assert(offsetof(AreaDataHeader, flags) == 12);
static_assert(offsetof(AreaDataHeader, inputCorners) == 16);
static_assert(offsetof(AreaDataHeader, outputCorners) == 80);
static_assert(offsetof(AreaDataHeader, outputMasks) == 144);
static_assert(offsetof(AreaDataHeader, inputMasks) == 148);
static_assert(offsetof(AreaDataHeader, outputImageMasks) == 152);
static_assert(offsetof(AreaDataHeader, inputImageMasks) == 156);
static_assert(offsetof(AreaDataHeader, sourceReference) == 160);
