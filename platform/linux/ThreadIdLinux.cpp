#include "platform/ThreadId.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace PlatformThread {

std::uint32_t currentThreadId()
{
    // gettid() is small (bounded by pid_max), unlike pthread_self(), which is an
    // address and would not fit the log's eight hex digits.
    // Not cached per thread: a forked child's thread would keep its parent's id.
    return std::uint32_t(::syscall(SYS_gettid));
}

} // namespace PlatformThread
