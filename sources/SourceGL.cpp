/*
 * Helpers for sources that own GL textures: they switch to the canvas context, supply a picture
 * for failed media, and make, delete or replace a ring of three textures. The ring functions work
 * in whatever context is current, so toCanvasContext has to come first where the canvas's own is
 * wanted. remakeBlackRing deletes, creates and then hands the new names to the source.
 */
#include "sources/SourceGL.h"

#include "app/WorkContext.h"
#include "model/AreaSource.h"
#include "model/SourceHost.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>

namespace SourceGL {

void toCanvasContext(SourceHost *host)
{
    if (WorkContext *context = host ? host->workContext() : nullptr)
        context->toCanvasGLContext();
}

QImage failedPreviewImage()
{
    QImage image(QStringLiteral(":/img/images/movieLoadFailed.png"));
    if (!image.isNull())
        return image;
    image = QImage(92, 92, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 40, 40));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 40, 40), 8));
    p.drawLine(20, 20, 72, 72);
    p.drawLine(72, 20, 20, 72);
    return image;
}

bool createBlackRing(unsigned textures[3])
{
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    if (!gl)
        return false;
    QOpenGLFunctions *f = gl->functions();
    f->glGenTextures(3, textures);
    if (!textures[0] || !textures[1] || !textures[2])
        return false;
    constexpr GLenum Bgra = 0x80E1;
    const uchar black[4] = {0, 0, 0, 255};
    for (int i = 0; i < 3; ++i) {
        f->glBindTexture(GL_TEXTURE_2D, textures[i]);
        // The pixel is black in either channel order, and GL_RGB storage drops its alpha.
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, Bgra, GL_UNSIGNED_BYTE, black);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete.
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void deleteRing(unsigned textures[3])
{
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    // glDeleteTextures ignores zero names, so a partly filled ring can be passed whole.
    if (gl && (textures[0] || textures[1] || textures[2]))
        gl->functions()->glDeleteTextures(3, textures);
    textures[0] = textures[1] = textures[2] = 0;
}

bool remakeBlackRing(AreaSource &source, unsigned textures[3])
{
    // Tested before deleteRing, which zeroes the names even without a context; this way the old
    // ring stays as it was.
    if (!QOpenGLContext::currentContext())
        return false;
    deleteRing(textures);
    if (!createBlackRing(textures))
        return false;
    source.setRingTextures(textures[0], textures[1], textures[2]);
    return true;
}

} // namespace SourceGL
