#pragma once

#include <QOpenGLContext>
#include <QPointer>
#include <QSurfaceFormat>

class QOffscreenSurface;
class QSurface;

// An OpenGL context with an off-screen surface of its own, for worker threads
// that render without a window (the system movie player, frame readers). Made
// in the GUI thread (the surface must be created there); the user sets the
// share context, creates the context, moves the context to its thread and makes
// it current there with makeCurrent(). The surface stays with the GUI thread,
// which deletes it once the context is gone.
class GLContextWithSurface : public QOpenGLContext
{
    Q_OBJECT
public:
    explicit GLContextWithSurface(const QSurfaceFormat &format);
    ~GLContextWithSurface() override;

    QOffscreenSurface *surface() const { return m_surface; }
    // An optional window to draw into instead; null (the default) uses the
    // off-screen surface.
    void setWindowSurface(QSurface *window) { m_window = window; }
    QSurface *windowSurface() const { return m_window; }
    // The surface makeCurrent() uses.
    QSurface *targetSurface() const;
    // Current on the window surface when one is set, else on the off-screen one.
    bool makeCurrent();

private:
    QOffscreenSurface *m_surface = nullptr; // owned; deleted later in its own thread
    QSurface *m_window = nullptr;
};
