// What keeping the backup (the autosave copy beside the project file) costs a
// show: the real editor holds a saved project of 1,024 slices while an OSC
// fader sends the first slice's opacity 60 times a second over UDP to its
// input port, for a few seconds at a time. Two ways of keeping the backup
// take turns, in the same run:
// - "every change": the backup is rewritten for every change the project
//   notes, whether the undo history stores the change as a step or holds it
//   back (folded into a step still open) - the reference;
// - "per step": the program's own way: rewritten when the history stores a
//   step, and a change it holds back reaches the backup when it stores it or
//   Project::BackupDueMs after the change, whichever comes first.
// For each: fader values applied per second (the port keeps only the newest
// value of an address while the GUI thread is busy, so a slow GUI thread
// drops values), the GUI thread's response (the lateness of a 10 ms timer:
// median, 95th percentile and worst), the backups written per second and the
// GUI time they took, and how long after the last change the backup on disk
// holds the project as it is (polled). Ratios: per step / every change.
//
// Run under a display with GL (xvfb-run -a -s "-screen 0 1920x1080x24 +extension GLX"):
//   bench_backup [seconds per ride, default 4] [rides per way, default 2]
#include "model/HistoryStack.h"
#include "model/ProjectAutosave.h"
#include "model/Parameter.h"
#include "tests/support/OscDatagram.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include "control/OSCPort.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int Columns = 32;
constexpr int Rows = 32;
constexpr int FaderHz = 60;
constexpr int TickMs = 10;

// The GUI thread's time by what it handled: each event it delivered at the
// top level (not from inside another), by its receiver (a timer by its
// owner) and the event's kind.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    struct Spent
    {
        qint64 ns = 0;
        int count = 0;
    };
    bool timing = false;
    QHash<QString, Spent> spent;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!timing || m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++m_depth;
        const QString what = nameOf(receiver, event->type());
        QElapsedTimer clock;
        clock.start();
        const bool taken = QApplication::notify(receiver, event);
        Spent &s = spent[what];
        s.ns += clock.nsecsElapsed();
        ++s.count;
        --m_depth;
        return taken;
    }

private:
    static QString nameOf(QObject *receiver, QEvent::Type type)
    {
        const bool timer = qobject_cast<QTimer *>(receiver) && receiver->parent();
        const QObject *named = timer ? receiver->parent() : receiver;
        QString kind;
        switch (type) {
        case QEvent::MetaCall:
            kind = QStringLiteral("queued call");
            break;
        case QEvent::Timer:
            kind = QStringLiteral("timer");
            break;
        case QEvent::UpdateRequest:
        case QEvent::Paint:
            kind = QStringLiteral("repaint");
            break;
        case QEvent::Expose:
            kind = QStringLiteral("expose");
            break;
        default:
            kind = QStringLiteral("event %1").arg(int(type));
        }
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(named->metaObject()->className()), kind);
    }

    int m_depth = 0;
};

struct Stats
{
    double median = 0;
    double p95 = 0;
    double worst = 0;
};

Stats stats(std::vector<double> values)
{
    Stats s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.median = values[values.size() / 2];
    s.p95 = values[std::min(values.size() - 1, size_t(std::ceil(0.95 * double(values.size()))) - 1)];
    s.worst = values.back();
    return s;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct Ride
{
    double appliedPerSecond = 0;
    Stats lateMs;
    double backupsPerSecond = 0;
    double backupMsPerSecond = 0; // GUI time spent writing backups, per second
    double backupAfterStopMs = 0; // last change applied -> backup on disk holds it
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The project file as the backup writes it now.
QByteArray projectFile(Project &project)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    out << QStringLiteral("SKRB2") << qint32(Project::FormatVersion);
    project.store(out, Project::StoreFull);
    return bytes;
}

class Bench : public ToolWindow
{
public:
    bool everyChange = false;
    QElapsedTimer clock;
    int backups = 0;
    qint64 backupNs = 0;
    std::vector<qint64> backupEndsNs;   // when each backup was written
    std::vector<qint64> backupStartsNs; // and when it began

    bool start(const QString &file)
    {
        if (!startWindow())
            return false;
        if (!writeSliceGridProject(file, Columns, Rows) || !project->loadFromFile(file, false))
            return false;
        if (!ProgressWait::waitFor([this] { return !project->busy() && project->areas().size() == Columns * Rows; },
                                   60000))
            return false;
        clock.start();
        ProjectHooks &hooks = project->hooks();
        // Counts the backups and the GUI time they take.
        auto write = hooks.writeAutosave;
        hooks.writeAutosave = [this, write] {
            const qint64 begin = clock.nsecsElapsed();
            write();
            const qint64 end = clock.nsecsElapsed();
            backupNs += end - begin;
            ++backups;
            backupStartsNs.push_back(begin);
            backupEndsNs.push_back(end);
        };
        // The reference: a change the history does not store now is written
        // all the same, at once.
        auto push = hooks.pushHistoryState;
        hooks.pushHistoryState = [this, push](const QByteArray &state) {
            const bool stored = push(state);
            if (everyChange && !stored && project->autosaveEnabled())
                project->hooks().writeAutosave();
            return stored;
        };
        return true;
    }

    Parameter *fader() const { return project->areas().first()->opacityParameter(); }

    Ride ride(double seconds)
    {
        Ride r;
        const quint16 port = context().oscInputPort()->port();
        // Applied values, and when the last one was.
        int applied = 0;
        qint64 lastAppliedNs = 0;
        QMetaObject::Connection counting = QObject::connect(fader(), &Parameter::valueChange, [&] {
            ++applied;
            lastAppliedNs = clock.nsecsElapsed();
        });
        // The GUI thread's response: how late each 10 ms tick comes.
        std::vector<double> late;
        qint64 lastTickNs = clock.nsecsElapsed();
        QTimer ticks;
        ticks.setTimerType(Qt::PreciseTimer);
        ticks.setInterval(TickMs);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            late.push_back(std::max(0.0, double(now - lastTickNs) / 1e6 - TickMs));
            lastTickNs = now;
        });
        const int backupsBefore = backups;
        const qint64 backupNsBefore = backupNs;

        std::atomic<bool> done{false};
        std::atomic<int> sent{0};
        float lastSent = 0;
        std::thread desk([&] {
            QUdpSocket socket;
            const auto period = std::chrono::microseconds(1000000 / FaderHz);
            auto next = std::chrono::steady_clock::now();
            const int count = int(seconds * FaderHz);
            for (int i = 0; i < count; ++i) {
                // A slow sweep: every value differs from the one before.
                const float value = float(0.5 + 0.4 * std::sin(i * 0.05));
                socket.writeDatagram(OscDatagram::oscMessage("/korbo/project/slice1/opacity", value),
                                     QHostAddress::LocalHost, port);
                lastSent = value;
                sent = i + 1;
                next += period;
                std::this_thread::sleep_until(next);
            }
            done = true;
        });
        const qint64 startNs = clock.nsecsElapsed();
        ticks.start();
        auto *app = static_cast<TimedApplication *>(QCoreApplication::instance());
        app->timing = !everyChange;
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        app->timing = false;
        desk.join();
        const double rideS = double(clock.nsecsElapsed() - startNs) / 1e9;
        ticks.stop();
        // The last value arrives.
        ProgressWait::waitFor([&] { return qAbs(fader()->normalizedValue() - double(lastSent)) < 1e-3; }, 10000);
        QObject::disconnect(counting);
        r.appliedPerSecond = applied / rideS;
        r.lateMs = stats(late);
        r.backupsPerSecond = (backups - backupsBefore) / rideS;
        r.backupMsPerSecond = double(backupNs - backupNsBefore) / 1e6 / rideS;

        // The backup on disk holds the project as it is now: the first
        // backup begun after the last change holds it.
        const QByteArray expected = projectFile(*project);
        const QString backup = project->autosaveFileName();
        ProgressWait::waitFor([&] { return readFile(backup) == expected; }, 10000);
        r.backupAfterStopMs = -1;
        for (size_t i = 0; i < backupStartsNs.size(); ++i) {
            if (backupStartsNs[i] >= lastAppliedNs) {
                r.backupAfterStopMs = double(backupEndsNs[i] - lastAppliedNs) / 1e6;
                break;
            }
        }
        if (readFile(backup) != expected)
            r.backupAfterStopMs = -1;
        // The history stores what it holds before the next ride.
        ProgressWait::waitFor([this] { return !ProjectHistory::stackOf(project)->hasPending(); }, 10000);
        QTest::qWait(200);
        return r;
    }
};

void print(const char *name, const std::vector<Ride> &rides)
{
    for (const Ride &r : rides) {
        std::printf("%-13s applied %5.1f/s  GUI late median %5.1f ms p95 %6.1f ms worst %6.1f ms  "
                    "backups %5.1f/s taking %6.1f ms/s  backup holds the last change %6.0f ms after it\n",
                    name, r.appliedPerSecond, r.lateMs.median, r.lateMs.p95, r.lateMs.worst, r.backupsPerSecond,
                    r.backupMsPerSecond, r.backupAfterStopMs);
    }
}

template <typename F>
double medianOf(const std::vector<Ride> &rides, F field)
{
    std::vector<double> v;
    for (const Ride &r : rides)
        v.push_back(field(r));
    return median(v);
}

} // namespace

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    korboUseProgramSurfaceFormat();
    TimedApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    const QStringList args = app.arguments();
    const double seconds = args.size() > 1 ? args.at(1).toDouble() : 4.0;
    const int rides = args.size() > 2 ? args.at(2).toInt() : 2;

    QTemporaryDir dir;
    Bench bench;
    if (!bench.start(dir.filePath(QStringLiteral("show.kbo")))) {
        std::printf("the editor did not start with the project\n");
        return 1;
    }
    std::printf("%d slices, fader %d Hz, %.1f s a ride, %d rides each way\n", Columns * Rows, FaderHz, seconds,
                rides);
    std::vector<Ride> every, perStep;
    for (int i = 0; i < rides; ++i) {
        bench.everyChange = true;
        every.push_back(bench.ride(seconds));
        bench.everyChange = false;
        perStep.push_back(bench.ride(seconds));
    }
    print("every change", every);
    print("per step", perStep);

    auto ratio = [&](auto field) { return medianOf(perStep, field) / std::max(1e-9, medianOf(every, field)); };
    std::printf("per step / every change (medians): applied values %.2f, GUI lateness p95 %.2f, "
                "backup GUI time %.2f, backups written %.2f\n",
                ratio([](const Ride &r) { return r.appliedPerSecond; }),
                ratio([](const Ride &r) { return r.lateMs.p95; }),
                ratio([](const Ride &r) { return r.backupMsPerSecond; }),
                ratio([](const Ride &r) { return r.backupsPerSecond; }));
    std::printf("backup holds the last change after (median): every change %.0f ms, per step %.0f ms\n",
                medianOf(every, [](const Ride &r) { return r.backupAfterStopMs; }),
                medianOf(perStep, [](const Ride &r) { return r.backupAfterStopMs; }));
    // Where the GUI thread's time went in the per-step rides.
    double ridden = seconds * rides;
    std::vector<std::pair<qint64, QString>> spent;
    for (auto it = app.spent.cbegin(); it != app.spent.cend(); ++it)
        spent.emplace_back(it.value().ns, it.key());
    std::sort(spent.rbegin(), spent.rend());
    std::printf("GUI thread in the per-step rides, by what it handled (ms a second, times a second):\n");
    for (size_t i = 0; i < std::min<size_t>(spent.size(), 10); ++i) {
        const TimedApplication::Spent &s = app.spent.value(spent[i].second);
        std::printf("  %-44s %6.1f ms/s %6.1f/s\n", qPrintable(spent[i].second), double(s.ns) / 1e6 / ridden,
                    s.count / ridden);
    }
    // What one history state and one backup of this show cost.
    constexpr int Takes = 5;
    QElapsedTimer took;
    took.start();
    int stateBytes = 0;
    for (int i = 0; i < Takes; ++i)
        stateBytes = bench.project->historyBytes().size();
    const double stateMs = double(took.nsecsElapsed()) / 1e6 / Takes;
    took.restart();
    for (int i = 0; i < Takes; ++i)
        bench.project->hooks().writeAutosave();
    const double backupMs = double(took.nsecsElapsed()) / 1e6 / Takes;
    std::printf("one history state: %d bytes, %.1f ms to take; one backup: %.1f ms to write\n", stateBytes, stateMs,
                backupMs);
    bench.closeWindow();
    return 0;
}
