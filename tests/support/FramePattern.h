#pragma once

#include <QByteArray>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSize>

#include <memory>

// Pictures for the frame-sharing outputs and sources: every pixel of a
// pattern differs from its neighbours, so a row or column out of place, a
// swapped channel or a cut edge shows. Rows are given bottom row first (the
// order of an OpenGL texture or framebuffer); alpha is opaque.
namespace FramePattern {

inline QByteArray rgbaRows(int width, int height, int seed)
{
    QByteArray bytes(width * height * 4, Qt::Uninitialized);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            char *p = bytes.data() + (y * width + x) * 4;
            p[0] = char((x * 7 + y * 3 + seed) & 0xFF);
            p[1] = char((x * 5 + y * 11 + 3 * seed) & 0xFF);
            p[2] = char(((x ^ y) + 17 * seed) & 0xFF);
            p[3] = char(0xFF);
        }
    }
    return bytes;
}

// The same picture top row first with each pixel's bytes reordered: order
// lists, per output byte, which RGBA byte it takes ({2, 1, 0, 3} for BGRA).
inline QByteArray topFirst(const QByteArray &rgbaRows, int width, int height, const int order[4])
{
    QByteArray out(rgbaRows.size(), Qt::Uninitialized);
    for (int y = 0; y < height; ++y) {
        const char *src = rgbaRows.constData() + (height - 1 - y) * width * 4;
        char *dest = out.data() + y * width * 4;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                dest[x * 4 + c] = src[x * 4 + order[c]];
    }
    return out;
}

inline QByteArray topFirstBgra(const QByteArray &rgbaRows, int width, int height)
{
    static const int order[4] = {2, 1, 0, 3};
    return topFirst(rgbaRows, width, height, order);
}

inline QByteArray topFirstRgba(const QByteArray &rgbaRows, int width, int height)
{
    static const int order[4] = {0, 1, 2, 3};
    return topFirst(rgbaRows, width, height, order);
}

// A framebuffer holding the pattern (a context must be current).
inline std::unique_ptr<QOpenGLFramebufferObject> framebuffer(int width, int height, int seed)
{
    auto fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::NoAttachment,
                                                          GL_TEXTURE_2D, GL_RGBA8);
    const QByteArray rows = rgbaRows(width, height, seed);
    QOpenGLFunctions *f = QOpenGLContext::currentContext()->functions();
    f->glBindTexture(GL_TEXTURE_2D, fbo->texture());
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.constData());
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glFinish();
    return fbo;
}

// The rows of a 2-D texture, in its own order (row 0 first), as RGBA.
inline QByteArray textureRows(unsigned texture, int width, int height)
{
    QOpenGLFunctions *f = QOpenGLContext::currentContext()->functions();
    GLint previous = 0;
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    f->glGenFramebuffers(1, &fbo);
    f->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    QByteArray bytes(width * height * 4, '\0');
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    f->glDeleteFramebuffers(1, &fbo);
    return bytes;
}

// The size of a 2-D texture's level 0 (an empty size for a name that is
// no texture).
inline QSize textureSize(unsigned texture)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    using GetTexLevelParameteriv = void (*)(GLenum, GLint, GLenum, GLint *);
    auto getLevel = reinterpret_cast<GetTexLevelParameteriv>(context->getProcAddress("glGetTexLevelParameteriv"));
    QOpenGLFunctions *f = context->functions();
    if (!getLevel || !f->glIsTexture(texture))
        return QSize();
    GLint previous = 0;
    f->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0, height = 0;
    getLevel(GL_TEXTURE_2D, 0, 0x1000 /* GL_TEXTURE_WIDTH */, &width);
    getLevel(GL_TEXTURE_2D, 0, 0x1001 /* GL_TEXTURE_HEIGHT */, &height);
    f->glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return QSize(width, height);
}

} // namespace FramePattern
