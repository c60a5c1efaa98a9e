#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

// A mask header of the scene message as the plug-in reads it: the image-mask
// fields of the program's 108-byte header (kind 1), followed by the fields
// only a depth-sensor mask (kind 2) carries. Packed, little-endian.
#pragma pack(push, 1)
struct SceneMaskRecord
{
    std::uint32_t size; // of the whole header, this field included
    std::int32_t kind;  // 1 image mask, 2 depth-sensor mask
    std::uint32_t texture; // blob index in the message; the texture name once built
    std::int32_t width;
    std::int32_t height;
    std::int32_t tag;     // content version, low 16 bits used
    std::int32_t changed; // the image changed since the last message
    std::uint32_t flags;  // bit 0 input side; 16 median; 17 mirror; 18 inverted tones
    float transform[16];
    float contrast;
    float threshold;
    float bright;
    float levelNear;
    float levelFar;
    float levelCenter;
    std::int32_t blurPasses;

    enum Kind { ImageMask = 1, DepthMask = 2 };
    enum Flag : std::uint32_t {
        InputSide = 0x1,
        Median = 0x10000,
        MirrorX = 0x20000,
        InvertTones = 0x40000,
    };

    // The fields of a stored header; fields past its end read as zero.
    static SceneMaskRecord from(const QByteArray &bytes)
    {
        SceneMaskRecord r;
        std::memset(static_cast<void *>(&r), 0, sizeof r);
        std::memcpy(static_cast<void *>(&r), bytes.constData(),
                    size_t(qMin<qsizetype>(bytes.size(), qsizetype(sizeof r))));
        return r;
    }
};
#pragma pack(pop)

static_assert(sizeof(SceneMaskRecord) == 124, "depth-sensor mask header is 124 bytes");
static_assert(offsetof(SceneMaskRecord, texture) == 8);
static_assert(offsetof(SceneMaskRecord, tag) == 20);
static_assert(offsetof(SceneMaskRecord, changed) == 24);
static_assert(offsetof(SceneMaskRecord, flags) == 28);
static_assert(offsetof(SceneMaskRecord, transform) == 32);
static_assert(offsetof(SceneMaskRecord, contrast) == 96);
static_assert(offsetof(SceneMaskRecord, bright) == 104);
static_assert(offsetof(SceneMaskRecord, levelNear) == 108);
static_assert(offsetof(SceneMaskRecord, levelCenter) == 116);
static_assert(offsetof(SceneMaskRecord, blurPasses) == 120);
