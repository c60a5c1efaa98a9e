#pragma once

#include <cstdint>

// Stands in for the Windows calls by which the host plug-in brings a running
// editor process forward: the first top-level window of a process, walked
// from the top of the stacking order, and making it the active window. Only
// windows that name their process (the _NET_WM_PID property every Qt window
// sets) are found. Without a display the window is not found and nothing
// happens.
//
// The plug-in links no X library of its own for this: it runs the editor
// program as "Korbo2Vuze --raise-window PID", which does it here and ends.
namespace ProcessWindow {

constexpr const char *RaiseOption = "--raise-window";

// The program's "--raise-window PID" mode: 0 when the process's window was
// found and raised, 1 otherwise. Needs no application object.
int raiseMain(int argc, char *argv[]);

// 0 when the process shows no window.
std::uint64_t findProcessWindow(std::int64_t processId);

// Raises the window and asks the window manager to activate it. False when
// there is no display or no such window.
bool activate(std::uint64_t window);

} // namespace ProcessWindow
