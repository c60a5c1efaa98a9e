#pragma once

#include <QString>

class Project;
class SourcesFactory;
class WorkContext;

// The program's first project, made once the agent key is known: in agent
// mode (a non-empty key) the slices' default source is the agent-bind source
// and the project carries the key as its instance name. Sets the key on the
// context, attaches the project to the factory, makes it the context's
// project and starts it as the default project. The caller owns it.
Project *createStartProject(WorkContext *context, SourcesFactory *factory, const QString &agentKey);
