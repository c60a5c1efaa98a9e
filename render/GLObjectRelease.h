#pragma once

#include <QOpenGLContext>
#include <QPointer>

// Deletes GL buffer objects made by another thread's context, from the GUI
// thread: directly when the current context shares with the one that made
// them, else through a short-lived context of the same share group (a
// context current on another thread cannot be borrowed). Nothing happens
// when the creating context is gone: its share group took the objects along
// unless another context of it lives, which the temporary context needs.
void releaseGLBuffers(const QPointer<QOpenGLContext> &creator, const unsigned *buffers, int count);
