#pragma once

// Stands in for wglGetProcAddress in the host plug-in: the address of an
// OpenGL entry point by name, for the context current on the calling thread.
// It leaves out everything else of the window-system binding (context
// creation and sharing belong to the plug-in's core thread). Plain C++ with no
// Qt, so that the plug-in resolves entry points without QtGui.
namespace PlatformGL {

using Function = void (*)();

// Null when the system library does not know the name.
Function procAddress(const char *name);

} // namespace PlatformGL
