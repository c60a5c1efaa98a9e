/*
 * Keeps three RGBA textures of one size and copies decoded pictures into them. create() fixes the
 * size and upload() turns away whatever does not match it, so a texture is never resized in place.
 * The functions work in whichever context is current in the calling thread; with none, create()
 * and upload() return false.
 */
#include "sources/MovieFrameUploader.h"

#include "platform/media/VideoFrame.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <vector>

namespace {

constexpr unsigned UnpackRowLength = 0x0CF2; // GL_UNPACK_ROW_LENGTH

} // namespace

bool MovieFrameUploader::create(const QSize &size)
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx || size.isEmpty())
        return false;
    // Frees the textures of an earlier create(), whose names glGenTextures would otherwise
    // overwrite.
    destroy();
    QOpenGLFunctions *gl = ctx->functions();
    gl->glGenTextures(3, m_textures);
    // Without initial data the texture contents would be undefined. Widening to size_t before
    // multiplying keeps large sizes from overflowing int.
    const std::vector<uchar> clear(size_t(size.width()) * size_t(size.height()) * 4, 0);
    for (unsigned t : m_textures) {
        gl->glBindTexture(GL_TEXTURE_2D, t);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width(), size.height(), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, clear.data());
    }
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    // Other contexts share these textures, so the set-up is completed before anyone there can draw
    // them.
    gl->glFinish();
    m_size = size;
    return true;
}

void MovieFrameUploader::destroy()
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (ctx && m_textures[0])
        ctx->functions()->glDeleteTextures(3, m_textures);
    m_textures[0] = m_textures[1] = m_textures[2] = 0;
    m_size = QSize();
}

bool MovieFrameUploader::upload(unsigned texture, const VideoFrame &frame)
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx || !texture || frame.format() != VideoFrame::Rgba || frame.size() != m_size)
        return false;
    const int stride = frame.bytesPerLine(0);
    // GL counts the row length in pixels, so the stride must be whole 4-byte pixels: 7744 bytes
    // give 1936, enough for a width of 1920.
    if (stride % 4 != 0 || stride / 4 < frame.width())
        return false;
    QOpenGLFunctions *gl = ctx->functions();
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glPixelStorei(UnpackRowLength, stride / 4);
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width(), frame.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                        frame.bits(0));
    // The row length is context state; left set, it would skew later uploads of tightly packed
    // rows.
    gl->glPixelStorei(UnpackRowLength, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}
