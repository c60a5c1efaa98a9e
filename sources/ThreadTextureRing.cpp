/*
 * Keeps a source's three frame textures and fills them from the thread whose GL context is
 * current. The ring and the source know the textures by the same names: create hands them over,
 * and upload looks up the source's write texture among them, then overwrites or replaces it. The
 * recorded size of a slot decides which.
 */
#include "sources/ThreadTextureRing.h"

#include "model/AreaSource.h"
#include "sources/SourceGL.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

bool ThreadTextureRing::create(AreaSource &source)
{
    destroy();
    if (!SourceGL::createBlackRing(m_textures)) {
        destroy();
        return false;
    }
    // A first frame of 640 x 480 differs from this size, so upload replaces the slot's texture
    // instead of overwriting it.
    for (QSize &size : m_sizes)
        size = QSize(1, 1);
    source.setRingTextures(m_textures[0], m_textures[1], m_textures[2]);
    return true;
}

bool ThreadTextureRing::upload(AreaSource &source, const QSize &size, unsigned format, unsigned type,
                               int alignment, const void *pixels)
{
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    if (!gl || size.isEmpty() || !pixels)
        return false;
    const unsigned texture = source.writeTexture();
    int slot = -1;
    // An unfilled slot holds 0, so a write texture of 0 must not count as a match.
    for (int i = 0; i < 3; ++i) {
        if (texture && m_textures[i] == texture)
            slot = i;
    }
    if (slot < 0)
        return false;
    QOpenGLFunctions *f = gl->functions();
    // With alignment 4, a row of five 3-byte pixels takes 16 bytes, not 15.
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    if (m_sizes[slot] == size) {
        f->glBindTexture(GL_TEXTURE_2D, texture);
        f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), format, type, pixels);
    } else {
        GLuint made = 0;
        f->glGenTextures(1, &made);
        if (!made) {
            f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            return false;
        }
        f->glBindTexture(GL_TEXTURE_2D, made);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, size.width(), size.height(), 0, format, type, pixels);
        // On refusal the new texture still belongs to this call, and the slot's records stay as
        // they were.
        if (!source.replaceWriteTexture(texture, made)) {
            f->glBindTexture(GL_TEXTURE_2D, 0);
            f->glDeleteTextures(1, &made);
            f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            return false;
        }
        // Deleted only after the swap, once the source has accepted the new name.
        GLuint old = texture;
        f->glDeleteTextures(1, &old);
        m_textures[slot] = made;
        m_sizes[slot] = size;
    }
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void ThreadTextureRing::destroy()
{
    SourceGL::deleteRing(m_textures);
    for (QSize &size : m_sizes)
        size = QSize();
}
