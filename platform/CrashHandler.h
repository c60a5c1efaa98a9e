#pragma once

#include <QString>

// Stands in for the Windows unhandled-exception filter and mini-dumps. Fatal
// signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS) are caught on an
// alternate stack; the handler writes a text report (signal, address and the
// module that holds it, thread, backtrace) to "<folder>CrashDump_<yy-MM-dd_HH-mm-ss>.dmp",
// appends "UnhandledException!!!" and the backtrace to the log file, starts
// the program that shows the user the "Crash!!!" message, and re-raises the
// signal so the process ends as it would have. It uses only async-signal-safe
// calls (open, write, read, clock_gettime, backtrace_symbols_fd, _Fork,
// execve) and backtrace, whose unwinder install() loads beforehand so that it
// allocates nothing in a handler; lines still queued in the log's memory are
// not flushed. An uncaught C++ exception is named "C++ exception (using
// throw)".
//
// After the crashed thread's own frames the report lists every other thread
// ("Thread 0x<id> (<name>):") with its frames, so that a fault caused by
// another thread's work at the same moment (two GL contexts on one object)
// shows both. Each thread writes its own frames when asked through a
// real-time signal (SIGRTMIN + 8); a thread that blocks it or does not answer
// within a bounded time is listed without frames. A thread still writing its
// frames when the report goes on without it keeps the dump file's descriptor:
// it stays open until the process ends, so that its number goes to no other
// file meanwhile. Without a dump file the list goes to standard error.
//
// A stack overflow can only be reported on another stack, and an alternate
// signal stack belongs to one thread. So once the handler is installed, every
// thread started through pthread_create (QThread, std::thread, Qt's thread
// pools, and the libraries that start theirs that way) gets an alternate
// stack of its own for its lifetime: the program's own pthread_create wraps
// the system's for that. Threads started before install() have none.
//
// Leaves out: memory contents in the dump, and a message that holds the
// crashed process until the user answers (the message is a separate process
// that outlives it).
namespace CrashHandler {

// Installs the handlers; call first thing in main. Safe to call again.
void install();
// The folder (with a trailing separator) that receives the dump files and the
// log file that receives the crash lines. Call from the GUI thread during
// start-up; until then a crash writes its report to standard error only.
void setDumpFolder(const QString &folderWithSeparator);
void setLogFile(const QString &logFilePath);

// The program that shows the crash message: after the report the handler
// starts it with two arguments, option and the message text ("An exception
// occured which wasnt handled! ..."), and does not wait for it (the crashed
// process cannot draw anything safely). An empty program means this
// executable itself. Until this is called no message is shown. Call from the
// GUI thread during start-up.
void setMessageCommand(const QString &program, const QString &option);

// The dump file name for a local time (for tests and the feedback form).
QString dumpFileName(const QString &folderWithSeparator, int year, int month, int day, int hour,
                     int minute, int second);

} // namespace CrashHandler
