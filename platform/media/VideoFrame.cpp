/*
 * Wraps picture planes without copying them and converts them to a QImage on the CPU when asked.
 * The frame holds raw pointers next to a shared owner, and the pointers stay good only as long as
 * that owner does. Conversion copies packed RGBA row by row, or computes each YUV pixel in integer
 * arithmetic.
 */
#include "platform/media/VideoFrame.h"

#include <algorithm>

VideoFrame::VideoFrame(PixelFormat format, int width, int height, const uchar *const planes[3],
                       const int lineSizes[3], std::shared_ptr<const void> keepAlive)
    : m_format(format)
    , m_width(width)
    , m_height(height)
    , m_keepAlive(std::move(keepAlive))
{
    // All three entries are read whatever the format, so the caller's arrays need three elements
    // even for RGBA.
    for (int i = 0; i < 3; ++i) {
        m_planes[i] = planes[i];
        m_lineSizes[i] = lineSizes[i];
    }
}

QSize VideoFrame::planeSize(int plane) const
{
    // A 5x5 YUV frame gives 5x5 here and 3x3 for planes 1 and 2; a plane the format lacks gives an
    // invalid QSize.
    if (plane == 0)
        return size();
    if (m_format == Yuv420p && (plane == 1 || plane == 2))
        return QSize((m_width + 1) / 2, (m_height + 1) / 2);
    return QSize();
}

namespace {

inline uchar clampByte(int v)
{
    return uchar(std::clamp(v, 0, 255));
}

} // namespace

QImage VideoFrame::toImage() const
{
    if (!isValid() || m_width <= 0 || m_height <= 0)
        return QImage();
    if (m_format == Rgba) {
        QImage image(m_width, m_height, QImage::Format_RGBA8888);
        // Rows are copied singly because a source line may be longer than width * 4 bytes.
        for (int y = 0; y < m_height; ++y)
            std::copy_n(m_planes[0] + qsizetype(y) * m_lineSizes[0], m_width * 4, image.scanLine(y));
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    // Limited-range YUV to RGB in 16.16 fixed point.
    const bool bt709 = m_colorSpace == Bt709;
    const int crToR = bt709 ? 117489 : 104597;
    const int cbToG = bt709 ? 13954 : 25675;
    const int crToG = bt709 ? 34903 : 53279;
    const int cbToB = bt709 ? 138438 : 132201;
    QImage image(m_width, m_height, QImage::Format_ARGB32);
    for (int y = 0; y < m_height; ++y) {
        const uchar *yRow = m_planes[0] + qsizetype(y) * m_lineSizes[0];
        const uchar *uRow = m_planes[1] + qsizetype(y / 2) * m_lineSizes[1];
        const uchar *vRow = m_planes[2] + qsizetype(y / 2) * m_lineSizes[2];
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < m_width; ++x) {
            // Adding 32768, half of 1 << 16, rounds the later shift. With neutral chroma (128),
            // luma 16 gives 0 and 235 gives 255; luma 0 goes negative, hence the clamp.
            const int luma = (yRow[x] - 16) * 76309;
            const int cb = uRow[x / 2] - 128;
            const int cr = vRow[x / 2] - 128;
            out[x] = qRgb(clampByte((luma + crToR * cr + 32768) >> 16),
                          clampByte((luma - cbToG * cb - crToG * cr + 32768) >> 16),
                          clampByte((luma + cbToB * cb + 32768) >> 16));
        }
    }
    return image;
}
