#pragma once

#include <QPoint>
#include <QStringList>

class QWindow;

namespace WindowDrop {

// Files dragged from another program and dropped on a window, as the window
// system hands such a drag to it (the calls its drag-and-drop messages
// become): the pointer enters at from, moves in six steps gapMs apart to to
// and lets go there. Returns whether the drop was taken.
bool dropFiles(QWindow *onto, const QStringList &files, const QPoint &from, const QPoint &to, int gapMs = 30);

} // namespace WindowDrop
