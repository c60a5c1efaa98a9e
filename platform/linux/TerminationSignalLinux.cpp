// Termination signals through a self-pipe read by a thread of this layer's
// own, in place of the Windows session-end messages. The handler only counts
// and writes one byte, so it may run at any moment of the start, before Qt
// exists. The thread hands the first signal to the GUI thread as a queued
// call and, when the GUI thread cannot end the program (it is stuck, or a
// second signal says the user will not wait), ends the process itself.
#include "platform/TerminationSignal.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

int g_fds[2] = {-1, -1};
// Lock-free, so the handler may change them.
std::atomic<int> g_signals{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free counter");
// The program has finished (main returned) or gave the signals back: the
// thread does nothing more.
std::atomic<bool> g_over{false};

// Shared between the GUI thread and the reader thread.
struct Handlers
{
    std::mutex mutex;
    std::function<void()> onTerminate;
    bool delivered = false;
    std::function<void(const char *)> onForcedEnd;
    int graceMs = -1;
};

Handlers &handlers()
{
    static Handlers h;
    return h;
}

void onSignal(int)
{
    const int saved = errno;
    g_signals.fetch_add(1);
    const char byte = 1;
    if (g_fds[0] >= 0)
        (void)::write(g_fds[0], &byte, 1);
    errno = saved;
}

// Wakes the reader thread, so that it looks at the handlers again.
void wakeReader()
{
    const char byte = 0;
    if (g_fds[0] >= 0)
        (void)::write(g_fds[0], &byte, 1);
}

[[noreturn]] void forceEnd(const std::function<void(const char *)> &onForcedEnd, const char *reason)
{
    onForcedEnd(reason);
    ::_exit(0);
}

void readSignals()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point firstSeen;
    bool seen = false;
    for (;;) {
        int timeoutMs = -1;
        {
            Handlers &h = handlers();
            std::lock_guard<std::mutex> lock(h.mutex);
            if (seen && h.onForcedEnd && h.graceMs >= 0) {
                const auto left = std::chrono::milliseconds(h.graceMs)
                    - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - firstSeen);
                timeoutMs = int(std::max<long long>(0, left.count()));
            }
        }
        pollfd p{g_fds[1], POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno != EINTR)
            return;
        char buf[64];
        while (::read(g_fds[1], buf, sizeof(buf)) > 0) {
        }
        if (g_over.load())
            continue;
        const int count = g_signals.load();
        if (count == 0)
            continue;
        if (!seen) {
            seen = true;
            firstSeen = Clock::now();
        }
        Handlers &h = handlers();
        std::unique_lock<std::mutex> lock(h.mutex);
        if (h.onForcedEnd) {
            if (count >= 2)
                forceEnd(h.onForcedEnd, "Termination requested again: the program ends at once");
            if (h.graceMs >= 0 && Clock::now() - firstSeen >= std::chrono::milliseconds(h.graceMs))
                forceEnd(h.onForcedEnd, "The orderly end did not finish in time: the program ends at once");
        }
        // Held while posting: install() in the GUI thread removes the
        // handler before the application object goes.
        if (!h.delivered && h.onTerminate && QCoreApplication::instance()) {
            h.delivered = true;
            QMetaObject::invokeMethod(QCoreApplication::instance(), h.onTerminate, Qt::QueuedConnection);
        }
    }
}

} // namespace

namespace TerminationSignal {

bool catchSignals()
{
    if (g_fds[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        g_fds[0] = g_fds[1] = -1;
        return false;
    }
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    // The reader never blocks the signals itself: whichever thread the
    // kernel picks, the handler only counts and writes.
    std::thread(readSignals).detach();
    return true;
}

bool requested()
{
    return g_signals.load() > 0;
}

void releaseSignals()
{
    g_over.store(true);
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    // One that came while they were caught ends the process now, as it
    // would have then.
    if (g_signals.load() > 0)
        ::raise(SIGTERM);
}

void install(std::function<void()> onTerminate)
{
    if (!catchSignals())
        return;
    {
        Handlers &h = handlers();
        std::lock_guard<std::mutex> lock(h.mutex);
        h.onTerminate = std::move(onTerminate);
    }
    wakeReader();
}

void setForcedEnd(std::function<void(const char *reason)> onForcedEnd, int graceMs)
{
    if (!catchSignals())
        return;
    {
        Handlers &h = handlers();
        std::lock_guard<std::mutex> lock(h.mutex);
        h.onForcedEnd = std::move(onForcedEnd);
        h.graceMs = graceMs;
    }
    wakeReader();
}

void endProcessWithin(int milliseconds, int status)
{
    g_over.store(true);
    std::thread([milliseconds, status] {
        timespec left{milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
        while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
        }
        static const char text[] = "The process did not end after main; ending it now.\n";
        (void)::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(status);
    }).detach();
}

} // namespace TerminationSignal
