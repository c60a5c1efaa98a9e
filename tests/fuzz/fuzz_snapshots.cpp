// fuzz links: model
// The snapshot map stored under "SNAPSHOTS" in the properties, then each
// snapshot's stored item states applied to the live items, as switching to
// it does.

#include "model/Area.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "tests/fuzz/FuzzProjectHost.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    static FuzzProjectHost host(FuzzProjectHost::Triangle | FuzzProjectHost::Snapshots);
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
