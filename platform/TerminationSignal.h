#pragma once

#include <functional>

// Stands in for the Windows session-end and console-close notifications:
// SIGTERM, SIGINT and SIGHUP are turned into one call of onTerminate in the
// GUI thread (through a self-pipe), so the program can close its main window
// and shut down in order instead of dying in the middle of a frame.
namespace TerminationSignal {

// Call once, from the GUI thread, after the application object exists.
void install(std::function<void()> onTerminate);

} // namespace TerminationSignal
