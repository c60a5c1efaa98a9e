/*
 * Sets up an off-screen OpenGL 2.1 context and gives tests a texture-backed framebuffer to draw
 * into, pixel readback and texture uploads. The constructor makes the context current and fetches
 * its 2.1 function table, which the other helpers call without checking, so isValid() has to be
 * true before they are used. createTarget comes before drawing; pixel and readTarget then read
 * whatever framebuffer is bound at that moment. OpenGL's rows run bottom to top and QImage's top
 * to bottom, so images are flipped on the way in and out.
 */
#include "tests/support/GlTestContext.h"

#include <QOpenGLExtraFunctions>
#include <QSurfaceFormat>
#include <qopenglext.h>

namespace {

QSurfaceFormat compatibilityFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSamples(0);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    return format;
}

// The framebuffer entry points are not in the 2.1 table; take them from the
// context like the program does.
struct FboFunctions
{
    PFNGLGENFRAMEBUFFERSPROC gen = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC attach = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC del = nullptr;

    explicit FboFunctions(QOpenGLContext *c)
    {
        gen = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(c->getProcAddress("glGenFramebuffers"));
        bind = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(c->getProcAddress("glBindFramebuffer"));
        attach = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(c->getProcAddress("glFramebufferTexture2D"));
        del = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(c->getProcAddress("glDeleteFramebuffers"));
    }
};

} // namespace

GlTestContext::GlTestContext()
{
    const QSurfaceFormat format = compatibilityFormat();
    m_surface = std::make_unique<QOffscreenSurface>();
    m_surface->setFormat(format);
    m_surface->create();
    m_context = std::make_unique<QOpenGLContext>();
    m_context->setFormat(format);
    // Join the application's share group (Qt::AA_ShareOpenGLContexts), as the
    // program's contexts do, so widgets and windows see the same GL objects.
    if (QOpenGLContext *shared = QOpenGLContext::globalShareContext())
        m_context->setShareContext(shared);
    // Returning here leaves m_gl null and m_valid false, which also makes the destructor skip
    // deleteTarget.
    if (!m_context->create() || !m_context->makeCurrent(m_surface.get()))
        return;
    // The function table belongs to the context, so it is not deleted here.
    m_gl = m_context->versionFunctions<QOpenGLFunctions_2_1>();
    m_valid = m_gl && m_gl->initializeOpenGLFunctions();
}

GlTestContext::~GlTestContext()
{
    // OpenGL names can only be deleted while their context, or one sharing with it, is current,
    // and a test may have made another one current meanwhile.
    if (m_valid && makeCurrent())
        deleteTarget();
    if (m_context)
        m_context->doneCurrent();
}

bool GlTestContext::makeCurrent()
{
    return m_context && m_context->makeCurrent(m_surface.get());
}

void GlTestContext::deleteTarget()
{
    FboFunctions f(m_context.get());
    // Zero means nothing has been created yet, so the first createTarget passes through here
    // without deleting anything.
    if (m_fbo) {
        f.bind(GL_FRAMEBUFFER, 0);
        f.del(1, &m_fbo);
    }
    if (m_texture)
        m_gl->glDeleteTextures(1, &m_texture);
    m_fbo = 0;
    m_texture = 0;
}

unsigned GlTestContext::createTarget(const QSize &size)
{
    deleteTarget();
    FboFunctions f(m_context.get());
    m_size = size;
    m_gl->glGenTextures(1, &m_texture);
    m_gl->glBindTexture(GL_TEXTURE_2D, m_texture);
    // The default minifying filter expects mipmaps; with only level 0 present the texture would be
    // incomplete and could not be sampled.
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // A null pointer allocates storage with undefined contents, so clear the target before relying
    // on pixels that were not drawn.
    m_gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA,
                       GL_UNSIGNED_BYTE, nullptr);
    m_gl->glBindTexture(GL_TEXTURE_2D, 0);
    f.gen(1, &m_fbo);
    f.bind(GL_FRAMEBUFFER, m_fbo);
    f.attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    m_gl->glViewport(0, 0, size.width(), size.height());
    return m_fbo;
}

// Restores the binding only; the viewport stays as other code left it. Before any createTarget
// this binds framebuffer 0.
void GlTestContext::bindTarget()
{
    FboFunctions f(m_context.get());
    f.bind(GL_FRAMEBUFFER, m_fbo);
}

QRgb GlTestContext::rgba(int x, int y)
{
    unsigned char p[4] = {0, 0, 0, 0};
    m_gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    m_gl->glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    // Packs as 0xAARRGGBB: the bytes 255, 0, 0, 255 become 0xFFFF0000.
    return qRgba(p[0], p[1], p[2], p[3]);
}

QColor GlTestContext::pixel(int x, int y)
{
    // fromRgba keeps the alpha, which QColor's plain QRgb constructor would drop.
    return QColor::fromRgba(rgba(x, y));
}

QImage GlTestContext::readTarget()
{
    QImage image(m_size, QImage::Format_RGBA8888);
    m_gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Four-byte pixels leave no row padding, so OpenGL's rows fit the image's scan lines exactly.
    // The size comes from the last createTarget, whatever is bound.
    m_gl->glReadPixels(0, 0, m_size.width(), m_size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    return image.mirrored();
}

unsigned GlTestContext::uploadTexture(const QImage &image, bool topRowAtT1)
{
    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    // The first row uploaded lands at t = 0. In a two-row image, flipping sends the bottom row
    // first and puts the top row in the half nearest t = 1.
    if (topRowAtT1)
        rgba = rgba.mirrored();
    unsigned tex = 0;
    m_gl->glGenTextures(1, &tex);
    m_gl->glBindTexture(GL_TEXTURE_2D, tex);
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    m_gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    m_gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.width(), rgba.height(), 0, GL_RGBA,
                       GL_UNSIGNED_BYTE, rgba.constBits());
    m_gl->glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

unsigned GlTestContext::solidTexture(const QColor &color, const QSize &size)
{
    QImage image(size, QImage::Format_RGBA8888);
    image.fill(color);
    return uploadTexture(image);
}
