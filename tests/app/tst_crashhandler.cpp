#include "platform/CrashHandler.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void sleepMs(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000};
    while (::nanosleep(&ts, &ts) != 0) {
    }
}

long monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The file a descriptor names now; empty when it is closed.
QByteArray fileOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char target[1024];
    const ssize_t n = ::readlink(link, target, sizeof(target));
    return n > 0 ? QByteArray(target, int(n)) : QByteArray();
}

// A thread that writes its frames late, as one does on a machine busy with
// other work. The crash handler writes every frame list through
// backtrace_symbols_fd, and this executable's own definition below comes
// before the C library's: for the chosen thread it holds the frames back
// until the descriptor it was handed names another file than the one it was
// handed for (at most LateMs), and it holds the crashed thread's lines after
// that until the late thread is through (at most twice as long), so that the
// late frames come while the report still runs.
namespace LateWriter {
constexpr long LateMs = 2000;
constexpr char Marker[] = "late writer's frames\n";
std::atomic<long> tid{0};
std::atomic<int> handedFd{-1};
std::atomic<bool> through{false};
using Function = void (*)(void *const *, int, int);
Function real = nullptr;
} // namespace LateWriter

// Writes through a null pointer; not inlined, so the faulting instruction
// lies in its own code, just after its address.
__attribute__((noipa)) void faultHere()
{
    // A pointer the compiler cannot see through: a plain store, no trap.
    volatile int *volatile p = nullptr;
    *p = 1;
}

volatile bool g_stopRecursion = false;

// Recurses until the thread's stack is used up.
__attribute__((noipa)) int recurse(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    if (g_stopRecursion)
        return 0;
    return recurse(depth + 1) + frame[0];
}

std::atomic<int> g_threadsUp{0};
std::atomic<bool> g_spin{true};

// A thread busy in its own code when the crash comes (as a GL worker would be).
__attribute__((noipa)) void spinHere()
{
    while (g_spin.load(std::memory_order_relaxed)) {
    }
}

// A thread blocked in a system call (as a thread waiting on a lock would be).
__attribute__((noipa)) void waitHere(int fd)
{
    char byte = 0;
    while (::read(fd, &byte, 1) < 0) {
    }
}

void printThread(const char *what, const void *function)
{
    std::printf("%s=%llx tid=%lx\n", what,
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(function)),
                long(::syscall(SYS_gettid)));
    std::fflush(stdout);
}

// Set by the child that times its report: the handler writes the report's
// copy to the error output only once the dump and the log lines are written,
// and its frames' call there says when that was (monotonic, as the crash's
// own time stamp).
std::atomic<bool> g_stampReportEnd{false};

// "name=<monotonic ms>" on the standard output, with system calls only (a
// crash handler's thread may call it).
void printStamp(const char *name)
{
    char line[64];
    int n = 0;
    for (const char *c = name; *c && n < 32; ++c)
        line[n++] = *c;
    line[n++] = '=';
    char digits[24];
    int d = 0;
    for (long ms = monotonicMs(); ms > 0 || d == 0; ms /= 10)
        digits[d++] = char('0' + ms % 10);
    while (d > 0)
        line[n++] = digits[--d];
    line[n++] = '\n';
    (void)!::write(STDOUT_FILENO, line, size_t(n));
}

} // namespace

extern "C" void backtrace_symbols_fd(void *const *frames, int count, int fd)
{
    using namespace LateWriter;
    if (fd == STDERR_FILENO && g_stampReportEnd.exchange(false))
        printStamp("reportEnd");
    if (long(::syscall(SYS_gettid)) == tid.load()) {
        handedFd.store(fd);
        const QByteArray handedFor = fileOf(fd);
        const long until = monotonicMs() + LateMs;
        for (;;) {
            const QByteArray now = fileOf(fd);
            if ((!now.isEmpty() && now != handedFor) || monotonicMs() >= until)
                break;
            sleepMs(1);
        }
        (void)!::write(fd, Marker, sizeof(Marker) - 1);
        real(frames, count, fd);
        through.store(true);
        return;
    }
    if (handedFd.load() >= 0) {
        const long until = monotonicMs() + 2 * LateMs;
        while (!through.load() && monotonicMs() < until)
            sleepMs(1);
    }
    real(frames, count, fd);
}

namespace {

// The option with which the crash children start this executable again to
// show their crash message; that copy writes the text it was given to a file.
constexpr const char *MessageProbeOption = "--crash-message-probe";

// Child modes: install the handler with the folder from the environment, then
// crash the way the mode says. Runs before QTest so nothing else interferes.
[[noreturn]] void crashChild(const QByteArray &mode, const QString &folder)
{
    LateWriter::real = reinterpret_cast<LateWriter::Function>(::dlsym(RTLD_NEXT, "backtrace_symbols_fd"));
    if (!LateWriter::real)
        std::abort();
    CrashHandler::install();
    CrashHandler::setDumpFolder(folder + "/");
    CrashHandler::setLogFile(folder + "/korbo2_log.txt");
    CrashHandler::setMessageCommand(QString(), QString::fromLatin1(MessageProbeOption));
    if (mode == "std-thread-overflow") {
        std::thread thread([] { recurse(0); });
        thread.join();
    } else if (mode == "qthread-overflow") {
        // A QThread of a small stack, as the program's own threads are.
        std::unique_ptr<QThread> thread(QThread::create([] { recurse(0); }));
        thread->setStackSize(1024 * 1024);
        thread->start();
        thread->wait();
    } else if (mode == "segv") {
        std::printf("faultHere=%llx\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&faultHere)));
        std::fflush(stdout);
        faultHere();
    } else if (mode == "threads") {
        // Three more threads: one spinning, one blocked in read(), one that
        // blocks every signal (as the GL driver's workers do), then the first
        // thread faults.
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            std::abort();
        std::thread spinning([] {
            pthread_setname_np(pthread_self(), "Spinning");
            printThread("spinHere", reinterpret_cast<const void *>(&spinHere));
            ++g_threadsUp;
            spinHere();
        });
        std::thread waiting([fd = pipeFds[0]] {
            pthread_setname_np(pthread_self(), "Waiting");
            printThread("waitHere", reinterpret_cast<const void *>(&waitHere));
            ++g_threadsUp;
            waitHere(fd);
        });
        std::thread deaf([] {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, nullptr);
            pthread_setname_np(pthread_self(), "Deaf");
            ++g_threadsUp;
            spinHere();
        });
        while (g_threadsUp.load() < 3)
            std::this_thread::yield();
        g_stampReportEnd.store(true);
        printStamp("crash");
        faultHere();
    } else if (mode == "late-writer") {
        // A thread that opens files, as one saving work does, and a thread
        // whose frames come late; then the first thread faults.
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            std::abort();
        const QByteArray opened = QFile::encodeName(folder + "/opened.txt");
        std::thread opening([opened, fd = pipeFds[0]] {
            pthread_setname_np(pthread_self(), "Opening");
            ++g_threadsUp;
            while (LateWriter::handedFd.load() < 0)
                sleepMs(1);
            // Lower numbers free meanwhile stay taken, so that the file gets
            // the late thread's number as soon as that one is free.
            const int wanted = LateWriter::handedFd.load();
            for (int i = 0; i < 20000; ++i) {
                const int got = ::open(opened.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
                if (got == wanted)
                    break;
                if (got > wanted)
                    ::close(got);
                sleepMs(1);
            }
            waitHere(fd);
        });
        std::thread late([fd = pipeFds[0]] {
            pthread_setname_np(pthread_self(), "Late");
            LateWriter::tid.store(long(::syscall(SYS_gettid)));
            ++g_threadsUp;
            waitHere(fd);
        });
        while (g_threadsUp.load() < 2)
            std::this_thread::yield();
        faultHere();
    } else if (mode == "throw") {
        throw std::runtime_error("nobody catches this");
    }
    std::abort();
}

// The message copy: the text goes to "message.txt" in the crash folder.
int messageProbe(const char *text)
{
    QFile out(QString::fromLocal8Bit(qgetenv("KORBO_CRASH_FOLDER")) + "/message.txt");
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(text);
    return 0;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstCrashHandler : public QObject
{
    Q_OBJECT

    void runChild(const QByteArray &mode, QTemporaryDir &dir, QByteArray *dump, QByteArray *log,
                  QByteArray *output = nullptr, qint64 *pid = nullptr)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KORBO_CRASH_CHILD", QString::fromLatin1(mode));
        env.insert("KORBO_CRASH_FOLDER", dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        if (pid)
            *pid = child.processId();
        QVERIFY(ProgressWait::waitForEnd(child));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit); // the signal was re-raised
        if (output)
            *output = child.readAllStandardOutput();
        const QStringList dumps = QDir(dir.path()).entryList({"CrashDump_*.dmp"}, QDir::Files);
        QCOMPARE(dumps.size(), 1);
        QVERIFY(QRegularExpression("^CrashDump_\\d\\d-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.dmp$")
                    .match(dumps.first()).hasMatch());
        *dump = readAll(dir.filePath(dumps.first()));
        *log = readAll(dir.filePath("korbo2_log.txt"));
    }

private slots:
    void segmentationFaultLeavesDumpAndLogLines()
    {
        QTemporaryDir dir;
        QByteArray dump, log, output;
        runChild("segv", dir, &dump, &log, &output);
        QVERIFY(dump.startsWith("An exception occured which wasnt handled!\nCode: SIGSEGV"));
        // The address is the faulting instruction (in faultHere, whose start
        // the child printed), not the null data address, with its module.
        const QRegularExpressionMatch printed = QRegularExpression("faultHere=([0-9a-f]+)").match(QString::fromLatin1(output));
        QVERIFY2(printed.hasMatch(), output.constData());
        const quint64 function = printed.captured(1).toULongLong(nullptr, 16);
        const QRegularExpressionMatch reported =
            QRegularExpression("Address: 0x([0-9A-Fa-f]{16}) \\(([^)]*)\\)").match(QString::fromLatin1(dump));
        QVERIFY2(reported.hasMatch(), dump.constData());
        const quint64 address = reported.captured(1).toULongLong(nullptr, 16);
        QVERIFY2(address >= function && address < function + 64,
                 qPrintable(QString::number(address, 16) + " vs " + QString::number(function, 16)));
        QVERIFY2(reported.captured(2).endsWith("app_tst_crashhandler"), qPrintable(reported.captured(2)));
        QVERIFY(dump.contains("Please, send the crash dump via KORBO 2's feedback form"));
        QVERIFY(dump.contains("\nBacktrace:\n"));
        // Frames name the modules they are in; the test executable is among them.
        QVERIFY(dump.contains("app_tst_crashhandler"));
        QVERIFY(dump.count('\n') > 12);

        QVERIFY(QRegularExpression("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d 0x[0-9A-F]{8}    ERROR: UnhandledException!!!\r\n")
                    .match(QString::fromLatin1(log)).hasMatch());
        QVERIFY(log.contains("        : STACKTRACE:\r\n"));
        QVERIFY(log.indexOf("UnhandledException!!!") < log.indexOf("STACKTRACE:"));
        QVERIFY(log.contains("app_tst_crashhandler"));
    }

    // A thread other than the first that overflows its stack is reported
    // like any crash, and the user is shown the report's message by a
    // program of its own.
    void stackOverflowOnAnotherThreadIsReported_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::newRow("std::thread") << QByteArray("std-thread-overflow");
        QTest::newRow("QThread") << QByteArray("qthread-overflow");
    }

    void stackOverflowOnAnotherThreadIsReported()
    {
        QFETCH(QByteArray, mode);
        QTemporaryDir dir;
        QByteArray dump, log;
        qint64 pid = 0;
        runChild(mode, dir, &dump, &log, nullptr, &pid);
        QVERIFY2(dump.startsWith("An exception occured which wasnt handled!\nCode: SIGSEGV"), dump.constData());
        // The thread id of the main thread is the process id.
        const QRegularExpressionMatch thread = QRegularExpression("\nThread: 0x([0-9A-F]{8})\n").match(QString::fromLatin1(dump));
        QVERIFY2(thread.hasMatch(), dump.constData());
        QVERIFY(thread.captured(1).toLongLong(nullptr, 16) != pid);
        QVERIFY(log.contains("UnhandledException!!!"));

        const QString message = dir.filePath("message.txt");
        QVERIFY2(ProgressWait::waitFor([&] { return QFile::exists(message) && !readAll(message).isEmpty(); }, 20000),
                 "no crash message was shown");
        const QByteArray text = readAll(message);
        QVERIFY2(text.startsWith("An exception occured which wasnt handled!\nCode: SIGSEGV"), text.constData());
        QVERIFY(text.contains("Please, send the crash dump via KORBO 2's feedback form\n"
                              "(see the main menu 'Help/Feedback...')"));
    }

    // The report holds every thread's frames, not only the crashed one's: a
    // busy thread's frames hold the code it was running, a blocked thread's
    // its caller, and a thread that blocks signals is listed without frames
    // instead of holding the report up.
    void everyThreadIsInTheReport()
    {
        QTemporaryDir dir;
        QByteArray dump, log, output;
        runChild("threads", dir, &dump, &log, &output);
        // From the crash to the report's end, as the child's clock saw them:
        // the child's start and its end after the report are no part of the
        // report's waits for the threads.
        const QRegularExpressionMatch crashAt = QRegularExpression("\ncrash=(\\d+)\n").match(QString::fromLatin1(output));
        const QRegularExpressionMatch endAt = QRegularExpression("\nreportEnd=(\\d+)\n").match(QString::fromLatin1(output));
        QVERIFY2(crashAt.hasMatch() && endAt.hasMatch(), output.constData());
        const qint64 reportMs = endAt.captured(1).toLongLong() - crashAt.captured(1).toLongLong();
        QVERIFY2(reportMs >= 0 && reportMs < 15000,
                 qPrintable(QStringLiteral("the report waited too long for the threads: %1 ms").arg(reportMs)));
        const QString text = QString::fromLatin1(dump);
        QVERIFY2(text.startsWith("An exception occured which wasnt handled!\nCode: SIGSEGV"), dump.constData());
        const int others = text.indexOf("\nOther threads:\n");
        QVERIFY2(others > text.indexOf("\nBacktrace:\n"), dump.constData());

        // The frames listed under a thread's head, up to the next head.
        auto section = [&](const QString &head) {
            const int at = text.indexOf(head, others);
            if (at < 0)
                return QString();
            const int next = text.indexOf("\nThread 0x", at + head.size());
            return text.mid(at + head.size(), next < 0 ? -1 : next - at - head.size());
        };
        // Some frame of the section lies within 256 bytes after the function's start.
        auto holdsFrameIn = [](const QString &frames, quint64 function) {
            QRegularExpressionMatchIterator it = QRegularExpression("\\[0x([0-9a-f]+)\\]").globalMatch(frames);
            while (it.hasNext()) {
                const quint64 address = it.next().captured(1).toULongLong(nullptr, 16);
                if (address >= function && address < function + 256)
                    return true;
            }
            return false;
        };
        const QList<QPair<QString, QString>> threads = {{"spinHere", "Spinning"}, {"waitHere", "Waiting"}};
        for (const auto &thread : threads) {
            const QRegularExpressionMatch printed =
                QRegularExpression(thread.first + "=([0-9a-f]+) tid=([0-9a-f]+)").match(QString::fromLatin1(output));
            QVERIFY2(printed.hasMatch(), output.constData());
            const quint64 function = printed.captured(1).toULongLong(nullptr, 16);
            const QString tid = printed.captured(2).toUpper().rightJustified(8, QLatin1Char('0'));
            const QString head = QString("\nThread 0x%1 (%2):\n").arg(tid, thread.second);
            const QString frames = section(head);
            QVERIFY2(!frames.isEmpty(), qPrintable(head + " missing in:\n" + text));
            QVERIFY2(holdsFrameIn(frames, function), qPrintable(thread.first + " not in:\n" + frames));
        }
        QVERIFY2(QRegularExpression("\nThread 0x[0-9A-F]{8} \\(Deaf\\):\n  \\(signals blocked: no backtrace\\)\n")
                     .match(text).hasMatch(), dump.constData());
        // The crashed thread is not listed again among the others.
        const QRegularExpressionMatch crashed = QRegularExpression("\nThread: 0x([0-9A-F]{8})\n").match(text);
        QVERIFY(crashed.hasMatch());
        QVERIFY(!text.mid(others).contains("\nThread 0x" + crashed.captured(1)));
    }

    // A thread that took the report's request for its frames and is still
    // writing them when the report goes on without it: its frames go into
    // the report, never into a file another thread opened meanwhile, nor
    // into the log.
    void aLateThreadWritesIntoTheReportOnly()
    {
        QTemporaryDir dir;
        QByteArray dump, log;
        runChild("late-writer", dir, &dump, &log);
        QVERIFY2(QRegularExpression("\nThread 0x[0-9A-F]{8} \\(Late\\):\n").match(QString::fromLatin1(dump)).hasMatch(),
                 dump.constData());
        const QByteArray opened = readAll(dir.filePath("opened.txt"));
        QVERIFY2(!opened.contains(LateWriter::Marker), opened.constData());
        QVERIFY2(!log.contains(LateWriter::Marker), log.constData());
        QVERIFY2(dump.contains(LateWriter::Marker), dump.constData());
        // What came late follows the report's own lines.
        QVERIFY(dump.indexOf(LateWriter::Marker) > dump.indexOf("\nOther threads:\n"));
    }

    void uncaughtExceptionIsNamed()
    {
        QTemporaryDir dir;
        QByteArray dump, log;
        runChild("throw", dir, &dump, &log);
        QVERIFY(dump.contains("Code: C++ exception (using throw) (0x00000006)"));
    }

    void dumpFileNameUsesShortDate()
    {
        QCOMPARE(CrashHandler::dumpFileName("/data/", 2024, 1, 31, 13, 45, 10),
                 QString("/data/CrashDump_24-01-31_13-45-10.dmp"));
    }
};

int main(int argc, char *argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], MessageProbeOption) == 0)
        return messageProbe(argv[2]);
    const QByteArray mode = qgetenv("KORBO_CRASH_CHILD");
    if (!mode.isEmpty())
        crashChild(mode, QString::fromLocal8Bit(qgetenv("KORBO_CRASH_FOLDER")));
    KORBO_PIN_HASH_SEED();
    QCoreApplication app(argc, argv);
    TstCrashHandler tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_crashhandler.moc"
