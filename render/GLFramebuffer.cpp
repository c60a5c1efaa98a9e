/*
 * Builds a texture-backed framebuffer in the current context and falls back to RGBA8 when the
 * requested format is not renderable. create() records that context, and bind() and the destructor
 * compare it with the current one before they touch the framebuffer name. Without a function table
 * or with an empty size nothing is made and the object stays invalid.
 */
#include "render/GLFramebuffer.h"

#include "app/LogCategory.h"
#include "render/BaseRender.h"

#include <QOpenGLContext>

GLFramebuffer::GLFramebuffer(const QSize &size, GLenum internalFormat)
    : m_size(size)
{
    create(internalFormat);
    if (!m_complete && internalFormat != GL_RGBA8) {
        qCWarning(lcMsg) << "Framebuffer format" << Qt::hex << internalFormat << "is not renderable; using RGBA";
        // The failed attempt may have left a texture and a framebuffer; create() would overwrite
        // their names and leak them. RGBA8 itself gets no second try.
        destroy();
        create(GL_RGBA8);
    }
}

GLFramebuffer::~GLFramebuffer()
{
    QOpenGLContext *current = QOpenGLContext::currentContext();
    KorboOpenGLFunctions *f = BaseRender::gl();
    if (!current || !f)
        return;
    // The creator pointer turns null when its context is destroyed, so neither branch then runs
    // and the names are simply dropped.
    if (current == m_creator) {
        destroy();
    } else if (m_creator && m_texture && QOpenGLContext::areSharing(current, m_creator)) {
        f->glDeleteTextures(1, &m_texture);
        m_texture = 0;
    }
}

bool GLFramebuffer::isUsableHere() const
{
    return m_fbo != 0 && m_creator && QOpenGLContext::currentContext() == m_creator;
}

void GLFramebuffer::create(GLenum internalFormat)
{
    KorboOpenGLFunctions *f = BaseRender::gl();
    if (!f || m_size.width() <= 0 || m_size.height() <= 0)
        return;
    m_format = internalFormat;
    m_creator = QOpenGLContext::currentContext();
    GLint previous = 0;
    // Remembered and bound again at the end, so creating a target in the middle of rendering does
    // not redirect later drawing.
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    f->glGenTextures(1, &m_texture);
    f->glBindTexture(GL_TEXTURE_2D, m_texture);
    // The default minifying filter needs mipmaps; with level 0 alone the texture would be
    // incomplete when sampled.
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLenum format = internalFormat == GL_R8 ? GL_RED : GL_RGBA;
    f->glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), m_size.width(), m_size.height(), 0, format,
                    GL_UNSIGNED_BYTE, nullptr);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glGenFramebuffers(1, &m_fbo);
    f->glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    m_complete = f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
}

void GLFramebuffer::destroy()
{
    KorboOpenGLFunctions *f = BaseRender::gl();
    if (!f)
        return;
    if (m_fbo)
        f->glDeleteFramebuffers(1, &m_fbo);
    if (m_texture)
        f->glDeleteTextures(1, &m_texture);
    m_fbo = 0;
    m_texture = 0;
    m_complete = false;
}

bool GLFramebuffer::bind()
{
    KorboOpenGLFunctions *f = BaseRender::gl();
    if (!f || !isUsableHere())
        return false;
    f->glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    return m_complete;
}
