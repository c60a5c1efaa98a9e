#pragma once

#include "render/KorboOpenGLFunctions.h"

// The caller's GL state kept across a scope that draws somewhere else (a mask
// target, a copy), given back when the scope ends: the framebuffers bound for
// drawing and reading, the attribute groups asked for (glPushAttrib), and,
// when asked, the texture matrix of unit 0 (loaded with the identity for the
// scope), the projection and the model-view matrices. The scope may change
// the matrix mode and the active texture unit; the attributes pushed, when
// they hold them, give them back. Needs a current context on this thread.
class GLStateGuard
{
public:
    GLStateGuard(KorboOpenGLFunctions *f, GLbitfield attributes, bool matrices)
        : m_f(f)
        , m_attributes(attributes)
        , m_matrices(matrices)
    {
        f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_drawFramebuffer);
        f->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_readFramebuffer);
        if (attributes)
            f->glPushAttrib(attributes);
        if (!matrices)
            return;
        // The texture matrix pushed is unit 0's, whichever unit the scope
        // leaves active.
        f->glActiveTexture(GL_TEXTURE0);
        f->glMatrixMode(GL_TEXTURE);
        f->glPushMatrix();
        f->glLoadIdentity();
        f->glMatrixMode(GL_PROJECTION);
        f->glPushMatrix();
        f->glMatrixMode(GL_MODELVIEW);
        f->glPushMatrix();
    }

    ~GLStateGuard()
    {
        if (m_matrices) {
            m_f->glActiveTexture(GL_TEXTURE0);
            m_f->glMatrixMode(GL_MODELVIEW);
            m_f->glPopMatrix();
            m_f->glMatrixMode(GL_PROJECTION);
            m_f->glPopMatrix();
            m_f->glMatrixMode(GL_TEXTURE);
            m_f->glPopMatrix();
            m_f->glMatrixMode(GL_MODELVIEW);
        }
        if (m_attributes)
            m_f->glPopAttrib();
        m_f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(m_drawFramebuffer));
        m_f->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(m_readFramebuffer));
    }

    GLStateGuard(const GLStateGuard &) = delete;
    GLStateGuard &operator=(const GLStateGuard &) = delete;

private:
    KorboOpenGLFunctions *m_f;
    GLbitfield m_attributes;
    bool m_matrices;
    GLint m_drawFramebuffer = 0;
    GLint m_readFramebuffer = 0;
};
