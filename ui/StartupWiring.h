#pragma once

#include "app/StartupHooks.h"

class QWidget;
class WorkContext;

// The program's start-up wiring, in one place for main.cpp and for the
// in-process tests that build the main window: a fault in it fails both.
// Defined in MainWindow_Hooks.cpp, beside the list of every hook the program
// installs. GUI thread.
namespace StartupWiring {

// Every hook start-up gives the layers below, in every mode (the headless
// paths too): the project services (undo history, snapshots, autosave copy,
// control maps), the sketch source kind, the StartupHooks main calls, and
// the policy of the one-time notice about dropped old warping data, which a
// headless agent load never shows. Repeatable: hooks already set in
// StartupHooks are kept.
void install(bool headlessAgentLoad);

// What the window modes do before their work context exists: the processor
// prototypes, the web engine and the bezier tables. Needs the application
// object.
void prepareWindowModes();

// The work context's wiring and the main window over it: the network
// controller's hooks (before the window's project copies them), the slices'
// mesh index tables, then the window with the live control (MIDI, the
// control maps) attached to the context. The installed createMainWindow.
QWidget *createMainWindow(WorkContext *context, const MainWindowArgs &args);

// Before the work context goes: the live control lets go of it.
void detachLiveControl(WorkContext *context);

} // namespace StartupWiring
