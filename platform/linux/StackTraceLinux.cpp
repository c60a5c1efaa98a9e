// Call stacks through glibc's backtrace and a real-time signal, in place of
// the debug-help call-stack walker. Symbols come from the dynamic symbol table
// (build with -rdynamic for names of the executable's own functions); no
// source lines.
#include "platform/StackTrace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <csignal>
#include <mutex>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int maxFrames = 64;
// Filled by the handler in the traced thread and read by the requester only once g_answered is
// true. Being static, it needs no allocation inside the handler.
void *g_frames[maxFrames];
std::atomic<int> g_frameCount{0};
// 0 means that no request is open.
std::atomic<long> g_requestedTid{0};
std::atomic<bool> g_answered{false};
std::once_flag g_installOnce;
QMutex g_requestMutex; // one request at a time

int traceSignal()
{
    // glibc settles SIGRTMIN at run time, so this cannot be a compile-time constant.
    return SIGRTMIN + 7;
}

void onTraceSignal(int, siginfo_t *, void *)
{
    const long tid = ::syscall(SYS_gettid);
    // A signal that arrives after its request timed out finds 0 or another thread's id here and
    // leaves the frames alone.
    if (tid != g_requestedTid.load())
        return;
    // The count is stored before the flag, so whoever sees the flag also sees the finished count
    // and frames.
    g_frameCount.store(::backtrace(g_frames, maxFrames));
    g_answered.store(true);
}

void installTraceHandler()
{
    std::call_once(g_installOnce, [] {
        void *warm[4];
        ::backtrace(warm, 4); // loads the unwinder outside any handler
        struct sigaction sa{};
        sa.sa_sigaction = onTraceSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        ::sigaction(traceSignal(), &sa, nullptr);
    });
}

// "module(mangled+0x1f) [0x...]" with the name demangled when possible.
QString demangleLine(const char *raw)
{
    QByteArray line(raw);
    // For "lib.so(_Z3foov+0x1f)" open is 6 and plus is 14, so the 7 characters between them are
    // demangled and the line becomes "lib.so(foo()+0x1f)". "(+0x1f)" holds no name and stays as it
    // is.
    const int open = line.indexOf('(');
    const int plus = line.indexOf('+', open);
    if (open < 0 || plus < 0 || plus == open + 1)
        return QString::fromLocal8Bit(line);
    const QByteArray mangled = line.mid(open + 1, plus - open - 1);
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
    // Plain C names such as main fail to demangle, and the line then keeps them.
    if (status == 0 && demangled) {
        line = line.left(open + 1) + QByteArray(demangled) + line.mid(plus);
    }
    std::free(demangled);
    return QString::fromLocal8Bit(line);
}

QStringList symbolise(void *const *frames, int count, int skip)
{
    QStringList lines;
    if (count <= 0)
        return lines;
    // The strings lie in the same block as the pointer array, so one free releases both. When this
    // returns null, the bare addresses are listed in hexadecimal.
    char **symbols = ::backtrace_symbols(frames, count);
    for (int i = skip; i < count; ++i)
        lines << (symbols ? demangleLine(symbols[i]) : QStringLiteral("%1").arg(quintptr(frames[i]), 0, 16));
    std::free(symbols);
    return lines;
}

} // namespace

namespace StackTrace {

QStringList currentThread(int skipFrames)
{
    void *frames[maxFrames];
    const int n = ::backtrace(frames, maxFrames);
    // The added 1 hides this function's own frame; the bound keeps a large skip from passing the
    // end.
    return symbolise(frames, n, qBound(0, skipFrames + 1, n));
}

QStringList ofThread(std::uint32_t tid, int timeoutMs)
{
    // The calling thread needs no signal; the 1 hides the frame of ofThread.
    if (long(tid) == ::syscall(SYS_gettid))
        return currentThread(1);
    installTraceHandler();
    QMutexLocker lock(&g_requestMutex);
    // Answer and count are reset before the id is published, so an earlier answer cannot pass for
    // this one.
    g_answered.store(false);
    g_frameCount.store(0);
    g_requestedTid.store(long(tid));
    // Fails when the process has no such thread, for example one that has just ended; the result
    // is then an empty list.
    if (::syscall(SYS_tgkill, ::getpid(), pid_t(tid), traceSignal()) != 0) {
        g_requestedTid.store(0);
        return QStringList();
    }
    QElapsedTimer timer;
    timer.start();
    while (!g_answered.load() && timer.elapsed() < timeoutMs)
        QThread::usleep(200);
    g_requestedTid.store(0);
    if (!g_answered.load())
        return QStringList();
    void *copy[maxFrames];
    const int n = g_frameCount.load();
    for (int i = 0; i < n; ++i)
        copy[i] = g_frames[i];
    // Skip the handler's own frame and the signal trampoline.
    return symbolise(copy, n, qMin(2, n));
}

QList<std::uint32_t> processThreadIds()
{
    QList<std::uint32_t> ids;
    const QStringList entries = QDir(QStringLiteral("/proc/self/task"))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        bool ok = false;
        const uint id = e.toUInt(&ok);
        if (ok && id != 0)
            ids << std::uint32_t(id);
    }
    return ids;
}

std::uint32_t mainThreadId()
{
    // On Linux the main thread's id equals the process id.
    return std::uint32_t(::getpid());
}

} // namespace StackTrace
