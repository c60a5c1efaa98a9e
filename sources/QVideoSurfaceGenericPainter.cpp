/*
 * Paints video frames from main memory or pixmaps with plain QPainter calls, without any GL of its
 * own. start() fixes how later frames are read, setCurrentFrame() only keeps the frame, and the
 * pixels are touched first in paint(). A frame must therefore have the layout last given to
 * start(). After start() or stop() no frame is held, and paint() fills the target with black until
 * one is set.
 */
#include "sources/QVideoSurfaceGenericPainter.h"

#include <QPainter>

QVideoSurfaceGenericPainter::QVideoSurfaceGenericPainter()
    : m_imagePixelFormats({QVideoFrame::Format_RGB32, QVideoFrame::Format_ARGB32, QVideoFrame::Format_RGB565,
                           QVideoFrame::Format_RGB24})
{
}

QList<QVideoFrame::PixelFormat>
QVideoSurfaceGenericPainter::supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType) const
{
    switch (handleType) {
    case QAbstractVideoBuffer::NoHandle:
    case QAbstractVideoBuffer::QPixmapHandle:
        return m_imagePixelFormats;
    default:
        return {};
    }
}

bool QVideoSurfaceGenericPainter::isFormatSupported(const QVideoSurfaceFormat &format) const
{
    switch (format.handleType()) {
    case QAbstractVideoBuffer::QPixmapHandle:
        return true;
    case QAbstractVideoBuffer::NoHandle:
        // The size matters only here: a pixmap brings its own, while mapped bytes need the size
        // from the format to be read as an image.
        return m_imagePixelFormats.contains(format.pixelFormat()) && !format.frameSize().isEmpty();
    default:
        return false;
    }
}

QAbstractVideoSurface::Error QVideoSurfaceGenericPainter::start(const QVideoSurfaceFormat &format)
{
    m_frame = QVideoFrame();
    // These fields are overwritten even when the format is then refused; a pixel format without a
    // QImage counterpart gives Format_Invalid, which the check below rejects.
    m_imageFormat = QVideoFrame::imageFormatFromPixelFormat(format.pixelFormat());
    m_frameSize = format.frameSize();
    m_scanLineDirection = format.scanLineDirection();
    if (format.handleType() == QAbstractVideoBuffer::QPixmapHandle)
        return QAbstractVideoSurface::NoError;
    if (format.handleType() == QAbstractVideoBuffer::NoHandle && m_imageFormat != QImage::Format_Invalid
        && !m_frameSize.isEmpty())
        return QAbstractVideoSurface::NoError;
    return QAbstractVideoSurface::UnsupportedFormatError;
}

void QVideoSurfaceGenericPainter::stop()
{
    m_frame = QVideoFrame();
}

QAbstractVideoSurface::Error QVideoSurfaceGenericPainter::setCurrentFrame(const QVideoFrame &frame)
{
    // QVideoFrame is explicitly shared, so this holds a reference to the buffer and copies no
    // pixels.
    m_frame = frame;
    return QAbstractVideoSurface::NoError;
}

QAbstractVideoSurface::Error QVideoSurfaceGenericPainter::paint(const QRectF &target, QPainter *painter,
                                                                const QRectF &source)
{
    if (!m_frame.isValid()) {
        painter->fillRect(target, Qt::black);
        return QAbstractVideoSurface::NoError;
    }
    if (m_frame.handleType() == QAbstractVideoBuffer::QPixmapHandle) {
        painter->drawPixmap(target, m_frame.handle().value<QPixmap>(), source);
        return QAbstractVideoSurface::NoError;
    }
    if (!m_frame.map(QAbstractVideoBuffer::ReadOnly))
        return QAbstractVideoSurface::IncorrectFormatError;
    // The QImage wraps the mapped memory without copying it, so it must be drawn before unmap().
    const QImage image(m_frame.bits(), m_frameSize.width(), m_frameSize.height(), m_frame.bytesPerLine(),
                       m_imageFormat);
    if (m_scanLineDirection == QVideoSurfaceFormat::BottomToTop) {
        const QTransform oldTransform = painter->transform();
        // Mirrors the picture within target: local y lands at bottom - y. With target y 10 and
        // height 20, bottom is 30, so local 0 goes to 30 and local 20 to 10, putting the first row
        // in memory lowest.
        painter->scale(1, -1);
        painter->translate(0, -target.bottom());
        painter->drawImage(QRectF(target.x(), 0, target.width(), target.height()), image, source);
        // The painter belongs to the caller, who would otherwise go on drawing upside down.
        painter->setTransform(oldTransform);
    } else {
        painter->drawImage(target, image, source);
    }
    m_frame.unmap();
    return QAbstractVideoSurface::NoError;
}

QAbstractVideoSurface::Error QVideoSurfaceGenericPainter::drawFrame()
{
    return QAbstractVideoSurface::UnsupportedFormatError;
}
