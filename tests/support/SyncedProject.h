#pragma once

#include "app/WorkContext.h"
#include "model/Project.h"
#include "network/KorboNetworkController.h"
#include "network/ProjectSync.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"

#include <memory>

// A new default project with its source factory, its file's sources and a
// project sync, over a network controller of its own that never goes on the
// network. The sync goes before the project, as in the program.
struct SyncedProject
{
    WorkContext context;
    SourcesFactory factory{&context};
    std::unique_ptr<Project> project;
    KorboNetworkController network;
    std::unique_ptr<ProjectSync> sync;

    SyncedProject()
    {
        registerSourceKinds(factory);
        context.setSourcesFactory(&factory);
        project = std::make_unique<Project>(&context);
        context.setProject(project.get());
        ProjectFileSources::attach(project.get(), &factory);
        project->newDefault();
        sync.reset(ProjectSync::createAndWire(&context, &network));
    }
    ~SyncedProject()
    {
        sync.reset();
        project.reset();
    }
    SyncedProject(const SyncedProject &) = delete;
    SyncedProject &operator=(const SyncedProject &) = delete;
};
