#pragma once

#include <QString>
#include <QStringList>

// Tells the host's user that the plug-in found no editor program, once per
// host process. The plug-in runs inside someone else's process and links Qt
// Core only, so it cannot show a box of its own; and a box that waited for
// its OK would hold the host, whose first instance waits for the core thread
// that finds the editor. The warning therefore goes to a small desktop
// program started detached: a dialog (zenity, kdialog, xmessage) where a
// display is there, else a desktop notification (notify-send) where a session
// bus is there. It is logged as a warning in every case, shown or not.
namespace EditorNotFoundNotice {

QString text();
QString caption();

// The program and arguments that would show the warning with this
// environment and PATH; an empty list when nothing can show it.
QStringList helperCommand();

// Logs the warning and starts the helper, the first time only; returns at
// once, without waiting for the helper. Any thread.
void show();

} // namespace EditorNotFoundNotice
