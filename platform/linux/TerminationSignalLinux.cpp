// Termination signals through a self-pipe and a QSocketNotifier, in place of
// the Windows session-end messages. The handler only sets a flag and writes
// one byte, so it may run at any moment of the start, before Qt exists.
#include "platform/TerminationSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

int g_fds[2] = {-1, -1};
// Lock-free, so the handler may set it.
std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
bool g_notifierMade = false;

void onSignal(int)
{
    const int saved = errno;
    g_requested.store(true);
    const char byte = 1;
    if (g_fds[0] >= 0)
        (void)::write(g_fds[0], &byte, 1);
    errno = saved;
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
    return true;
}

bool requested()
{
    return g_requested.load();
}

void releaseSignals()
{
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    // One that came while they were caught ends the process now, as it
    // would have then.
    if (g_requested.load())
        ::raise(SIGTERM);
}

void install(std::function<void()> onTerminate)
{
    if (g_notifierMade || !catchSignals())
        return;
    g_notifierMade = true;
    auto *notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [callback = std::move(onTerminate)]() {
                         char buf[16];
                         while (::read(g_fds[1], buf, sizeof(buf)) > 0) {
                         }
                         if (callback)
                             callback();
                     });
}

void endProcessWithin(int milliseconds, int status)
{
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
