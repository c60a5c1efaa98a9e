/*
 * Lays out the 32 bytes that Element::store fills from an item and Element::restore reads back,
 * starting from the item's current values so that a short block leaves the missing fields
 * unchanged.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// First record of every project item in files, snapshots and undo states;
// stored raw (little-endian) behind a byte count.
#pragma pack(push, 1)
struct ElementDataHeader
{
    std::int32_t size = 32;
    std::int32_t id = 0;
    // Flags take one byte each: Element::store writes 0 or 1, and Element::restore takes any
    // non-zero value as true.
    std::uint8_t locked = 0;
    std::uint8_t removable = 1;
    std::uint8_t editableOnInput = 1;
    std::uint8_t editableOnOutput = 1;
    std::uint8_t collapsed = 0;
    std::uint8_t hideInEditor = 0;
    std::uint8_t hideInRender = 0;
    std::uint8_t reserved = 0;
    std::int32_t order = 0;
    std::uint32_t flags = 0;
    std::int32_t objectType = 0;
    // -1 stands for no group; Element::parentGroup then skips the lookup.
    std::int32_t parentId = -1;
};
#pragma pack(pop)

// Two 4-byte fields, eight single bytes and four 4-byte fields give 8 + 8 + 16 = 32.
static_assert(sizeof(ElementDataHeader) == 32, "ElementDataHeader is a fixed 32-byte record");
static_assert(offsetof(ElementDataHeader, id) == 4);
static_assert(offsetof(ElementDataHeader, locked) == 8);
static_assert(offsetof(ElementDataHeader, removable) == 9);
static_assert(offsetof(ElementDataHeader, editableOnInput) == 10);
static_assert(offsetof(ElementDataHeader, editableOnOutput) == 11);
static_assert(offsetof(ElementDataHeader, collapsed) == 12);
static_assert(offsetof(ElementDataHeader, hideInEditor) == 13);
static_assert(offsetof(ElementDataHeader, hideInRender) == 14);
static_assert(offsetof(ElementDataHeader, reserved) == 15);
static_assert(offsetof(ElementDataHeader, order) == 16);
static_assert(offsetof(ElementDataHeader, flags) == 20);
static_assert(offsetof(ElementDataHeader, objectType) == 24);
static_assert(offsetof(ElementDataHeader, parentId) == 28);
