#pragma once

#include <QString>

// Stands in for the Windows unhandled-exception filter and mini-dumps. Fatal
// signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS) are caught on an
// alternate stack; the handler writes a text report (signal, address and the
// module that holds it, thread, backtrace) to "<folder>CrashDump_<yy-MM-dd_HH-mm-ss>.dmp",
// appends "UnhandledException!!!" and the backtrace to the log file, and
// re-raises the signal so the process ends as it would have. It uses only
// async-signal-safe calls (open, write, read, clock_gettime,
// backtrace_symbols_fd); lines still queued in the log's memory are not
// flushed. An uncaught C++ exception is named "C++ exception (using throw)".
// Leaves out: the system-modal message box, memory contents in the dump, and
// crashes of threads other than the first that overflow their own stack.
namespace CrashHandler {

// Installs the handlers; call first thing in main. Safe to call again.
void install();
// The folder (with a trailing separator) that receives the dump files and the
// log file that receives the crash lines. Call from the GUI thread during
// start-up; until then a crash writes its report to standard error only.
void setDumpFolder(const QString &folderWithSeparator);
void setLogFile(const QString &logFilePath);

// The dump file name for a local time (for tests and the feedback form).
QString dumpFileName(const QString &folderWithSeparator, int year, int month, int day, int hour,
                     int minute, int second);

} // namespace CrashHandler
