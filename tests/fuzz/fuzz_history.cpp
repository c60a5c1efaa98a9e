// fuzz links: model
// A history state (the project body without sources and properties, then
// the snapshots' record) put back as undo and redo put it back, into a
// project of a few items with its snapshots.

#include "model/Area.h"
#include "model/Project.h"
#include "tests/fuzz/FuzzProjectHost.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    static FuzzProjectHost host(FuzzProjectHost::Triangle | FuzzProjectHost::Snapshots);
    host.project->restoreFromBytes(FuzzSupport::bytes(data, size), Project::HistoryRestore);
    host.project->updateAllPrimitives();
    return 0;
}
