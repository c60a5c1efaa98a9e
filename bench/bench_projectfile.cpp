// Saving and loading a project of 1024 slices, each with two vector masks and
// a warp processor holding one point operation, against writing and reading
// the same number of bytes with plain file I/O in the same run. Prints each
// time and the ratio (lower is better).

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/PointWarpOperation.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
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
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr int sliceCount = 1024;
constexpr int rounds = 5;

// Median of the rounds, in milliseconds.
double timeMs(const std::function<void()> &work)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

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

int main(int argc, char *argv[])
{
    qputenv("QT_HASH_SEED", "0");
    QCoreApplication app(argc, argv);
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
        QSaveFile out(projectPath);
        if (!project.saveToDevice(&out, false))
            qFatal("saving failed");
    });
    const qint64 bytes = QFileInfo(projectPath).size();

    WorkContext loadContext;
    Project loaded(&loadContext);
    const double loadMs = timeMs([&] {
        if (!loaded.loadFromFile(projectPath, false) || loaded.primitiveCount() != sliceCount)
            qFatal("loading failed");
    });

    const QByteArray payload(int(bytes), 'k');
    const double writeMs = timeMs([&] {
        QSaveFile out(plainPath);
        out.open(QIODevice::WriteOnly);
        out.write(payload);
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
    return 0;
}
