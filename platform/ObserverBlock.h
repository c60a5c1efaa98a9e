#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

// The block the editor keeps in the observer's shared memory: which project
// is open, that the editor is alive and at which rate it renders. The watchdog
// program beside the editor reads it; the layout is the one both sides agree
// on, written as raw little-endian bytes.
#pragma pack(push, 1)
struct ObserverBlock
{
    static constexpr std::uint32_t FormatVersion = 0x00020300;
    static constexpr int PathUnits = 1024;

    std::uint32_t version = FormatVersion;
    float framesPerSecond = 20.0f;
    std::uint64_t heartbeat = 0;
    // UTF-16, ending at the first 0 unit; the last unit is always 0.
    char16_t projectPath[PathUnits] = {};
};
#pragma pack(pop)

static_assert(sizeof(ObserverBlock) == 2064, "observer block size");
static_assert(offsetof(ObserverBlock, version) == 0, "observer block layout");
static_assert(offsetof(ObserverBlock, framesPerSecond) == 4, "observer block layout");
static_assert(offsetof(ObserverBlock, heartbeat) == 8, "observer block layout");
static_assert(offsetof(ObserverBlock, projectPath) == 16, "observer block layout");
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the block is copied as it lies in memory");

// The shared-memory key of a project file: "KORBO_OBSERVER_" and the file
// name up to its first dot (empty for a project without a file).
QString observerKey(const QString &projectFile);

// Copies the path into the block: the whole path and its 0 unit when it is
// shorter than 1022 units, else its first 1023 units. The last unit is never
// written, so the field always ends in 0; units after the first 0 keep what
// an earlier, longer path left there.
void setObserverPath(ObserverBlock &block, const QString &path);
