#pragma once

#include <QString>

class Project;

// The undo steps of what arrives from outside (OSC, MIDI, the key map),
// installed at start-up as the control layer's step hook (ControlSteps),
// for the project of the context the message's module belongs to:
// - a value setting to an address that is not the one of the stream under
//   way ends the step before (its late edits taken) and begins a held step
//   for its address: the messages of one fader are one step until another
//   address, a command, a key or a mouse press ends it;
// - between two messages of a stream its step rests: a change from another
//   source (a file dropped, a master's update, a key) ends it and is a step
//   of its own;
// - a command (a trigger, a toggle, undo, redo) ends the stream under way
//   and the step before it;
// - while a key is held, what its key map runs is part of the key's step;
//   a message from OSC or MIDI meanwhile is a step of its own, and the
//   key's step, before and after it, stays one;
// - so is a message that arrives while a tool's gesture (a drag on the
//   canvas, a warp line between its clicks, a mask figure being entered)
//   is open: the gesture's moves stay in its step, the message follows it
//   (HistoryStack::interject), and the project is marked changed and its
//   backup rewritten at once, though the gesture's state waits for its end.
// GUI thread only.
namespace ControlHistorySteps {

// Installs the hook; every project made from then on is served.
void install();
void beforeWork(Project *project, const QString &address, bool setsValue);
void afterWork(Project *project, const QString &address, bool setsValue);

} // namespace ControlHistorySteps
