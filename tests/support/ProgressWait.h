#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QThread>
#include <QtTest/QtTest>

#include <functional>
#include <unistd.h>

// Waits that follow a program's progress instead of a fixed patience. A
// machine busy with other work (the whole suite at once, beside other
// processes) may take many times as long as a quiet one for a step of the
// program, and a wall-clock patience tuned on one machine runs out on the
// other while the program is still at work. These waits give up only when the
// program's progress has stopped for a long time (a hang, a program that has
// nothing left to do, or one that has ended), or at a bound that only a
// program at work without end reaches.
namespace ProgressWait {

// No progress at all for this long is a hang: a program that is at work gets
// processor time every few hundred milliseconds even on the busiest machine,
// and no timer of the program is that long.
constexpr int StallMs = 60000;
// Everything the program tests wait for takes seconds on a quiet machine;
// this is far beyond what the busiest machine the suite has met needed, for
// a program that keeps working without ever reaching the state.
constexpr int HangMs = 240000;
// How often the state is looked at: screen grabs and log reads cost the
// program's display and the machine too.
constexpr int PollMs = 50;

// The processor time (in clock ticks) a process has had, all its threads
// together; -1 when there is no such process or it has ended (a zombie).
inline qint64 processorTicks(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Fields from the state on: state is 3 in proc(5), utime 14, stime 15.
    if (fields.size() < 13 || fields.at(0) == "Z" || fields.at(0) == "X")
        return -1;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong();
}

// The work of a program and of the processes it needs (its X server):
// grows while any of them runs; -1 once the first (the program) has ended.
inline std::function<qint64()> processorTimeOf(const QList<qint64> &pids)
{
    return [pids] {
        qint64 sum = 0;
        for (int i = 0; i < pids.size(); ++i) {
            const qint64 ticks = processorTicks(pids.at(i));
            if (ticks < 0 && i == 0)
                return qint64(-1);
            sum += qMax<qint64>(0, ticks);
        }
        return sum;
    };
}

// The display server the test runs on (cmake/run_qtest.sh starts one for
// each test and says which), 0 when unknown: the programs a test starts draw
// through it, and its work is theirs.
inline qint64 displayServerPid()
{
    return qEnvironmentVariableIntValue("KORBO_TEST_DISPLAY_PID");
}

// Waits, with the event loop running, until done() holds. progress()
// measures the program's work and must grow while the program works; -1
// says the program has ended, and the wait ends at once. Gives up when
// progress() has not grown for stallMs, or after hangMs in all.
inline bool waitWhileProgressing(const std::function<bool()> &done, const std::function<qint64()> &progress,
                                 int stallMs = StallMs, int hangMs = HangMs)
{
    if (done())
        return true;
    QElapsedTimer all, still;
    all.start();
    still.start();
    qint64 last = progress();
    while (all.elapsed() < hangMs && still.elapsed() < stallMs) {
        QTest::qWait(PollMs);
        if (done())
            return true;
        const qint64 now = progress();
        if (now < 0)
            return done();
        if (now != last) {
            last = now;
            still.restart();
        }
    }
    return done();
}

// Calls over() (which may block for a moment, as a process wait does) until
// it says the wait is over, for as long as work() grows: StallMs without its
// growth, HangMs in all. The callers' waits without the event loop share it.
inline void whileAtWork(const std::function<qint64()> &work, const std::function<bool()> &over)
{
    QElapsedTimer all, still;
    all.start();
    still.start();
    qint64 last = work();
    while (all.elapsed() < HangMs && still.elapsed() < StallMs) {
        if (over())
            return;
        const qint64 now = work();
        if (now != last) {
            last = now;
            still.restart();
        }
    }
}

// Waits without the event loop, as QProcess::waitForFinished does, until
// process has ended: for as long as it (or the display server it draws
// through) is at work, StallMs without any of their work, or HangMs in all.
// True once it has ended, also when its end was seen before the call: any
// wait of the test that runs its events (a qWait after a key, a QTRY) may
// collect a process that ended at once. False for a process that was never
// started or could not start.
inline bool waitForEnd(QProcess &process, qint64 displayPid = displayServerPid())
{
    if (process.state() == QProcess::NotRunning)
        return !process.program().isEmpty() && process.error() != QProcess::FailedToStart;
    whileAtWork(processorTimeOf({process.processId(), displayPid}),
                [&] { return process.waitForFinished(50) || process.state() == QProcess::NotRunning; });
    return process.state() == QProcess::NotRunning;
}

// Waits, as QProcess::waitForStarted does, until process runs its program:
// for as long as the new process is at work loading it, StallMs without its
// work, or HangMs in all. False, as there, when it could not start.
inline bool waitForStart(QProcess &process)
{
    if (process.state() != QProcess::Starting)
        return process.state() == QProcess::Running;
    whileAtWork(processorTimeOf({process.processId()}),
                [&] { return process.waitForStarted(50) || process.state() != QProcess::Starting; });
    return process.state() == QProcess::Running;
}

// Waits without the event loop, as QProcess::waitForReadyRead does, until
// process has written a whole line: for as long as it (or the display server
// it draws through) is at work, StallMs without any of their work, or HangMs
// in all. False when it ended, or gave up, without one.
inline bool waitForLine(QProcess &process, qint64 displayPid = displayServerPid())
{
    if (process.canReadLine())
        return true;
    if (process.state() == QProcess::NotRunning)
        return false;
    whileAtWork(processorTimeOf({process.processId(), displayPid}), [&] {
        process.waitForReadyRead(50);
        return process.canReadLine() || process.state() != QProcess::Running;
    });
    return process.canReadLine();
}

// The X server the test's own windows are drawn by: the one the test runner
// started for this run (displayServerPid), and any a test started for
// itself and named with watchDisplayServer.
inline QList<qint64> &displayServers()
{
    static QList<qint64> servers = [] {
        QList<qint64> pids;
        if (const qint64 pid = displayServerPid(); pid > 0)
            pids.append(pid);
        return pids;
    }();
    return servers;
}
inline void watchDisplayServer(qint64 pid)
{
    if (pid > 0 && !displayServers().contains(pid))
        displayServers().append(pid);
}
// Before the server ends: its process id may be reused.
inline void forgetDisplayServer(qint64 pid)
{
    displayServers().removeAll(pid);
}

// How long (ns) each thread of a process has waited, runnable, for a
// processor since it began (the second field of its schedstat), by thread
// id. False when none of its threads' schedstat can be read.
inline bool readRunQueueDelays(qint64 pid, QHash<qint64, qint64> &delays)
{
    const QStringList tids =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool any = false;
    for (const QString &tid : tids) {
        QFile file(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
        bool ok = false;
        const qint64 waited = fields.size() >= 2 ? fields.at(1).toLongLong(&ok) : 0;
        if (!ok)
            continue;
        delays.insert(tid.toLongLong(), waited);
        any = true;
    }
    return any;
}

// The patience of a wait for work of the test process itself (its own
// windows, timers and threads): quietMs is what the wait allows on a quiet
// machine, and a quiet machine still gives up after about that long, so a
// failure stays quick. On a busy machine the test's threads and its X server
// wait for a processor, and the time they lose is no time the program could
// use: the patience grows by the longest such wait of any one of their
// threads during the wait. Where the kernel does not tell that wait
// (no schedstat), the wait goes on past quietMs while the test process or its
// X server still gets processor time, up to StallMs without it. Never longer
// than hangMs in wall time.
class Patience
{
public:
    explicit Patience(int quietMs, int stepMs = PollMs, int hangMs = HangMs)
        : m_quietMs(qMax(0, quietMs)), m_stepMs(qMax(1, stepMs)), m_hangMs(hangMs)
    {
    }

    // Lets the event loop run for one step and says true, or says false when
    // the patience is spent. Called after each look at the state that did not
    // find it.
    bool waitStep()
    {
        if (!m_wall.isValid()) {
            begin();
            m_stepped = true;
            QTest::qWait(0);
            return true;
        }
        if (spent())
            return false;
        QTest::qWait(m_stepMs);
        m_sleptMs += m_stepMs;
        return true;
    }
    // For loops that wait in their own way (without the event loop, or on
    // another thread's work): whether the patience is spent; the first call
    // begins it.
    bool expired()
    {
        if (!m_wall.isValid()) {
            begin();
            return false;
        }
        return spent();
    }

    qint64 wallMs() const { return m_wall.isValid() ? m_wall.elapsed() : 0; }
    int quietMs() const { return m_quietMs; }
    // What the busy machine has added to quietMs so far.
    qint64 addedMs() const
    {
        if (m_byDelay)
            return m_addedMs;
        return qMax<qint64>(0, wallMs() - m_quietMs);
    }
    // Whether the patience grew by the processor waits (schedstat) rather
    // than by the processes' work going on.
    bool measuresDelays() const { return m_byDelay; }

    // The account of a wait that gave up on `what`.
    QString account(const QString &what) const
    {
        QString text = QStringLiteral("Waited %1 ms in wall time for %2: %3 ms allowed on a quiet machine")
                           .arg(QString::number(wallMs()), what, QString::number(m_quietMs));
        if (m_byDelay)
            text += QStringLiteral(", %1 ms added for the longest time a thread of the test or of its X server "
                                   "waited for a processor")
                        .arg(m_addedMs);
        else
            text += QStringLiteral(", then %1 ms more while the test or its X server was still at work "
                                   "(their processor wait unknown)")
                        .arg(addedMs());
        if (wallMs() >= m_hangMs)
            text += QStringLiteral("; ended at the bound of %1 ms").arg(m_hangMs);
        return text;
    }

private:
    QList<qint64> watched() const
    {
        QList<qint64> pids{qint64(::getpid())};
        pids += displayServers();
        return pids;
    }

    void begin()
    {
        m_wall.start();
        m_byDelay = readRunQueueDelays(::getpid(), m_before);
        for (const qint64 server : displayServers())
            readRunQueueDelays(server, m_before);
        if (!m_byDelay) {
            m_ticks = processorTimeOf(watched());
            m_lastTicks = m_ticks();
            m_still.start();
        }
        m_measured.start();
    }

    // The longest wait for a processor of any one thread since the wait
    // began; a thread begun since counts all of its own.
    void measureDelays()
    {
        QHash<qint64, qint64> now;
        for (const qint64 pid : watched())
            readRunQueueDelays(pid, now);
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            m_addedMs = qMax(m_addedMs, (it.value() - m_before.value(it.key(), 0)) / 1000000);
        m_measured.restart();
    }

    bool spent()
    {
        const qint64 wall = m_wall.elapsed();
        if (wall >= m_hangMs)
            return true;
        // Never less patient than QtTest's own QTRY, which counts its steps
        // of sleep: a look at the state that takes long on its own (a
        // drawing pass of the test's thread) is no time waited.
        if (m_stepped && m_sleptMs < m_quietMs)
            return false;
        if (m_byDelay) {
            // Threads that end during the wait take their account along:
            // look now and then, and always before giving up.
            if (m_measured.elapsed() >= 250 || wall >= m_quietMs + m_addedMs)
                measureDelays();
            return wall >= m_quietMs + m_addedMs;
        }
        const qint64 ticks = m_ticks();
        if (ticks != m_lastTicks) {
            m_lastTicks = ticks;
            m_still.restart();
        }
        return wall >= m_quietMs && m_still.elapsed() >= StallMs;
    }

    const int m_quietMs;
    const int m_stepMs;
    const int m_hangMs;
    QElapsedTimer m_wall;
    QElapsedTimer m_measured;
    bool m_byDelay = false;
    QHash<qint64, qint64> m_before;
    qint64 m_addedMs = 0;
    bool m_stepped = false;
    qint64 m_sleptMs = 0;
    std::function<qint64()> m_ticks;
    qint64 m_lastTicks = 0;
    QElapsedTimer m_still;
};

// QTest::qWaitFor with the patience above: waits, with the event loop
// running, until predicate() holds; gives up after timeoutMs on a quiet
// machine, later on a busy one (Patience).
template <typename Predicate>
bool waitFor(Predicate predicate, int timeoutMs = 5000)
{
    Patience patience(timeoutMs);
    while (!predicate()) {
        if (!patience.waitStep())
            return predicate();
    }
    return true;
}

// waitFor without the event loop: the test's thread runs no event while it
// waits (a test that checks what another thread did on its own, before the
// GUI thread ran any of it), and looks every stepMs.
template <typename Predicate>
bool waitWithoutEvents(Predicate predicate, int timeoutMs = 5000, int stepMs = 2)
{
    Patience patience(timeoutMs);
    while (!predicate()) {
        if (patience.expired())
            return predicate();
        QThread::msleep(stepMs);
    }
    return true;
}

// QTest::qWaitForWindowExposed and qWaitForWindowActive (a QWindow or a
// QWidget) with the patience of waitFor.
template <typename Window>
bool waitForWindowExposed(Window *window, int timeoutMs = 5000)
{
    return waitFor([&] { return QTest::qWaitForWindowExposed(window, 0); }, timeoutMs);
}
template <typename Window>
bool waitForWindowActive(Window *window, int timeoutMs = 5000)
{
    return waitFor([&] { return QTest::qWaitForWindowActive(window, 0); }, timeoutMs);
}

// QtTest's watchdog ends a test function after five minutes: a function
// with several waits for a program on a busy machine may need longer, and a
// wait that gives up must be able to say so. Before QTest::qExec; CTest's
// time limit of the test still bounds it.
inline void allowLongTestFunctions()
{
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(30 * 60 * 1000));
}

} // namespace ProgressWait

// QtTest's QTRY_VERIFY and QTRY_COMPARE (with or without _WITH_TIMEOUT) with
// the patience above in place of their fixed one: the timeout they are given
// is what a quiet machine allows. A wait that gave up says what it waited
// for, how long, and how much the busy machine added, before the check's own
// failure; it does not wait a second time as QtTest does to tell how long
// would have done.
#undef QTRY_LOOP_IMPL
#define QTRY_LOOP_IMPL(expr, patience)                                                                    \
    while (!(expr) && (patience).waitStep()) {                                                            \
    }
#undef QTRY_TIMEOUT_DEBUG_IMPL
#define QTRY_TIMEOUT_DEBUG_IMPL(expr, patience)                                                           \
    if (!(expr))                                                                                          \
        QTest::qWarn(qPrintable((patience).account(QString::fromUtf8("\"" #expr "\""))), __FILE__, __LINE__);
#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout)                                                                          \
    ProgressWait::Patience qt_test_patience((timeout), (timeout) < 350 ? (timeout) / 7 + 1 : 50);        \
    QTRY_LOOP_IMPL((expr), qt_test_patience)                                                              \
    QTRY_TIMEOUT_DEBUG_IMPL((expr), qt_test_patience)
