#include "render/GLContextWithSurface.h"

#include <QOffscreenSurface>

GLContextWithSurface::GLContextWithSurface(const QSurfaceFormat &format)
{
    m_surface = new QOffscreenSurface;
    m_surface->setFormat(format);
    m_surface->create();
    setFormat(m_surface->format());
}

GLContextWithSurface::~GLContextWithSurface()
{
    if (QOpenGLContext::currentContext() == this)
        doneCurrent();
    // The context may go in its worker thread; the surface belongs to the
    // thread that made it.
    m_surface->deleteLater();
}

QSurface *GLContextWithSurface::targetSurface() const
{
    return m_window ? m_window : static_cast<QSurface *>(m_surface);
}

bool GLContextWithSurface::makeCurrent()
{
    return QOpenGLContext::makeCurrent(targetSurface());
}
