#pragma once

#include <QColor>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QSize>

#include <memory>

// An OpenGL 2.1 compatibility context on an off-screen surface, current on the
// calling thread for the fixture's lifetime, with a colour target to draw into
// and helpers that read pixels back. Under Xvfb with Mesa this is llvmpipe.
class GlTestContext
{
public:
    GlTestContext();
    ~GlTestContext();

    bool isValid() const { return m_valid; }
    QOpenGLContext *context() const { return m_context.get(); }
    QOffscreenSurface *surface() const { return m_surface.get(); }
    QOpenGLFunctions_2_1 *gl() const { return m_gl; }
    bool makeCurrent();

    // A framebuffer with an RGBA8 colour texture of that size, bound as the
    // draw and read target, viewport set to it. Replaces the previous one.
    unsigned createTarget(const QSize &size);
    unsigned targetFramebuffer() const { return m_fbo; }
    unsigned targetTexture() const { return m_texture; }
    QSize targetSize() const { return m_size; }
    void bindTarget();

    // Reads the bound read framebuffer. Pixel (x, y) counts from the bottom-left.
    QColor pixel(int x, int y);
    // RGBA bytes of one pixel, bottom-left origin.
    QRgb rgba(int x, int y);
    // The whole target as an image, top row first (as it would be shown).
    QImage readTarget();

    // A 2-D RGBA8 texture from an image (top row of the image at t = 1), linear,
    // clamped. Caller deletes it with glDeleteTextures.
    unsigned uploadTexture(const QImage &image, bool topRowAtT1 = true);
    // A 2-D texture of one colour.
    unsigned solidTexture(const QColor &color, const QSize &size = QSize(4, 4));

private:
    void deleteTarget();

    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    QOpenGLFunctions_2_1 *m_gl = nullptr;
    bool m_valid = false;
    unsigned m_fbo = 0;
    unsigned m_texture = 0;
    QSize m_size;
};
