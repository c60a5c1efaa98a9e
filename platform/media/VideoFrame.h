#pragma once

#include <QImage>
#include <QSize>

#include <memory>

// One decoded picture in host memory, handed to the render side for upload.
// Either packed RGBA (4 bytes a pixel, top row first) or planar YUV 4:2:0
// (Y at full size, U and V at half width and height, limited range BT.601 or
// BT.709 as colorSpace tells). The pixels are shared, not copied: copies of a
// VideoFrame refer to the same buffer, which lives as long as any of them.
class VideoFrame
{
public:
    enum PixelFormat { Invalid, Rgba, Yuv420p };
    enum ColorSpace { Bt601, Bt709 };

    VideoFrame() = default;
    // Wraps planes owned by keepAlive.
    VideoFrame(PixelFormat format, int width, int height, const uchar *const planes[3],
               const int lineSizes[3], std::shared_ptr<const void> keepAlive);

    bool isValid() const { return m_format != Invalid; }
    PixelFormat format() const { return m_format; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    QSize size() const { return QSize(m_width, m_height); }
    int planeCount() const { return m_format == Yuv420p ? 3 : (m_format == Rgba ? 1 : 0); }
    const uchar *bits(int plane) const { return plane >= 0 && plane < 3 ? m_planes[plane] : nullptr; }
    int bytesPerLine(int plane) const { return plane >= 0 && plane < 3 ? m_lineSizes[plane] : 0; }
    // Size of a plane in pixels (the chroma planes of 4:2:0 are half size, rounded up).
    QSize planeSize(int plane) const;

    // Media time of the picture in seconds.
    double timestamp() const { return m_timestamp; }
    void setTimestamp(double seconds) { m_timestamp = seconds; }
    ColorSpace colorSpace() const { return m_colorSpace; }
    void setColorSpace(ColorSpace space) { m_colorSpace = space; }
    bool hasAlpha() const { return m_hasAlpha; }
    void setHasAlpha(bool alpha) { m_hasAlpha = alpha; }

    // Our frames are always top row first and in host memory.
    bool isVFlip() const { return false; }
    bool isGPUFrame() const { return false; }

    // A deep copy as an ARGB32 image (RGBA frames keep their alpha).
    QImage toImage() const;

private:
    PixelFormat m_format = Invalid;
    int m_width = 0;
    int m_height = 0;
    const uchar *m_planes[3] = {nullptr, nullptr, nullptr};
    int m_lineSizes[3] = {0, 0, 0};
    double m_timestamp = 0.0;
    ColorSpace m_colorSpace = Bt601;
    bool m_hasAlpha = false;
    std::shared_ptr<const void> m_keepAlive;
};

Q_DECLARE_METATYPE(VideoFrame)
