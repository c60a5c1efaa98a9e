#pragma once

#include <functional>

// Stands in for the session-end notice a Windows program gets when its user
// logs off. Here a logout ends the X server, and the program learns it only
// from its broken connection: Qt's window-system plug-in then ends the
// process from inside its event processing with exit(1) ("The X11
// connection broke"), and Xlib does the same from whichever thread meets the
// loss first (the output's render thread, in its swap). Static destructors
// and exit handlers then run while the render threads still draw, and no
// backup of the unsaved work is settled.
//
// With a handler installed, this layer takes that end over:
// - Xlib's loss on any thread is noted and the thread goes on (every later
//   call on the dead display returns at once), so that no thread ends the
//   process in the middle of its work and no lock it holds stays taken;
// - exit() itself, which every path of Qt's reaches, ends the process in
//   order once the display's connection is broken: on the GUI thread the
//   handler runs at once; another thread hands the end to the GUI thread.
//   The process then ends with the status asked for, without the exit
//   handlers and static destructors. Any other exit is the system's exit.
// The loss noted on another thread also reaches the handler, at the GUI
// thread's next pass of its event loop, should Qt not end the process
// first.
//
// Leaves out: a display that comes back (the program ends whatever
// happens next), and other connections than the application's own.
namespace DisplayLoss {

// GUI thread, after the application object exists (on the "xcb" platform;
// elsewhere it does nothing): onLost runs once, on the GUI thread, when the
// application's display connection is lost; the process ends with the status
// of the end when it returns. It may stop threads, write files and log; it
// must not wait for the window system. An empty function removes it (before
// the application object goes).
void install(std::function<void()> onLost);

// GUI thread: when the display is lost, the end after its loss runs now
// (the handler, then the process ends with status 1, as Qt's own end after
// the loss would); otherwise returns at once. For an end asked for in
// another way (a signal, a close) that finds the display gone: it must not
// go on to draw, sync or tear windows down on a dead connection.
void endIfLost();

// True once the application's display connection is broken, or its loss
// was noted by any thread (before the end's handler runs). Any thread; cheap
// enough to ask before every frame: a thread that draws to the display asks
// before each present, and draws nothing more once it holds.
bool lost();

} // namespace DisplayLoss
