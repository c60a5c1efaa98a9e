#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QtTest/QtTest>

#include <functional>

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
