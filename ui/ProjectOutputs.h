#pragma once

class MainWindow;
class WorkContext;

// Writes the outputs that are on now into the window's project ("CURDST",
// the current output's type or 0, and "SLAVEDST", the extra outputs), so
// that a save or an autosave copy records them. Nothing in agent mode.
void recordProjectOutputs(MainWindow &window, WorkContext &context);
