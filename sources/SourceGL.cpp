#include "sources/SourceGL.h"

#include "app/WorkContext.h"
#include "model/SourceHost.h"

#include <QImage>
#include <QPainter>

namespace SourceGL {

void toCanvasContext(SourceHost *host)
{
    if (WorkContext *context = host ? host->workContext() : nullptr)
        context->toCanvasGLContext();
}

QImage failedPreviewImage()
{
    QImage image(QStringLiteral(":/img/images/movieLoadFailed.png"));
    if (!image.isNull())
        return image;
    image = QImage(92, 92, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 40, 40));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 40, 40), 8));
    p.drawLine(20, 20, 72, 72);
    p.drawLine(72, 20, 20, 72);
    return image;
}

} // namespace SourceGL
