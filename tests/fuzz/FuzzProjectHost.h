#pragma once

#include "app/WorkContext.h"
#include "model/MapPrimitive.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "model/WarpOperationFactory.h"

#include <QTemporaryDir>

#include <memory>

// A new default project with the model's factories in place, for the readers
// that fill a project: settings and data under a folder of its own, so that
// no run touches the user's. Made once per fuzz process (a static in the
// target), since a project is slow to make.
struct FuzzProjectHost
{
    enum Extra {
        Plain = 0,
        Triangle = 1,  // one triangle slice to apply states to
        Snapshots = 2, // the snapshot store hooked into the project
    };

    QTemporaryDir dir;
    std::unique_ptr<WorkContext> context;
    std::unique_ptr<Project> project;

    explicit FuzzProjectHost(int extras)
    {
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        registerProcessorPrototypes();
        registerWarpOperations();
        MapPrimitive::initMeshIndexBuffers(nullptr);
        if (extras & Snapshots)
            ProjectSnapshots::install();
        context = std::make_unique<WorkContext>();
        project = std::make_unique<Project>(context.get());
        project->newDefault();
        if (extras & Triangle)
            project->addPrimitive(project->newTriangleArea());
    }
};
