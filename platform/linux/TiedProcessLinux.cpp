// The child asks the kernel for SIGKILL at the death of the thread that
// forked it; a parent that died before the request (the child is an
// orphan already) ends the child at once.
#include "platform/TiedProcess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

TiedProcess::TiedProcess()
    : m_parentId(::getpid())
{
}

void TiedProcess::setupChildProcess()
{
    // Only async-signal-safe calls here: the child of a threaded process.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != pid_t(m_parentId))
        ::_exit(127);
}
