#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// Fixed header of a primitive record from format version 0x20200 on.
struct PrimitiveDataHeader2
{
    std::int32_t size = 14;
    std::int32_t cornerCount = 4;
    std::int32_t quality = 1;
    std::uint8_t rectangleInput = 0;
    std::uint8_t clockwise = 1;
};

// Fixed header of a primitive record of versions 0x20003 to 0x201FF (read only).
struct PrimitiveDataHeader
{
    std::int32_t size = 24;
    std::int32_t id = 0;
    std::uint16_t unused = 0;
    std::uint16_t objectType = 0;
    std::uint32_t state = 0; // bit 0 locked, 4 rectangle input, 8/9 editable in/out, 16 removable
    std::int32_t cornerCount = 4;
    std::int32_t order = 0;
};
#pragma pack(pop)

static_assert(sizeof(PrimitiveDataHeader2) == 14, "PrimitiveDataHeader2 is a fixed 14-byte record");
static_assert(offsetof(PrimitiveDataHeader2, cornerCount) == 4);
static_assert(offsetof(PrimitiveDataHeader2, quality) == 8);
static_assert(offsetof(PrimitiveDataHeader2, rectangleInput) == 12);
static_assert(offsetof(PrimitiveDataHeader2, clockwise) == 13);

static_assert(sizeof(PrimitiveDataHeader) == 24, "PrimitiveDataHeader is a fixed 24-byte record");
static_assert(offsetof(PrimitiveDataHeader, id) == 4);
static_assert(offsetof(PrimitiveDataHeader, objectType) == 10);
static_assert(offsetof(PrimitiveDataHeader, state) == 12);
static_assert(offsetof(PrimitiveDataHeader, cornerCount) == 16);
static_assert(offsetof(PrimitiveDataHeader, order) == 20);
