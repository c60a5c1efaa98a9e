#pragma once

// Stands in for the Windows heap, which keeps the blocks a process frees
// committed for its next allocations. glibc's allocator gives freed memory
// back to the system as soon as more than its trim threshold lies free at
// the top of the heap, and serves every block above its mmap threshold with
// a mapping of its own. Both thresholds start low (128 KB) and rise only
// after a large mapped block happens to be freed. A software rasteriser
// (llvmpipe) builds each frame's scene in 64 KB blocks (several MB per frame)
// and frees them when the frame is drawn: with the low thresholds the heap
// is cut back and grown again every frame, and every page of it faults back
// in on its next use.
//
// Leaves out: the number of arenas, and memory the process has already
// given back.
namespace ProcessMemory {

// Free heap memory kept for reuse, up to this much: twice the largest block
// served from the heap, as glibc's own rule would set it.
constexpr int KeptFreeBytes = 64 * 1024 * 1024;
// Blocks up to this size come from the heap (glibc's own ceiling for its
// rising threshold on 64-bit systems): a 1080p RGBA picture (8 MB) is reused
// there instead of being mapped and faulted in anew each frame.
constexpr int HeapBlockMaxBytes = 32 * 1024 * 1024;

// Sets both thresholds once, at start-up, before the first GL work: from
// then on freed memory stays in the process for the next frame. Any thread;
// returns false when the allocator refused a setting (the process then runs
// with the allocator's own rules).
bool keepFreedMemory();

} // namespace ProcessMemory
