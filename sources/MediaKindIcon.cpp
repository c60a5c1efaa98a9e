/*
 * Loads a preview icon from an image resource and, when that gives no picture, draws a dark 128 x
 * 128 tile with the label centred in light text.
 */
#include "sources/MediaKindIcon.h"

#include <QPainter>

QImage mediaKindIcon(const QString &resource, const QString &label)
{
    QImage image(resource);
    if (!image.isNull())
        return image;
    image = QImage(128, 128, QImage::Format_ARGB32);
    image.fill(QColor(48, 52, 60));
    QPainter painter(&image);
    painter.setPen(QColor(220, 220, 220));
    QFont font = painter.font();
    font.setPixelSize(28);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, label);
    return image;
}
