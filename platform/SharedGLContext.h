#pragma once

#include <memory>
#include <string>

// Stands in for the window-system calls by which the host plug-in makes an
// OpenGL context that shares objects with the host's (wglCreateContext and
// wglShareLists on the host's device context) and makes it current on its
// own thread. Only that is covered: no pixel formats, no swaps, no windows.
// Plain C++ without Qt: the plug-in links Qt Core alone.
class SharedGLContext
{
public:
    virtual ~SharedGLContext() = default;

    // On the host's thread with the host's context current: a new context in
    // the same share group. Null, with a reason, when there is no current
    // context or the system refuses one.
    static std::unique_ptr<SharedGLContext> createForCurrent(std::string *error);

    // On the thread that will build objects for the host: makes the context
    // current there. False, with a reason, when the system refuses.
    virtual bool makeCurrent(std::string *error) = 0;
};
