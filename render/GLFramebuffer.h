#pragma once

#include "render/KorboOpenGLFunctions.h"

#include <QPointer>
#include <QSize>

class QOpenGLContext;

// A framebuffer object with one 2-D colour texture and no depth or stencil:
// linear filtering, clamped to the edge. Made and used through the shared
// function table. Framebuffer objects are not shared between contexts (their
// texture is), so it remembers the context that made it: it binds only there,
// and the destructor deletes the framebuffer only there (and the texture from
// any context of the same share group); elsewhere it leaves the names alone
// rather than delete another context's objects.
class GLFramebuffer
{
public:
    // internalFormat: GL_RGBA8 for colour targets, GL_R8 for masks. A driver
    // that cannot render to the format gets an RGBA8 target instead.
    GLFramebuffer(const QSize &size, GLenum internalFormat);
    ~GLFramebuffer();
    GLFramebuffer(const GLFramebuffer &) = delete;
    GLFramebuffer &operator=(const GLFramebuffer &) = delete;

    bool isValid() const { return m_fbo != 0 && m_complete; }
    // True when the current context is the one that made it.
    bool isUsableHere() const;
    QSize size() const { return m_size; }
    GLuint handle() const { return m_fbo; }
    GLuint texture() const { return m_texture; }
    GLenum internalFormat() const { return m_format; }

    // Binds it as the draw and read framebuffer; false when it is not complete
    // or another context is current.
    bool bind();

private:
    void create(GLenum internalFormat);
    void destroy();

    QSize m_size;
    QPointer<QOpenGLContext> m_creator;
    GLenum m_format = 0;
    GLuint m_fbo = 0;
    GLuint m_texture = 0;
    bool m_complete = false;
};
