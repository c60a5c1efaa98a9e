// How long a change made on a master takes to show on its slave's projector,
// beside the time it takes to show on the master's own output as the
// reference measured in the same run. Two whole editors run as network nodes
// in namespaces made here (tests/support/NetLab.h, needs root), each with its
// output window open and a probe reading the output's pixels back after each
// frame (tests/support/EditorNode.h). Every process reads the one
// CLOCK_MONOTONIC, so the master's moment of change and a node's moment of
// changed pixels compare directly.
//
// The master shows its own output only while it edits its own mapping, and
// sends edits only to the slave whose mapping it edits: the reference is
// measured with the local snapshot current, the slave with its snapshot
// current, each change applied the same way. Changes: a slice's opacity run
// as an OSC message (/korbo/project/slice1/opacity, 0 and 1 in turn, read at
// the output's centre) and a corner move (the slice's top-left output corner
// moved in and back, read near the output's top-left corner).
//
// Run under a display with GL (Xvfb and llvmpipe will do), as root:
//   bench_slavelag [changes per kind, even, default 24]
#include "tests/support/EditorNode.h"
#include "tests/support/NetLab.h"
#include "tests/support/NodeChild.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double FrameMs = 1000.0 / 60.0;
constexpr int ChangeTimeoutMs = 10000;

bool near(const QColor &c, const QColor &expected)
{
    return c.isValid() && qAbs(c.red() - expected.red()) < 40 && qAbs(c.green() - expected.green()) < 40
        && qAbs(c.blue() - expected.blue()) < 40;
}

struct Stats
{
    double median = 0;
    double p95 = 0;
    int count = 0;
};

Stats stats(std::vector<double> ms)
{
    Stats s;
    s.count = int(ms.size());
    if (ms.empty())
        return s;
    std::sort(ms.begin(), ms.end());
    s.median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    // Nearest rank.
    const size_t rank = size_t(std::ceil(0.95 * double(ms.size())));
    s.p95 = ms[std::max<size_t>(rank, 1) - 1];
    return s;
}

qint64 didNs(NodeChild &node)
{
    const QString line = node.waitFor(QStringLiteral("did "));
    return line.isEmpty() ? -1 : line.mid(4).toLongLong();
}

// Milliseconds from `since` to the first frame of node whose pixel (0 the
// centre, 1 the corner) shows expected; -1 when none came in time.
double lagMs(NodeChild &node, qint64 since, int pixel, const QColor &expected)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ChangeTimeoutMs) {
        const QString line = node.waitForWithin(QStringLiteral("pixels "), int(ChangeTimeoutMs - t.elapsed()));
        if (line.isEmpty())
            break;
        const QStringList w = line.split(QLatin1Char(' '));
        const qint64 ns = w.value(3).toLongLong();
        if (ns >= since && near(QColor(w.value(1 + pixel)), expected))
            return double(ns - since) / 1e6;
    }
    return -1;
}

// n changes of one kind on the master; the lag to `observer`'s output.
std::vector<double> measure(NodeChild &master, NodeChild &observer, const QString &kind, int n, int *missed)
{
    const QColor red(255, 0, 0), black(0, 0, 0);
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        const bool away = i % 2 == 0;
        int pixel = 0;
        if (kind == QLatin1String("opacity")) {
            master.command(QStringLiteral("osc /korbo/project/slice1/opacity %1").arg(away ? 0 : 1));
        } else {
            pixel = 1;
            master.command(away ? QStringLiteral("corner 0.3 0.2") : QStringLiteral("corner 0 0"));
        }
        const qint64 did = didNs(master);
        const double ms = did < 0 ? -1 : lagMs(observer, did, pixel, away ? black : red);
        if (ms < 0)
            ++*missed;
        else
            out.push_back(ms);
        // Let both outputs settle before the next change.
        master.idle(150);
        if (&observer != &master)
            observer.idle(50);
    }
    return out;
}

void printRow(const char *what, const Stats &s, double reference)
{
    std::printf("  %-22s %9.1f %9.1f %9.1f %9.1f %6d", what, s.median, s.p95, s.median / FrameMs, s.p95 / FrameMs,
                s.count);
    if (reference > 0)
        std::printf("   x%.2f of the reference", s.median / reference);
    std::printf("\n");
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_HASH_SEED", "0");
    if (argc > 1 && QByteArray(argv[1]) == "editor")
        return EditorNode::run(argc, argv);
    QCoreApplication app(argc, argv);
    // An even count: each kind ends where it began (the slice opaque, its
    // corner home), so the next kind starts from the same picture.
    int n = argc > 1 ? qMax(2, QByteArray(argv[1]).toInt()) : 24;
    n += n % 2;

    NetLab lab(QStringLiteral("b"));
    if (!lab.ok() || lab.addNode(1).isEmpty() || lab.addNode(2).isEmpty()) {
        std::printf("bench_slavelag: %s\n", qPrintable(lab.error()));
        return 1;
    }
    NodeChild master(QStringLiteral("master")), slave(QStringLiteral("slave"));
    master.startIn(lab, 1, {"editor", NodeChild::nodeId(1).toString(), "bench-master", "master"});
    slave.startIn(lab, 2, {"editor", NodeChild::nodeId(2).toString(), "bench-slave", "slave"});
    const QString S = NodeChild::nodeId(2).toString(QUuid::WithoutBraces);
    if (master.waitFor(QStringLiteral("ready")).isEmpty()
        || slave.waitFor(QStringLiteral("ready")).isEmpty()
        || master.waitForAnywhere(QStringLiteral("peer ") + S).isEmpty()) {
        std::printf("bench_slavelag: the nodes did not start\n");
        return 1;
    }

    // A red slice over the whole output, on both machines.
    master.command(QStringLiteral("colour 0 red-src"));
    didNs(master);
    master.command(QStringLiteral("attach ") + S);
    if (slave.waitFor(QStringLiteral("loaded ")).isEmpty()) {
        std::printf("bench_slavelag: the slave got no project\n");
        return 1;
    }
    slave.askUntil(QStringLiteral("look"), QStringLiteral("look "),
                   [](const QString &look) { return look.contains(QLatin1String("centre=#f")); }, 250);

    // The reference: the master's own output, its own mapping current.
    int missedMaster = 0, missedSlave = 0;
    master.command(QStringLiteral("select local"));
    master.waitFor(QStringLiteral("selected "));
    master.idle(500);
    const Stats masterOpacity = stats(measure(master, master, QStringLiteral("opacity"), n, &missedMaster));
    const Stats masterCorner = stats(measure(master, master, QStringLiteral("corner"), n, &missedMaster));

    // The slave, its mapping current on the master (once the master keeps
    // one for it).
    master.askUntil(QStringLiteral("snapshots"), QStringLiteral("snapshots "),
                    [&](const QString &snapshots) { return snapshots.contains(S); });
    master.command(QStringLiteral("select ") + S);
    master.waitFor(QStringLiteral("selected "));
    master.idle(500);
    const Stats slaveOpacity = stats(measure(master, slave, QStringLiteral("opacity"), n, &missedSlave));
    const Stats slaveCorner = stats(measure(master, slave, QStringLiteral("corner"), n, &missedSlave));

    std::printf("Lag from a change on the master to the changed output pixels (%d changes per kind; a 60 Hz "
                "frame is %.2f ms)\n",
                n, FrameMs);
    std::printf("  %-22s %9s %9s %9s %9s %6s\n", "", "median ms", "p95 ms", "med frm", "p95 frm", "seen");
    std::printf("OSC opacity change\n");
    printRow("master output (ref)", masterOpacity, 0);
    printRow("slave output", slaveOpacity, masterOpacity.median);
    std::printf("Corner move\n");
    printRow("master output (ref)", masterCorner, 0);
    printRow("slave output", slaveCorner, masterCorner.median);
    if (missedMaster || missedSlave)
        std::printf("Changes that never showed within %d ms: master %d, slave %d\n", ChangeTimeoutMs, missedMaster,
                    missedSlave);
    return 0;
}
