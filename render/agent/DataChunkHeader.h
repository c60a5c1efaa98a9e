#pragma once

#include <cstddef>
#include <cstdint>

// Head of the 1 MiB data window: one chunk of one message, little-endian.
#pragma pack(push, 1)
struct DataChunkHeader
{
    std::uint32_t messageSize; // whole message, in bytes
    std::uint32_t messageId;   // 0 from our writer; compared between the chunks of one message
    std::uint32_t chunkIndex;  // 0 for the first chunk, then 1, 2, ...
    std::uint32_t chunkLength; // bytes of data after the header, at most maxChunkData
};
#pragma pack(pop)

static_assert(sizeof(DataChunkHeader) == 16, "chunk header is 16 bytes");
static_assert(offsetof(DataChunkHeader, messageSize) == 0, "layout");
static_assert(offsetof(DataChunkHeader, messageId) == 4, "layout");
static_assert(offsetof(DataChunkHeader, chunkIndex) == 8, "layout");
static_assert(offsetof(DataChunkHeader, chunkLength) == 12, "layout");

namespace AgentChannel {
inline constexpr int dataWindowSize = 0x100000;
inline constexpr std::uint32_t maxChunkData = 0xFFFF0;
// The reader never allocates more than this for one message, whatever a header
// in shared memory claims.
inline constexpr std::uint32_t maxMessageSize = 256u * 1024 * 1024;
} // namespace AgentChannel
