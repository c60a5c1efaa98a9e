#pragma once

#include <cstdint>

// Stands in for the Windows thread id (GetCurrentThreadId): a small number
// that names the calling thread for the operating system, the debugger and the
// log. Here it is the kernel thread id; nothing else of the Windows thread API
// is offered.
namespace PlatformThread {

// The calling thread's id; fits in 32 bits.
std::uint32_t currentThreadId();

} // namespace PlatformThread
