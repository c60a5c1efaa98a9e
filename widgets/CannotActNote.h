#pragma once

#include <QString>

class QWidget;

// How long the reason stays in the status bar: long enough to be read after
// the pointer has left the control.
constexpr int CannotActNoteMs = 10000;

// Says why a control the operator just used could not act (no current slice,
// a locked item, a name already taken ...): in the status bar of the main
// window the control sits in and in the log. A control in a window of its own
// (the network panel) also shows the reason as a tip beside itself, since
// the main window's status bar may be out of sight.
void tellCannotAct(QWidget *control, const QString &reason);

// A value typed into the editor of a parameter was not set: the parameter
// went while it was typed ("gone" says what went).
void tellTypedValueNotSet(QWidget *control, const QString &parameterName, const QString &typed,
                          const QString &gone);
