#pragma once

#include <QColor>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPoint>
#include <QRect>

// Reads a rectangle of a 2D texture's level 0 (bottom-left origin) as RGBA
// bytes into `rgba`, through a throw-away framebuffer in the current
// context; false, with nothing read, when the texture cannot be attached.
inline bool readTextureRect(GLuint texture, const QRect &rect, void *rgba)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!texture || !context || rect.isEmpty())
        return false;
    QOpenGLFunctions *f = context->functions();
    GLuint fbo = 0;
    f->glGenFramebuffers(1, &fbo);
    f->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete)
        f->glReadPixels(rect.x(), rect.y(), rect.width(), rect.height(), GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    f->glDeleteFramebuffers(1, &fbo);
    return complete;
}

// One pixel of a 2D texture (bottom-left origin); an invalid colour when the
// texture cannot be attached.
inline QColor texturePixel(GLuint texture, const QPoint &at)
{
    uchar rgba[4] = {0, 0, 0, 0};
    if (!readTextureRect(texture, QRect(at, QSize(1, 1)), rgba))
        return QColor();
    return QColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

// A 2D texture's level 0 of the given size as a picture, its rows in the
// texture's own order (row 0 first: the bottom row for GL); a null picture
// when the texture cannot be attached.
inline QImage textureImage(GLuint texture, const QSize &size)
{
    if (size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_RGBA8888);
    return readTextureRect(texture, QRect(QPoint(0, 0), size), image.bits()) ? image : QImage();
}
