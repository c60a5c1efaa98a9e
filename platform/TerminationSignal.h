#pragma once

#include <functional>

// Stands in for the Windows session-end and console-close notifications:
// SIGTERM, SIGINT and SIGHUP are turned into one call of onTerminate in the
// GUI thread, so the program can close its main window and shut down in
// order instead of dying in the middle of a frame. The signals are read by a
// thread of this layer's own (through a self-pipe), so that a second signal,
// or an orderly end that does not finish in time, still ends the process
// while the GUI thread is busy or stuck.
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

// Call from the GUI thread after the application object exists (it catches
// the signals itself when catchSignals was not called); a later call
// replaces the earlier one, and an empty function removes it (before the
// application object goes). The first signal reaches onTerminate once, as a
// queued call in the GUI thread: one that arrived before the call reaches
// it at the next pass of an event loop.
void install(std::function<void()> onTerminate);

// The way out when the orderly end cannot be had: a second signal, or a
// first one after which the process is still running graceMs later, calls
// onForcedEnd (in the layer's own thread, with the reason as text; it may
// log, nothing more) and then ends the process at once with status 0.
// Nothing is forced before this is called.
void setForcedEnd(std::function<void(const char *reason)> onForcedEnd, int graceMs);

// Call as main returns: what runs after it (static objects, the libraries'
// exit handlers and the threads they wait for) gets this long, then the
// process ends with status, so that a hang there never keeps a program that
// has finished alive. No end is forced for a signal after this. Returns at
// once.
void endProcessWithin(int milliseconds, int status);

} // namespace TerminationSignal
