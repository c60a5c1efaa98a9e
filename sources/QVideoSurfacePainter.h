#pragma once

#include <QAbstractVideoBuffer>
#include <QAbstractVideoSurface>
#include <QList>
#include <QRectF>
#include <QVideoFrame>
#include <QVideoSurfaceFormat>

class QPainter;

// What draws the frames of a QPainterVideoSurface: takes the started format,
// keeps (and for GL uploads) the current frame, and draws it either through a
// QPainter or straight into the bound framebuffer. Lives in the thread of the
// surface (the system movie player's thread).
class QVideoSurfacePainter
{
public:
    virtual ~QVideoSurfacePainter() = default;

    virtual QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType) const = 0;
    virtual bool isFormatSupported(const QVideoSurfaceFormat &format) const = 0;
    // Makes ahead what start would otherwise make: the media framework waits
    // only a short while for start, and long GL work there (building shader
    // programs, which waits for GL locks held elsewhere) would fail the
    // stream. Base: nothing to make.
    virtual void prepare() {}
    virtual QAbstractVideoSurface::Error start(const QVideoSurfaceFormat &format) = 0;
    virtual void stop() = 0;
    virtual QAbstractVideoSurface::Error setCurrentFrame(const QVideoFrame &frame) = 0;
    // target in the painter's coordinates, source in frame pixels.
    virtual QAbstractVideoSurface::Error paint(const QRectF &target, QPainter *painter, const QRectF &source) = 0;
    // Draws the current frame over the whole bound framebuffer.
    virtual QAbstractVideoSurface::Error drawFrame() = 0;
    virtual void viewportDestroyed() {}
};
