#pragma once

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

// What an OpenGL widget shows now: its framebuffer as its last paint left
// it, top row first. Read without painting it again, as grabFramebuffer
// would: a widget that misses a repaint is seen to miss it. The widget's
// context is current afterwards; make the test's own current again.
inline QImage shownPixels(QOpenGLWidget *widget)
{
    if (!widget || !widget->isValid())
        return QImage();
    widget->makeCurrent();
    QOpenGLContext *context = widget->context();
    if (!context)
        return QImage();
    const QSize size = widget->size() * widget->devicePixelRatioF();
    if (size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_RGBA8888);
    QOpenGLFunctions *f = context->functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, widget->defaultFramebufferObject());
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    widget->doneCurrent();
    return image.mirrored();
}
