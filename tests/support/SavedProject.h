#pragma once

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/Project.h"
#include "model/SourceHost.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"

#include <memory>

// A project file the program saved, opened the way the editor opens one, in
// the test's own process: a project wired to a source factory of its own,
// its snapshots and history (those installed in the process).
struct SavedProject
{
    WorkContext context;
    std::unique_ptr<SourcesFactory> factory;
    std::unique_ptr<Project> project;
    SavedProject()
    {
        factory = std::make_unique<SourcesFactory>(&context);
        registerSourceKinds(*factory);
        SourceHost::install(&context, factory.get());
        context.setSourcesFactory(factory.get());
        project = std::make_unique<Project>(&context);
        ProjectFileSources::attach(project.get(), factory.get());
        context.setProject(project.get());
        // What is read is the file itself, never a backup beside it.
        project->setRestoreDisabled(true);
        project->newDefault();
    }
    ~SavedProject()
    {
        project.reset();
        SourceHost::uninstall(&context, factory.get());
    }
    Area *slice(const QString &name) const
    {
        for (Area *a : project->areas())
            if (a->name() == name)
                return a;
        return nullptr;
    }
    // The file in a reader of type T (a SavedProject or one derived from
    // it); null when the project refuses it.
    template <class T = SavedProject>
    static std::unique_ptr<T> read(const QString &file)
    {
        auto reader = std::make_unique<T>();
        if (!reader->project->loadFromFile(file, false))
            return nullptr;
        reader->project->updateAllPrimitives();
        return reader;
    }
};
