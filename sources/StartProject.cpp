#include "sources/StartProject.h"

#include "app/WorkContext.h"
#include "model/Project.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourcesFactory.h"

Project *createStartProject(WorkContext *context, SourcesFactory *factory, const QString &agentKey)
{
    // The factory makes its default source on first use, by the key it finds.
    context->setAgentKey(agentKey);
    auto *project = new Project(context, agentKey);
    ProjectFileSources::attach(project, factory);
    context->setProject(project);
    project->newDefault();
    project->updateAllPrimitives();
    return project;
}
