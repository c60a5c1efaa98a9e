#include "platform/ChildHandle.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

// A pidfd: it refers to the process itself, not to its number, and turns
// readable when the process ends (also before its parent reaps it).

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

ChildHandle::~ChildHandle()
{
    close();
}

bool ChildHandle::open(std::int64_t processId)
{
    close();
    if (processId <= 0)
        return false;
    const long fd = ::syscall(SYS_pidfd_open, pid_t(processId), 0);
    if (fd < 0)
        return false;
    m_fd = int(fd);
    return true;
}

void ChildHandle::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool ChildHandle::isRunning() const
{
    if (m_fd < 0)
        return false;
    pollfd p = {m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    return ready == 0;
}
