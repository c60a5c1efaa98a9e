#pragma once

class MainWindow;
class WorkContext;

// Writes the outputs that are on now into the window's project ("CURDST",
// the current output's type or 0, and "SLAVEDST", the extra outputs), so
// that a save or an autosave copy records them. Nothing in agent mode.
void recordProjectOutputs(MainWindow &window, WorkContext &context);

// Right before the window's project is written (a save, the autosave copy,
// the save before a dropped project replaces it, an agent's exit save):
// recordProjectOutputs, then each output that is on stores its own state.
// Nothing while a new or loaded project's outputs are still to be opened
// from what it stores.
void recordOutputsBeforeWrite(MainWindow &window, WorkContext &context);
