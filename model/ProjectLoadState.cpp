#include "model/ProjectLoadState.h"

#include "model/Project.h"

#include <atomic>

namespace {

// The project whose history step is being restored (one at a time: restores
// run on the GUI thread).
std::atomic<const Project *> restoring{nullptr};

} // namespace

namespace ProjectLoadState {

bool loadsNow(const Project *project)
{
    return project && project->busy() && restoring.load() != project;
}

RestoringScope::RestoringScope(const Project *project)
    : m_outer(restoring.exchange(project))
{
}

RestoringScope::~RestoringScope()
{
    restoring.store(m_outer);
}

} // namespace ProjectLoadState
