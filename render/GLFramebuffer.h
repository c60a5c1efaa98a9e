#pragma once

#include "render/KorboOpenGLFunctions.h"

#include <QSize>

// A framebuffer object with one 2-D colour texture and no depth or stencil:
// linear filtering, clamped to the edge. Made and used through the shared
// function table with a context of the share group current; the destructor
// deletes the GL objects only when a context is current (framebuffer objects
// belong to the context that made them).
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
    QSize size() const { return m_size; }
    GLuint handle() const { return m_fbo; }
    GLuint texture() const { return m_texture; }
    GLenum internalFormat() const { return m_format; }

    // Binds it as the draw and read framebuffer; false when it is not complete.
    bool bind();

private:
    void create(GLenum internalFormat);
    void destroy();

    QSize m_size;
    GLenum m_format = 0;
    GLuint m_fbo = 0;
    GLuint m_texture = 0;
    bool m_complete = false;
};
