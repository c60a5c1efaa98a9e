#pragma once

#include <QColor>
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
