#pragma once

#include <functional>

class Project;

// Which outputs are on is the window's business, but a project written to a
// file or an autosave copy must name the outputs that are on as it is
// written, so that opening it opens them again. The autosave copy (written
// here, in the model) and the save before a dropped project replaces the
// current one (the canvas) ask the window through this hook; the window's
// own saves call it directly. Installed by the running main window, which
// records only into its own project. GUI thread only.
namespace ProjectOutputsRecord {

// An empty hook removes it.
void setHook(std::function<void(Project *project)> hook);
// The outputs on now, and each one's own state, go into the project's
// properties; false when no hook is installed (nothing was recorded).
bool record(Project *project);

} // namespace ProjectOutputsRecord
