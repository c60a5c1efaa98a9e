/*
 * Declares a painter that keeps one frame and the layout needed to read it. The layout changes
 * only in start(), the frame also in stop() and setCurrentFrame().
 */
#pragma once

#include "sources/QVideoSurfacePainter.h"

#include <QImage>
#include <QSize>

// Draws a few RGB formats with QPainter::drawImage over the mapped frame.
class QVideoSurfaceGenericPainter : public QVideoSurfacePainter
{
public:
    QVideoSurfaceGenericPainter();

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType) const override;
    bool isFormatSupported(const QVideoSurfaceFormat &format) const override;
    QAbstractVideoSurface::Error start(const QVideoSurfaceFormat &format) override;
    void stop() override;
    QAbstractVideoSurface::Error setCurrentFrame(const QVideoFrame &frame) override;
    QAbstractVideoSurface::Error paint(const QRectF &target, QPainter *painter, const QRectF &source) override;
    QAbstractVideoSurface::Error drawFrame() override;

private:
    // Consulted for frames without a handle; start() goes by the QImage conversion instead.
    QList<QVideoFrame::PixelFormat> m_imagePixelFormats;
    QVideoFrame m_frame;
    // Taken from the format, not from each frame; paint() sizes the mapped image by it.
    QSize m_frameSize;
    // Unused for pixmap frames, which may leave it invalid.
    QImage::Format m_imageFormat = QImage::Format_Invalid;
    QVideoSurfaceFormat::Direction m_scanLineDirection = QVideoSurfaceFormat::TopToBottom;
};
