#include "platform/CrossProcessWake.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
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

} // namespace CrossProcessWake
