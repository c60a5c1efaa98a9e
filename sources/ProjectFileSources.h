#pragma once

class Project;
class SourcesFactory;

// Connects a project to the source factory: the factory writes and reads the
// sources block of the project's body, keeps ghosts during undo and drops
// old ghosts after each history state. The project lives a layer below the
// factory and reaches it only through the hooks installed here.
namespace ProjectFileSources {

// Installs the hooks on project; they do nothing once factory is gone.
// GUI thread.
void attach(Project *project, SourcesFactory *factory);

} // namespace ProjectFileSources
