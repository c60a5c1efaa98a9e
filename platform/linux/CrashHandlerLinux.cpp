// Fatal-signal handler writing a text crash report, in place of the Windows
// unhandled-exception filter, the mini-dump writer and the call-stack walker.
// Everything the handler touches is prepared beforehand in static buffers; in
// the handler only async-signal-safe system calls run.
#include "platform/CrashHandler.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int pathCapacity = 4096;
char g_dumpFolder[pathCapacity];          // with trailing separator; empty: no dump file
char g_logPath[pathCapacity];             // empty: no log lines
std::atomic<long> g_utcOffsetSeconds{0};  // local time = UTC + offset
std::atomic<bool> g_installed{false};
std::atomic<int> g_handling{0};
std::atomic<const char *> g_terminateReason{nullptr};
constexpr int altStackSize = 64 * 1024;
alignas(16) char g_altStack[altStackSize];
const int g_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
// The message program: empty path for this executable; empty option for none.
char g_messageProgram[pathCapacity];
char g_messageOption[256];
char g_selfName[pathCapacity] = "/proc/self/exe"; // this executable's path

// The other threads' stacks in the report: the crashed thread asks each one
// in turn, through a signal of its own, to write its backtrace to the report
// itself (only a thread can walk its own stack). One word holds the request:
// the asked thread's id and where the request stands (asked, writing: the
// thread has taken it, done), or 0 when nothing is asked. The asked thread
// takes it by one compare-and-swap from "asked, me" to "writing, me", so a
// thread whose answer comes after it was given up (asked -> 0), or after the
// next thread was asked, never takes another's request. A thread that took
// its request may still be writing when the report goes on without it: the
// report's descriptor then stays open until the process ends, so that its
// number never goes to another file while such a writer holds it.
enum ThreadDumpState : long { DumpAsked = 1, DumpWriting = 2, DumpDone = 3 };
constexpr long dumpStateBits = 2;
constexpr long dumpStateMask = (1L << dumpStateBits) - 1;
constexpr long dumpRequest(long tid, ThreadDumpState state) { return (tid << dumpStateBits) | state; }
int g_threadDumpSignal = 0;                 // set by install()
std::atomic<int> g_threadDumpFd{-1};
std::atomic<long> g_threadDumpRequest{0};
// How long one thread may take to answer, and all of them together: a
// report that waits much longer keeps a frozen program on the screen.
constexpr long threadAnswerMs = 300;
constexpr long allThreadsMs = 4000;

// A fixed buffer that formats text without allocating.
class Out
{
public:
    void add(const char *s)
    {
        while (s && *s && m_len < int(sizeof(m_buf)) - 1)
            m_buf[m_len++] = *s++;
        m_buf[m_len] = 0;
    }
    void addChar(char c)
    {
        if (m_len < int(sizeof(m_buf)) - 1) {
            m_buf[m_len++] = c;
            m_buf[m_len] = 0;
        }
    }
    void addDec(unsigned long long v, int width = 0)
    {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = char('0' + v % 10);
            v /= 10;
        } while (v && n < 24);
        for (int i = n; i < width; ++i)
            addChar('0');
        while (n)
            addChar(tmp[--n]);
    }
    void addHex(unsigned long long v, int width)
    {
        static const char digits[] = "0123456789ABCDEF";
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = digits[v & 0xF];
            v >>= 4;
        } while (v && n < 20);
        for (int i = n; i < width; ++i)
            addChar('0');
        while (n)
            addChar(tmp[--n]);
    }
    const char *data() const { return m_buf; }
    int size() const { return m_len; }
    void clear()
    {
        m_len = 0;
        m_buf[0] = 0;
    }

private:
    char m_buf[2048] = {};
    int m_len = 0;
};

void writeAll(int fd, const char *data, int len)
{
    while (fd >= 0 && len > 0) {
        const ssize_t n = ::write(fd, data, size_t(len));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        len -= int(n);
    }
}

void writeOut(int fd, const Out &o)
{
    writeAll(fd, o.data(), o.size());
}

struct LocalTime
{
    int year, month, day, hour, minute, second, millisecond;
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long z, int *y, int *m, int *d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned dd = doy - (153 * mp + 2) / 5 + 1;
    const unsigned mm = mp < 10 ? mp + 3 : mp - 9;
    *y = int(yy + (mm <= 2));
    *m = int(mm);
    *d = int(dd);
}

LocalTime localNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const long long secs = (long long)ts.tv_sec + g_utcOffsetSeconds.load();
    long long days = secs / 86400;
    long long rem = secs % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    LocalTime t{};
    civilFromDays(days, &t.year, &t.month, &t.day);
    t.hour = int(rem / 3600);
    t.minute = int(rem % 3600 / 60);
    t.second = int(rem % 60);
    t.millisecond = int(ts.tv_nsec / 1000000);
    return t;
}

void refreshUtcOffset()
{
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local))
        g_utcOffsetSeconds.store(local.tm_gmtoff);
}

void copyText(char *dst, int capacity, const QByteArray &bytes)
{
    const int n = qMin(bytes.size(), capacity - 1);
    // Clear first so a crash during the copy sees an empty (disabled) text.
    dst[0] = 0;
    std::memcpy(dst + 1, bytes.constData() + 1, size_t(qMax(0, n - 1)));
    dst[n] = 0;
    if (n > 0)
        dst[0] = bytes.at(0);
}

void copyPath(char *dst, const QString &path)
{
    copyText(dst, pathCapacity, QFile::encodeName(path));
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (abort)";
    case SIGSYS: return "SIGSYS (bad system call)";
    default: return "Unknown exception";
    }
}

std::uint64_t parseHex(const char *&p)
{
    std::uint64_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + std::uint64_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + std::uint64_t(c - 'a' + 10);
        else
            return v;
    }
}

// Finds the mapped file that holds addr in /proc/self/maps (read with plain
// system calls): its path into module (empty when none) and the lowest start
// address of that file's mappings into base.
void moduleOfAddress(std::uint64_t addr, char *module, int moduleCapacity, std::uint64_t *base)
{
    module[0] = 0;
    *base = 0;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char chunk[4096];
    char line[1024];
    int lineLen = 0;
    char lastPath[1024] = {};
    std::uint64_t lastPathBase = 0;
    bool found = false;
    auto processLine = [&](char *l) {
        const char *p = l;
        const std::uint64_t start = parseHex(p);
        if (*p != '-')
            return;
        ++p;
        const std::uint64_t end = parseHex(p);
        // The path starts at the first '/' or '[' after the inode column.
        const char *path = std::strchr(p, '/');
        if (!path)
            path = std::strchr(p, '[');
        if (path) {
            if (std::strcmp(path, lastPath) != 0) {
                std::strncpy(lastPath, path, sizeof(lastPath) - 1);
                lastPathBase = start;
            }
        } else {
            lastPath[0] = 0;
            lastPathBase = start;
        }
        if (!found && addr >= start && addr < end) {
            found = true;
            if (path) {
                std::strncpy(module, path, size_t(moduleCapacity - 1));
                module[moduleCapacity - 1] = 0;
            }
            *base = lastPathBase;
        }
    };
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (chunk[i] == '\n') {
                line[lineLen] = 0;
                processLine(line);
                lineLen = 0;
            } else if (lineLen < int(sizeof(line)) - 1) {
                line[lineLen++] = chunk[i];
            }
        }
        if (found)
            break;
    }
    ::close(fd);
}

void addLogHead(Out &o, const LocalTime &t, unsigned tid, const char *level)
{
    o.addDec(unsigned(t.hour), 2);
    o.addChar(':');
    o.addDec(unsigned(t.minute), 2);
    o.addChar(':');
    o.addDec(unsigned(t.second), 2);
    o.addChar('.');
    o.addDec(unsigned(t.millisecond), 3);
    o.add(" 0x");
    o.addHex(tid, 8);
    o.addChar(' ');
    o.add(level);
    o.add(": ");
}

// The instruction that was running when the signal came, from the saved
// machine context (si_addr is the data address a fault touched instead).
std::uint64_t faultingInstruction(const void *context)
{
    if (!context)
        return 0;
    const auto *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    return std::uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return std::uint64_t(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return std::uint64_t(uc->uc_mcontext.pc);
#elif defined(__arm__)
    return std::uint64_t(uc->uc_mcontext.arm_pc);
#else
    (void)uc;
    return 0;
#endif
}

// Starts the message program with the report's text. The child of a
// process that crashed may hold locks of threads that no longer run, so it
// runs nothing but system calls before execve: _Fork (no fork handlers), the
// signal mask, a session of its own, and no descriptor of the crashed
// process (a socket or lock file kept by the message would block a new start
// of the program; a pipe kept open would hold whoever reads the program's
// output until the message is closed).
void startMessageProgram(const Out &text)
{
    if (!g_messageOption[0])
        return;
    // This executable is started through its /proc link: it works even when
    // the file was replaced or removed since; its name stays argv[0].
    char self[] = "/proc/self/exe";
    char *program = g_messageProgram[0] ? g_messageProgram : self;
    char *argv[] = {g_messageProgram[0] ? g_messageProgram : g_selfName, g_messageOption,
                    const_cast<char *>(text.data()), nullptr};
    const pid_t pid = ::_Fork();
    if (pid != 0)
        return; // the crashed process, which does not wait; or no child
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
        ::dup2(null, fd);
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        for (int fd = 3; fd < 4096; ++fd)
            ::close(fd);
    }
    ::execve(program, argv, environ);
    ::_exit(127);
}

long monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The asked thread, in its own signal handler: its frames go to the report.
void threadDumpHandler(int, siginfo_t *, void *)
{
    const int savedErrno = errno;
    const long tid = long(::syscall(SYS_gettid));
    long asked = dumpRequest(tid, DumpAsked);
    if (g_threadDumpRequest.compare_exchange_strong(asked, dumpRequest(tid, DumpWriting))) {
        // backtrace() was used once by install(), so its unwinder is loaded
        // and it allocates nothing here.
        void *frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, g_threadDumpFd.load());
        g_threadDumpRequest.store(dumpRequest(tid, DumpDone));
    }
    errno = savedErrno;
}

// What /proc/self/task/<tid>/status says of a thread: its name and whether
// it blocks the dump signal (such a thread, like the GL driver's own workers,
// would never answer).
struct ThreadStatus
{
    char name[64];
    bool blocksDump;
};

ThreadStatus threadStatus(long tid)
{
    ThreadStatus status{};
    Out path;
    path.add("/proc/self/task/");
    path.addDec((unsigned long long)tid);
    path.add("/status");
    const int fd = ::open(path.data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return status;
    char buf[4096];
    int len = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf + len, size_t(int(sizeof(buf)) - 1 - len));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        len += int(n);
        if (len >= int(sizeof(buf)) - 1)
            break;
    }
    ::close(fd);
    buf[len] = 0;
    if (const char *name = std::strstr(buf, "Name:\t")) {
        name += 6;
        int i = 0;
        while (name[i] && name[i] != '\n' && i < int(sizeof(status.name)) - 1) {
            status.name[i] = name[i];
            ++i;
        }
        status.name[i] = 0;
    }
    if (const char *blocked = std::strstr(buf, "SigBlk:\t")) {
        blocked += 8;
        const std::uint64_t mask = parseHex(blocked);
        status.blocksDump = g_threadDumpSignal > 0 && (mask >> (g_threadDumpSignal - 1)) & 1U;
    }
    return status;
}

// Asks one thread for its frames and waits a bounded time for them.
void dumpOneThread(int fd, long tid, long deadlineMs)
{
    const ThreadStatus status = threadStatus(tid);
    Out head;
    head.add("\nThread 0x");
    head.addHex((unsigned long long)tid, 8);
    head.add(" (");
    head.add(status.name[0] ? status.name : "?");
    head.add("):\n");
    writeOut(fd, head);
    if (g_threadDumpSignal <= 0 || status.blocksDump) {
        static const char blocked[] = "  (signals blocked: no backtrace)\n";
        writeAll(fd, blocked, int(sizeof(blocked)) - 1);
        return;
    }
    const long asked = dumpRequest(tid, DumpAsked);
    const long writing = dumpRequest(tid, DumpWriting);
    g_threadDumpFd.store(fd);
    g_threadDumpRequest.store(asked);
    if (::syscall(SYS_tgkill, ::getpid(), pid_t(tid), g_threadDumpSignal) != 0) {
        g_threadDumpRequest.store(0);
        static const char gone[] = "  (thread gone)\n";
        writeAll(fd, gone, int(sizeof(gone)) - 1);
        return;
    }
    const long start = monotonicMs();
    const long answerBy = start + threadAnswerMs < deadlineMs ? start + threadAnswerMs : deadlineMs;
    while (g_threadDumpRequest.load() == asked && monotonicMs() < answerBy)
        sleepMs(1);
    long unanswered = asked;
    if (g_threadDumpRequest.compare_exchange_strong(unanswered, 0)) {
        static const char late[] = "  (no answer: no backtrace)\n";
        writeAll(fd, late, int(sizeof(late)) - 1);
        return;
    }
    // The thread took the request: its frames are being written.
    const long writtenBy = monotonicMs() + 2 * threadAnswerMs;
    while (g_threadDumpRequest.load() == writing && monotonicMs() < writtenBy)
        sleepMs(1);
    // A writer still busy after that keeps the request, so nothing else is
    // asked meanwhile: the caller stops here.
    long done = dumpRequest(tid, DumpDone);
    g_threadDumpRequest.compare_exchange_strong(done, 0);
}

// Whether a thread that took its request may still write to the report.
bool threadDumpWriterBusy()
{
    return (g_threadDumpRequest.load() & dumpStateMask) == DumpWriting;
}

// Every thread of the process but the calling one, in the order the kernel
// lists them (the first thread, the GUI thread, comes first).
void dumpOtherThreads(int fd, long selfTid)
{
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    static const char title[] = "\nOther threads:\n";
    writeAll(fd, title, int(sizeof(title)) - 1);
    const long deadline = monotonicMs() + allThreadsMs;
    alignas(8) char entries[4096];
    for (;;) {
        const long n = long(::syscall(SYS_getdents64, dir, entries, sizeof(entries)));
        if (n <= 0)
            break;
        for (long offset = 0; offset < n;) {
            unsigned short recordLength = 0;
            std::memcpy(&recordLength, entries + offset + 16, sizeof(recordLength));
            const char *name = entries + offset + 19;
            offset += recordLength;
            if (recordLength == 0)
                break;
            if (name[0] < '0' || name[0] > '9')
                continue;
            long tid = 0;
            for (const char *c = name; *c >= '0' && *c <= '9'; ++c)
                tid = tid * 10 + (*c - '0');
            if (tid == selfTid)
                continue;
            if (g_threadDumpRequest.load() != 0 || monotonicMs() >= deadline) {
                Out skipped;
                skipped.add("\nThread 0x");
                skipped.addHex((unsigned long long)tid, 8);
                skipped.add(": (not asked: out of time)\n");
                writeOut(fd, skipped);
                continue;
            }
            dumpOneThread(fd, tid, deadline);
        }
    }
    ::close(dir);
}

void crashSignalHandler(int sig, siginfo_t *, void *context)
{
    static std::atomic<long> reportingTid{0};
    if (g_handling.fetch_add(1) != 0) {
        // Another thread faulting while the first one reports waits here (it
        // still answers the report's request for its frames, which then show
        // where it faulted) until the report ends the process. A fault inside
        // the report itself ends it the way the signal would.
        if (reportingTid.load() != long(::syscall(SYS_gettid))) {
            for (int waited = 0; waited < 60000; waited += 10)
                sleepMs(10);
        }
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    reportingTid.store(long(::syscall(SYS_gettid)));
    const int savedErrno = errno;
    const LocalTime t = localNow();
    const unsigned tid = unsigned(::syscall(SYS_gettid));

    const char *name = signalName(sig);
    if (sig == SIGABRT) {
        if (const char *reason = g_terminateReason.load())
            name = reason;
    }
    const std::uint64_t addr = faultingInstruction(context);
    char module[512];
    std::uint64_t moduleBase = 0;
    moduleOfAddress(addr, module, sizeof(module), &moduleBase);
    char exe[512];
    std::uint64_t exeBase = 0;
    {
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        exe[n > 0 ? n : 0] = 0;
    }
    // The executable's lowest mapping is the code base.
    if (exe[0]) {
        const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof(buf) - 1);
            if (n > 0) {
                buf[n] = 0;
                const char *p = buf;
                exeBase = parseHex(p);
            }
            ::close(fd);
        }
    }

    Out text;
    text.add("An exception occured which wasnt handled!\nCode: ");
    text.add(name);
    text.add(" (0x");
    text.addHex(unsigned(sig), 8);
    text.add(")\nAddress: 0x");
    text.addHex(addr, 16);
    text.add(" (");
    text.add(module[0] ? module : "Unknown module!");
    text.add(")\nCodebase: 0x");
    text.addHex(exeBase, 16);
    text.add("\n\nPlease, send the crash dump via KORBO 2's feedback form\n(see the main menu 'Help/Feedback...')\n");

    void *frames[128];
    const int frameCount = ::backtrace(frames, 128);

    int logFd = -1;
    if (g_logPath[0])
        logFd = ::open(g_logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

    Out line;
    bool othersDumped = false;
    if (g_dumpFolder[0]) {
        Out path;
        path.add(g_dumpFolder);
        path.add("CrashDump_");
        path.addDec(unsigned(t.year % 100), 2);
        path.addChar('-');
        path.addDec(unsigned(t.month), 2);
        path.addChar('-');
        path.addDec(unsigned(t.day), 2);
        path.addChar('_');
        path.addDec(unsigned(t.hour), 2);
        path.addChar('-');
        path.addDec(unsigned(t.minute), 2);
        path.addChar('-');
        path.addDec(unsigned(t.second), 2);
        path.add(".dmp");
        const int dumpFd = ::open(path.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (dumpFd >= 0) {
            writeOut(dumpFd, text);
            Out head;
            head.add("\nSignal: ");
            head.addDec(unsigned(sig));
            head.add("\nThread: 0x");
            head.addHex(tid, 8);
            head.add("\nExecutable: ");
            head.add(exe);
            head.add("\n\nBacktrace:\n");
            writeOut(dumpFd, head);
            ::backtrace_symbols_fd(frames, frameCount, dumpFd);
            dumpOtherThreads(dumpFd, long(tid));
            othersDumped = true;
            // A thread still writing its frames writes them here: closed,
            // the number could go to a file another thread opens meanwhile,
            // and the frames into that file. The process ends in a moment,
            // which closes it.
            if (!threadDumpWriterBusy())
                ::close(dumpFd);
        } else {
            addLogHead(line, t, tid, " SYS-WRN");
            line.add("Cannot create crash dump!!!\r\n");
            writeOut(logFd, line);
            line.clear();
        }
    }

    addLogHead(line, t, tid, "   ERROR");
    line.add("UnhandledException!!!\r\n");
    addLogHead(line, t, tid, "        ");
    line.add("STACKTRACE:\r\n");
    writeOut(logFd, line);
    ::backtrace_symbols_fd(frames, frameCount, logFd);
    writeOut(logFd, text);
    if (logFd >= 0)
        ::close(logFd);

    writeOut(STDERR_FILENO, text);
    ::backtrace_symbols_fd(frames, frameCount, STDERR_FILENO);
    if (!othersDumped)
        dumpOtherThreads(STDERR_FILENO, long(tid));

    startMessageProgram(text);

    errno = savedErrno;
    // Let the signal end the process as it would have without us.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// ------------------------------------------------------------ thread stacks

constexpr size_t threadAltStackSize = 64 * 1024;

// The alternate signal stack of one thread, in memory of its own above a
// guard page; set up by the thread itself and given back when it ends.
class ThreadAltStack
{
public:
    ThreadAltStack()
    {
        const long page = ::sysconf(_SC_PAGESIZE);
        const size_t guard = page > 0 ? size_t(page) : 4096;
        const size_t size = guard + threadAltStackSize;
        void *memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED)
            return;
        ::mprotect(memory, guard, PROT_NONE);
        stack_t ss{};
        ss.ss_sp = static_cast<char *>(memory) + guard;
        ss.ss_size = threadAltStackSize;
        ss.ss_flags = 0;
        if (::sigaltstack(&ss, nullptr) != 0) {
            ::munmap(memory, size);
            return;
        }
        m_memory = memory;
        m_size = size;
    }
    ~ThreadAltStack()
    {
        if (!m_memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(m_memory, m_size);
    }
    ThreadAltStack(const ThreadAltStack &) = delete;
    ThreadAltStack &operator=(const ThreadAltStack &) = delete;

private:
    void *m_memory = nullptr;
    size_t m_size = 0;
};

struct ThreadStart
{
    void *(*routine)(void *);
    void *arg;
};

// The start routine of every thread created once the handler is installed.
// The stack is given back also when the thread ends through pthread_exit or
// cancellation, which unwind through this frame.
void *runWithAltStack(void *p)
{
    const ThreadStart start = *static_cast<ThreadStart *>(p);
    delete static_cast<ThreadStart *>(p);
    ThreadAltStack altStack;
    return start.routine(start.arg);
}

using PthreadCreate = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

PthreadCreate systemPthreadCreate()
{
    static const PthreadCreate next = reinterpret_cast<PthreadCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}

void onTerminate()
{
    g_terminateReason.store(std::current_exception() ? "C++ exception (using throw)"
                                                     : "std::terminate");
    std::abort();
}

} // namespace

namespace CrashHandler {

void install()
{
    if (g_installed.exchange(true))
        return;
    refreshUtcOffset();
    // backtrace() loads its unwinder on first use, which allocates: do it now,
    // not inside the handler.
    void *warm[4];
    ::backtrace(warm, 4);

    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = altStackSize;
    ss.ss_flags = 0;
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa{};
    sa.sa_sigaction = crashSignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int sig : g_signals)
        ::sigaction(sig, &sa, nullptr);
    std::set_terminate(onTerminate);

    // The signal that asks a thread for its frames; the hang watcher's stack
    // requests use another one.
    g_threadDumpSignal = SIGRTMIN + 8;
    struct sigaction dump{};
    dump.sa_sigaction = threadDumpHandler;
    sigemptyset(&dump.sa_mask);
    dump.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    ::sigaction(g_threadDumpSignal, &dump, nullptr);
    // Looked up now rather than by the first thread start.
    systemPthreadCreate();
}

void setDumpFolder(const QString &folderWithSeparator)
{
    refreshUtcOffset();
    copyPath(g_dumpFolder, folderWithSeparator);
}

void setLogFile(const QString &logFilePath)
{
    copyPath(g_logPath, logFilePath);
}

void setMessageCommand(const QString &program, const QString &option)
{
    // The option goes first so that no crash meanwhile starts half a command.
    g_messageOption[0] = 0;
    copyPath(g_messageProgram, program);
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!self.isEmpty())
        copyPath(g_selfName, self);
    const QByteArray bytes = option.toLocal8Bit();
    if (bytes.size() < int(sizeof(g_messageOption)))
        copyText(g_messageOption, int(sizeof(g_messageOption)), bytes);
}

QString dumpFileName(const QString &folderWithSeparator, int year, int month, int day, int hour,
                     int minute, int second)
{
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1CrashDump_%2-%3-%4_%5-%6-%7.dmp")
        .arg(folderWithSeparator, two(year % 100), two(month), two(day), two(hour), two(minute),
             two(second));
}

} // namespace CrashHandler

// Sanitizer runtimes wrap pthread_create themselves; those builds keep theirs.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KORBO_KEEP_SYSTEM_PTHREAD_CREATE
#endif
#endif
#ifndef KORBO_KEEP_SYSTEM_PTHREAD_CREATE
// Every thread started through here (QThread and std::thread included) gets
// an alternate signal stack of its own once the crash handler is installed,
// so that its stack overflow is reported too.
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *), void *arg)
{
    const PthreadCreate next = systemPthreadCreate();
    if (!next)
        return EAGAIN;
    if (!g_installed.load())
        return next(thread, attr, routine, arg);
    auto *start = new (std::nothrow) ThreadStart{routine, arg};
    if (!start)
        return next(thread, attr, routine, arg);
    const int result = next(thread, attr, runWithAltStack, start);
    if (result != 0)
        delete start;
    return result;
}
#endif
#endif
