#pragma once

#include <QProcess>

#include <cstdint>

// Stands in for a Windows job object that ends its processes when the
// program holding it ends: a process started through this ends with the
// process that started it, however that one ends (in order, by a forced end,
// a crash or a kill), so that a window it shows never stays on the screen
// for a program that is gone. Only that: no limits, no accounting.
//
// The child is bound to the thread that starts it, which must live until the
// child has ended (a thread that waits for its answer does).
class TiedProcess : public QProcess
{
public:
    TiedProcess();

protected:
    // In the child, between its fork and its exec.
    void setupChildProcess() override;

private:
    std::int64_t m_parentId; // the starting process, seen by the child
};
