// fuzz links: sources render model control app platform
// A whole project file opened the way the editor opens one, into a project
// wired to its source factory, snapshots and history; a file that was taken
// is saved again, as the next autosave would.

#include <QSet>

#include "app/WorkContext.h"
#include "model/MapPrimitive.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/ProjectSnapshots.h"
#include "model/SourceHost.h"
#include "model/WarpOperationFactory.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <memory>

namespace {

struct Editor
{
    QTemporaryDir dir;
    std::unique_ptr<WorkContext> context;
    std::unique_ptr<SourcesFactory> factory;
    std::unique_ptr<Project> project;
    Editor()
    {
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        registerProcessorPrototypes();
        registerWarpOperations();
        ProjectHistory::install();
        ProjectSnapshots::install();
        MapPrimitive::initMeshIndexBuffers(nullptr);
        context = std::make_unique<WorkContext>();
        factory = std::make_unique<SourcesFactory>(context.get());
        registerSourceKinds(*factory);
        SourceHost::install(context.get(), factory.get());
        context->setSourcesFactory(factory.get());
        project = std::make_unique<Project>(context.get());
        ProjectFileSources::attach(project.get(), factory.get());
        context->setProject(project.get());
        project->newDefault();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT_GUI();
    static Editor editor;
    const QString file = editor.dir.filePath(QStringLiteral("input.kbo"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return 0;
        out.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    if (editor.project->loadFromFile(file, false)) {
        editor.project->updateAllPrimitives();
        QSaveFile again(editor.dir.filePath(QStringLiteral("again.kbo")));
        editor.project->saveToDevice(&again, false);
    }
    return 0;
}
