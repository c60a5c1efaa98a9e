#pragma once

#include <functional>

// Stands in for the Windows session-end and console-close notifications:
// SIGTERM, SIGINT and SIGHUP are turned into one call of onTerminate in the
// GUI thread (through a self-pipe), so the program can close its main window
// and shut down in order instead of dying in the middle of a frame.
namespace TerminationSignal {

// Takes the three signals over at once: from here on they are recorded, not
// acted on by their default action. Call first thing in main, before
// anything that can take time; needs no application object. False when the
// self-pipe could not be made (the signals then keep their default action).
bool catchSignals();

// True once one of the signals arrived. Any thread.
bool requested();

// For a mode with no event loop to end in order: the three signals take
// their default action again, and one that arrived meanwhile takes it now.
void releaseSignals();

// Call once, from the GUI thread, after the application object exists (it
// catches the signals itself when catchSignals was not called). A signal that
// arrived before reaches onTerminate at the event loop's first pass.
void install(std::function<void()> onTerminate);

// Call as main returns: what runs after it (static objects, the libraries'
// exit handlers and the threads they wait for) gets this long, then the
// process ends with status, so that a hang there never keeps a program that
// has finished alive. Returns at once.
void endProcessWithin(int milliseconds, int status);

} // namespace TerminationSignal
