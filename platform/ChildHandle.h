#pragma once

#include <cstdint>

// Stands in for a Windows process handle held on a started child: it names
// that one process for as long as it is held, so a later process that is
// given the same id is never taken for it. Only "is it still running" is
// answered; the exit code stays with whoever reaps the child.
class ChildHandle
{
public:
    ChildHandle() = default;
    ~ChildHandle();
    ChildHandle(const ChildHandle &) = delete;
    ChildHandle &operator=(const ChildHandle &) = delete;

    // Takes hold of the running process with that id; false when there is
    // none (it already ended) or the system gives no handle.
    bool open(std::int64_t processId);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // True while the held process has not ended. False when nothing is held.
    bool isRunning() const;

private:
    int m_fd = -1;
};
