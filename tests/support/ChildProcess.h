#pragma once

#include <QString>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

// Runs body in a forked copy of the test process, so that a crash (a signal,
// an abort on a failed allocation, a stack overflow) ends the copy and not
// the test runner. The copy exits with body's return value without running
// destructors or atexit handlers. Returns "exit N" or "signal N" (or
// "timeout" when the copy outlived timeoutMs and was killed).
inline QString runInChild(const std::function<int()> &body, int timeoutMs = 60000)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return QStringLiteral("fork failed");
    if (pid == 0)
        _exit(body());
    int status = 0;
    for (int waitedMs = 0;; waitedMs += 10) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return QStringLiteral("wait failed");
        if (waitedMs >= timeoutMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return QStringLiteral("timeout");
        }
        usleep(10000);
    }
    if (WIFEXITED(status))
        return QStringLiteral("exit %1").arg(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return QStringLiteral("signal %1").arg(WTERMSIG(status));
    return QStringLiteral("status %1").arg(status);
}
