#pragma once

// Gives the control system's maps (key map, MIDI setup, OSC input port) their
// place in the open project: the entries of its current property group, read
// after each load and written at the start of each save.
namespace ProjectControlMaps {

// Installs the project hooks of the control-system controller.
void install();

} // namespace ProjectControlMaps
