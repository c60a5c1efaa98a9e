// Termination signals through a self-pipe and a QSocketNotifier, in place of
// the Windows session-end messages. The handler only writes one byte.
#include "platform/TerminationSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_fds[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    if (g_fds[0] >= 0)
        (void)::write(g_fds[0], &byte, 1);
    errno = saved;
}

} // namespace

namespace TerminationSignal {

void install(std::function<void()> onTerminate)
{
    if (g_fds[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        g_fds[0] = g_fds[1] = -1;
        return;
    }
    auto *notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [callback = std::move(onTerminate)]() {
                         char buf[16];
                         while (::read(g_fds[1], buf, sizeof(buf)) > 0) {
                         }
                         if (callback)
                             callback();
                     });
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

} // namespace TerminationSignal
