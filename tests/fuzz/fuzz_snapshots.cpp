// fuzz links: model
// The snapshot map stored under "SNAPSHOTS" in the properties, then each
// snapshot's stored item states applied to the live items, as switching to
// it does.

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "model/WarpOperationFactory.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QTemporaryDir>

#include <memory>

namespace {

struct Host
{
    QTemporaryDir dir;
    std::unique_ptr<WorkContext> context;
    std::unique_ptr<Project> project;
    Host()
    {
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        registerProcessorPrototypes();
        registerWarpOperations();
        MapPrimitive::initMeshIndexBuffers(nullptr);
        ProjectSnapshots::install();
        context = std::make_unique<WorkContext>();
        project = std::make_unique<Project>(context.get());
        project->newDefault();
        project->addPrimitive(project->newTriangleArea());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    static Host host;
    const QByteArray input = FuzzSupport::bytes(data, size);
    ProjectSnapshotMap map;
    ProjectSnapshots::readMap(input, map);
    ProjectSnapshots *snapshots = ProjectSnapshots::of(host.project.get());
    if (!snapshots || !host.project->hooks().restoreSnapshots)
        return 0;
    host.project->hooks().restoreSnapshots(QByteArray(input), true);
    const QList<QUuid> ids = snapshots->snapshots().keys();
    for (const QUuid &id : ids)
        snapshots->selectSnapshot(id);
    snapshots->reset();
    return 0;
}
