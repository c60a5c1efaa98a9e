#include "platform/ProcessMemory.h"

#include <malloc.h>

bool ProcessMemory::keepFreedMemory()
{
    // Setting either threshold also ends glibc's own raising of them, so the
    // process runs with these from the first frame on, whatever it frees.
    const bool mapped = mallopt(M_MMAP_THRESHOLD, HeapBlockMaxBytes) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, KeptFreeBytes) == 1;
    return mapped && trimmed;
}
