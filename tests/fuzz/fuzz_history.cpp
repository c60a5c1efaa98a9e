// fuzz links: model
// A history state (the project body without sources and properties) put
// back as undo and redo put it back, into a project of a few items.

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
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
    host.project->restoreFromBytes(FuzzSupport::bytes(data, size), Project::HistoryRestore);
    host.project->updateAllPrimitives();
    return 0;
}
