#pragma once

#include <QList>
#include <QStringList>

#include <cstdint>

// Stands in for the call-stack walker over the Windows debug-help library:
// symbolised call stacks of the calling thread or of another thread of this
// process. Another thread is asked through a real-time signal to record its
// own frames; a thread that does not answer in time gives an empty trace.
namespace StackTrace {

// Frames of the calling thread, innermost first, one line each.
QStringList currentThread(int skipFrames = 0);
// Frames of thread tid of this process (may be the caller).
QStringList ofThread(std::uint32_t tid, int timeoutMs = 1000);
// Kernel ids of every thread of this process.
QList<std::uint32_t> processThreadIds();
// The process's first thread (the GUI thread).
std::uint32_t mainThreadId();

} // namespace StackTrace
