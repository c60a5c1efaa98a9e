#pragma once

#include "app/WorkContext.h"
#include "model/Project.h"

#include "tests/support/TempXdg.h"

#include <functional>
#include <memory>

// A project on its own hub in temporary XDG folders, started as a new default
// project. `beforeDefault` may install hooks on the project first. Members go
// in reverse order: the project, then the hub, then the folders.
class ProjectFixture
{
public:
    explicit ProjectFixture(const std::function<void(Project &)> &beforeDefault = {})
    {
        if (beforeDefault)
            beforeDefault(*project);
        project->newDefault();
    }

    TempXdg xdg;
    WorkContext context;
    // A test may end the project alone, before the hub and the folders.
    std::unique_ptr<Project> project = std::make_unique<Project>(&context);
};
