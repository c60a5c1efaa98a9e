/*
 * Keeps one replaceable callback and runs it for a project on demand; a function-local static
 * holds it, created at first use.
 */
#include "model/ProjectOutputsRecord.h"

namespace {

// GUI thread only.
std::function<void(Project *)> &hook()
{
    static std::function<void(Project *)> installed;
    return installed;
}

} // namespace

void ProjectOutputsRecord::setHook(std::function<void(Project *project)> hook)
{
    ::hook() = std::move(hook);
}

bool ProjectOutputsRecord::record(Project *project)
{
    if (!project || !::hook())
        return false;
    ::hook()(project);
    return true;
}
