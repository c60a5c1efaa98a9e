#include "platform/CrossProcessWake.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace CrossProcessWake {

// Not FUTEX_PRIVATE_FLAG: the word is shared with other processes, and the
// kernel then keys the sleepers by the shared page rather than by address.
void waitWhileEquals(const std::int32_t *word, std::int32_t expected, int timeoutMs)
{
    if (timeoutMs <= 0)
        return;
    timespec timeout{time_t(timeoutMs / 1000), long(timeoutMs % 1000) * 1000000L};
    // EAGAIN (the word already differs), EINTR and ETIMEDOUT all just return:
    // the caller looks at its condition again.
    ::syscall(SYS_futex, word, FUTEX_WAIT, expected, &timeout, nullptr, 0);
}

void wakeAll(const std::int32_t *word)
{
    ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

namespace {
std::int64_t monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Processors this process may run on.
int usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

// The one-minute load average, the first field of /proc/loadavg; a huge
// value when it cannot be read, so that nothing spins on a guess.
double oneMinuteLoad()
{
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1e9;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 1e9;
    text[n] = '\0';
    char *end = nullptr;
    const double load = std::strtod(text, &end);
    return end == text ? 1e9 : load;
}

} // namespace

bool spinningPays()
{
    static std::atomic<std::int64_t> checkedAt{-2000000000};
    static std::atomic<bool> pays{false};
    const std::int64_t now = monotonicNs();
    if (now - checkedAt.load(std::memory_order_relaxed) >= 1000000000) {
        checkedAt.store(now, std::memory_order_relaxed);
        static const int processors = usableProcessors();
        pays.store(oneMinuteLoad() + 2 <= processors, std::memory_order_relaxed);
    }
    return pays.load(std::memory_order_relaxed);
}

bool spinWhileEquals(const std::int32_t *word, std::int32_t expected, int spinMicros)
{
    const std::int64_t end = monotonicNs() + std::int64_t(spinMicros) * 1000;
    for (;;) {
        // The clock is read only every few dozen looks, so that a change is
        // seen within a fraction of a microsecond.
        for (int i = 0; i < 32; ++i) {
            if (__atomic_load_n(word, __ATOMIC_ACQUIRE) != expected)
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#elif defined(__aarch64__)
            asm volatile("yield");
#endif
        }
        if (monotonicNs() >= end)
            return __atomic_load_n(word, __ATOMIC_ACQUIRE) != expected;
    }
}

} // namespace CrossProcessWake
