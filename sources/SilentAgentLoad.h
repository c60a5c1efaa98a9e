#pragma once

#include <QString>

// Builds the project of one host plug-in key without any window, hands its
// scene once to the plug-in instances of that key and returns: the
// --agent-load start of the program. The project lives in the per-user data
// folder as "project_<key>" and is made as a new default project on the
// first load. Runs in the GUI thread inside main, before anything else of the
// program exists; takes about 2.1 s when no instance answers.
void silentAgentLoad(const QString &agentKey);

// The project file of a key; keys that are no plain name are hashed, so no key
// can lead the path out of the data folder.
QString agentProjectPath(const QString &agentKey);
