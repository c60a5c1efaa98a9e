#pragma once

#include <functional>

class Parameter;

// Hears every value change a parameter announces, whoever made it (an
// editor, the desk, a network peer, a dialog), after the owner's callback
// and valueChange(); a read-only parameter's (a readout the program
// updates) and a change while the parameter's signals are blocked are not
// told. One observer for the process (the projects' watch of their files,
// ProjectValueWatch); an empty one removes it. It runs in the thread that
// changed the value.
namespace ParameterObserver {
using Observer = std::function<void(Parameter *parameter)>;
void set(Observer observer);
// Called by Parameter for each announced change.
void notify(Parameter *parameter);
} // namespace ParameterObserver
