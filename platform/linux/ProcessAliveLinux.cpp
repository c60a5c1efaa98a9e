#include "platform/ProcessAlive.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace PlatformProcess {

namespace {

// A process that has ended but is not yet reaped by its parent still answers
// kill(); its state letter in /proc tells it apart.
bool isZombie(std::int32_t processId)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(processId));
    FILE *file = std::fopen(path, "re");
    if (!file)
        return false;
    char buffer[512];
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[n] = '\0';
    // "pid (name) S ...": the name may hold blanks and parentheses, so the
    // state follows the last ')'.
    const char *close = std::strrchr(buffer, ')');
    if (!close || close[1] != ' ')
        return false;
    return close[2] == 'Z' || close[2] == 'X';
}

} // namespace

std::int32_t currentProcessId()
{
    return std::int32_t(::getpid());
}

bool isProcessAlive(std::int32_t processId)
{
    if (processId <= 0)
        return true;
    // Signal 0 checks for the process without sending anything; EPERM means it
    // exists under another user.
    if (::kill(pid_t(processId), 0) != 0)
        return errno != ESRCH;
    return !isZombie(processId);
}

} // namespace PlatformProcess
