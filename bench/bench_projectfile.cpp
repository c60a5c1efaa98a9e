// Saving and loading a project of 1024 slices, each with two vector masks and
// a warp processor holding one point operation, against writing and reading
// the same number of bytes with plain file I/O in the same run. Prints each
// time and the ratio (lower is better), where the load's time goes, and what
// the first frame after it adds: the slices' geometry and their masks.

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/PointWarpOperation.h"
#include "model/PolygonRecord.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectLoadTimes.h"
#include "model/QOpenGLTrapezoidToArrayTessellator2.h"
#include "model/VectorMask.h"
#include "model/WarpMatrixParameter.h"
#include "model/WarpOperationFactory.h"
#include "model/WarpProcessor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Loads are checked against this count, so the project built by fill() must hold exactly this many
// primitives.
constexpr int sliceCount = 1024;
// Odd, so that the median is a measured round: of 5 sorted times, index 2 is the third smallest.
constexpr int rounds = 5;

// Median of the rounds, in milliseconds.
double timeMs(const std::function<void()> &work)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        // Nanoseconds to milliseconds, so a round of 2,500,000 ns is kept as 2.5.
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A triangle whose second corner moves down by offset, which gives the masks of different slices
// different outlines. The mask is handed back as a raw pointer and fill() passes it straight to
// the slice.
VectorMask *makeMask(Area *slice, int side, double offset)
{
    auto *mask = new VectorMask(slice, side);
    for (const QPointF &p : {QPointF(0.1, 0.1), QPointF(0.9, 0.1 + offset), QPointF(0.5, 0.9)}) {
        VectorFigureNode node;
        node.point = p;
        mask->appendNode(node);
    }
    return mask;
}

// Builds the slices first and adds them to the project in one call at the end. The mask offsets
// grow with the index: slice 1000 has its moving corner at y 0.2 in the output mask and 0.3 in the
// input mask. The largest offset is about 0.2, so every triangle stays inside the unit square and
// keeps its area.
void fill(Project &project)
{
    project.clear();
    QList<MapPrimitive *> items;
    for (int i = 0; i < sliceCount; ++i) {
        Area *slice = project.newQuadArea();
        slice->addMask(makeMask(slice, VectorMask::OutputSide, i * 1e-4));
        slice->addMask(makeMask(slice, VectorMask::InputSide, i * 2e-4));
        auto *warp = new WarpProcessor;
        auto *op = new PointWarpOperation;
        op->setBounds(QRectF(0, 0, 1, 1));
        warp->matrix()->operations() << op;
        slice->processors().addProcessor(warp);
        items << slice;
    }
    project.addPrimitives(items);
}

} // namespace

// The steps depend on each other: the saves produce the file that the loads read and whose size
// the plain writes use, the geometry and mask figures need the loaded slices, and the plain reads
// need the file left by the plain writes.
int main(int argc, char *argv[])
{
    // Qt picks a random hash seed for each process unless this is set, and takes it at the first
    // use of hashing, so it has to come before the application object. A fixed seed keeps QHash
    // iteration order the same from run to run.
    qputenv("QT_HASH_SEED", "0");
    QCoreApplication app(argc, argv);
    // Keeps the cost of log output out of the timings. The messages of qFatal still appear, since
    // fatal messages cannot be filtered.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    registerProcessorPrototypes();
    registerWarpOperations();

    QTemporaryDir dir;
    const QString projectPath = dir.filePath(QStringLiteral("bench.kbo"));
    const QString plainPath = dir.filePath(QStringLiteral("plain.bin"));

    WorkContext context;
    Project project(&context);
    fill(project);

    const double saveMs = timeMs([&] {
        // The file is passed on unopened and is not committed here. A QSaveFile puts its contents
        // at the target path only on commit, so saveToDevice has to do both.
        QSaveFile out(projectPath);
        if (!project.saveToDevice(&out, false))
            qFatal("saving failed");
    });
    // Taken after the saves, when the file exists. This size sets the payload of the plain write
    // and read.
    const qint64 bytes = QFileInfo(projectPath).size();

    WorkContext loadContext;
    // A project of its own, so the one being saved stays untouched. The first round loads into an
    // empty project, the other rounds into one that already holds the slices of the round before.
    Project loaded(&loadContext);
    std::vector<ProjectLoadTimes> phases;
    const double loadMs = timeMs([&] {
        // A load that reports success but yields another number of slices also ends the run, so a
        // partial load is never timed as a good one.
        if (!loaded.loadFromFile(projectPath, false) || loaded.primitiveCount() != sliceCount)
            qFatal("loading failed");
        // Fetched right after each load, before the next one starts, so phases gets one entry per
        // round.
        phases.push_back(lastProjectLoadTimes());
    });
    // The member pointer selects the phase. Each phase gets its own median, possibly from
    // different rounds, so the printed phases need not add up to the load time.
    auto phaseMs = [&phases](qint64 ProjectLoadTimes::*field) {
        std::vector<double> values;
        for (const ProjectLoadTimes &p : phases)
            values.push_back(double(p.*field) / 1e6);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };

    // What the first frame after the load adds: every slice's geometry (its
    // mesh, edges and mask outlines), and the masks' tessellation.
    const QList<MapPrimitive *> slices = loaded.orderedPrimitives(false);
    // The slice pointers come from the last timed load. They must not be used after another load
    // into the same project, which is why the extra loads come last.
    const double geometryMs = timeMs([&] {
        for (MapPrimitive *slice : slices) {
            // Marks the geometry as stale so that every round has the work to do, not just the
            // first.
            slice->invalidateGeometry();
            slice->updateGeometry();
        }
    });
    const double masksMs = timeMs([&] {
        // One buffer collects the triangles of all masks and starts empty in each round, so its
        // growth is part of the time.
        QByteArray vertices;
        for (MapPrimitive *item : slices) {
            auto *slice = qobject_cast<Area *>(item);
            if (!slice)
                continue;
            for (int side : {0, 1}) {
                for (VectorMask *mask : slice->masks(side)) {
                    // A fresh record for each mask keeps its outline apart from the previous one.
                    PolygonRecord record;
                    mask->polygoniseMask(record, 32);
                    QOpenGLTrapezoidToArrayTessellator2::appendPolygon(record.polygon, vertices);
                }
            }
        }
        // Guards against timing a loop that found no masks at all.
        if (vertices.isEmpty())
            qFatal("no mask was tessellated");
    });

    const QByteArray payload(int(bytes), 'k');
    const double writeMs = timeMs([&] {
        // The same file class as in the save, so both sides pay for the temporary file and the
        // rename.
        QSaveFile out(plainPath);
        out.open(QIODevice::WriteOnly);
        out.write(payload);
        // Without the commit nothing would appear at plainPath and the read below would fail its
        // size check.
        out.commit();
    });
    const double readMs = timeMs([&] {
        QFile in(plainPath);
        in.open(QIODevice::ReadOnly);
        const QByteArray back = in.readAll();
        if (back.size() != payload.size())
            qFatal("reading failed");
    });

    QTextStream out(stdout);
    out << "project of " << sliceCount << " slices (2 masks, 1 warp operation each): " << bytes << " bytes\n";
    out << QStringLiteral("save  %1 ms, plain write %2 ms, ratio %3\n")
               .arg(saveMs, 0, 'f', 2)
               .arg(writeMs, 0, 'f', 2)
               .arg(saveMs / writeMs, 0, 'f', 1);
    out << QStringLiteral("load  %1 ms, plain read  %2 ms, ratio %3\n")
               .arg(loadMs, 0, 'f', 2)
               .arg(readMs, 0, 'f', 2)
               .arg(loadMs / readMs, 0, 'f', 1);
    out << QStringLiteral("load phases (ms): read %1, items (records parsed, items built) %2, install %3, "
                          "signals and projectRestored %4, first history state %5\n")
               .arg(phaseMs(&ProjectLoadTimes::read), 0, 'f', 2)
               .arg(phaseMs(&ProjectLoadTimes::items), 0, 'f', 2)
               .arg(phaseMs(&ProjectLoadTimes::install), 0, 'f', 2)
               .arg(phaseMs(&ProjectLoadTimes::finish), 0, 'f', 2)
               .arg(phaseMs(&ProjectLoadTimes::history), 0, 'f', 2);
    out << QStringLiteral("after the load, first frame (ms): geometry of every slice (mesh, edges, mask "
                          "outlines) %1, mask tessellation %2\n")
               .arg(geometryMs, 0, 'f', 2)
               .arg(masksMs, 0, 'f', 2);
    // Brings the figures out before the extra loads, which may run for long.
    out.flush();

    // "--more-loads N": N further loads after the figures, for a profiler.
    const QStringList arguments = app.arguments();
    const int more = arguments.indexOf(QStringLiteral("--more-loads"));
    // indexOf gives -1 when the option is absent, and index 0 is the program's name. The second
    // test makes sure that a value follows.
    if (more > 0 && more + 1 < arguments.size()) {
        // Text that is not a number converts to 0, so the loop does not run.
        for (int i = arguments.at(more + 1).toInt(); i > 0; --i) {
            if (!loaded.loadFromFile(projectPath, false))
                qFatal("loading failed");
        }
    }
    return 0;
}
