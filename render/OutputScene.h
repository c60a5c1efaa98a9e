#pragma once

#include <QSize>
#include <qopengl.h>

class QOpenGLContext;
class QSurface;

// The compositor that draws the project into the output window's framebuffer
// (a MasterRender in the program). Every call comes from the render thread
// with the window's context current.
class OutputScene
{
public:
    virtual ~OutputScene() = default;
    virtual void initializeGL(QOpenGLContext *context, QSurface *surface) = 0;
    virtual void resize(const QSize &targetSize) = 0;
    // Draws the project into the bound framebuffer of that size and name.
    virtual void render(const QSize &size, GLuint framebuffer) = 0;
};
