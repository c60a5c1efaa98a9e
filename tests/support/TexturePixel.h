#pragma once

#include <QColor>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPoint>

// One pixel of a 2D texture (bottom-left origin), read through a throw-away
// framebuffer in the current context; an invalid colour when the texture
// cannot be attached.
inline QColor texturePixel(GLuint texture, const QPoint &at)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!texture || !context)
        return QColor();
    QOpenGLFunctions *f = context->functions();
    GLuint fbo = 0;
    f->glGenFramebuffers(1, &fbo);
    f->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    uchar rgba[4] = {0, 0, 0, 0};
    if (f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        f->glReadPixels(at.x(), at.y(), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    f->glDeleteFramebuffers(1, &fbo);
    return QColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// A 2D texture's level 0 of the given size as a picture, its rows in the
// texture's own order (row 0 first: the bottom row for GL), read through a
// throw-away framebuffer in the current context; a null picture when the
// texture cannot be attached.
inline QImage textureImage(GLuint texture, const QSize &size)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!texture || !context || size.isEmpty())
        return QImage();
    QOpenGLFunctions *f = context->functions();
    GLuint fbo = 0;
    f->glGenFramebuffers(1, &fbo);
    f->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    QImage image;
    if (f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        image = QImage(size, QImage::Format_RGBA8888);
        f->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    }
    f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    f->glDeleteFramebuffers(1, &fbo);
    return image;
}
