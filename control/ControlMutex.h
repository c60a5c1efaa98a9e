#pragma once

#include <QRecursiveMutex>

// The control system's one recursive mutex. It guards every OSC listener's
// handler table, every OSC port's dispatch table, the modules' item maps and
// the controller's registry and cache. It is a process-wide object apart from
// the controller, so that port threads can take it without creating the
// controller outside the GUI thread. Whoever holds it never waits for another
// thread.
QRecursiveMutex *controlMutex();
