#include "sources/DefaultSource.h"

#include <QDataStream>
#include <QOpenGLContext>
#include <QOpenGLTexture>
#include <QPainter>
#include <QPointer>
#include <QPolygonF>

namespace {

// Made by the first GL set-up with a context; GUI thread (canvas context).
// Every instance that set it up with a context holds it; the last one to go
// deletes it, while a context sharing with the one that made it is current.
QOpenGLTexture *g_placeholder = nullptr;
QPointer<QOpenGLContext> g_placeholderContext;
int g_placeholderHolders = 0;

void releasePlaceholder()
{
    if (g_placeholderHolders <= 0 || --g_placeholderHolders > 0)
        return;
    // QOpenGLTexture frees the name when a context sharing with its own is
    // current, and otherwise says so and leaves it. Once the context that
    // made it is gone the object can no longer be destroyed safely (it would
    // ask that context): it is left behind, a few bytes.
    if (g_placeholderContext)
        delete g_placeholder;
    g_placeholder = nullptr;
    g_placeholderContext.clear();
}

} // namespace

DefaultSource::DefaultSource(SourceHost *host, const QString &path, const QString &id)
    : AreaSource(host, path, id)
{
    setFrameSize(QSize(PlaceholderSize, PlaceholderSize));
}

DefaultSource::~DefaultSource()
{
    if (m_holdsPlaceholder)
        releasePlaceholder();
}

bool DefaultSource::restore(QDataStream &stream, quint32)
{
    return stream.status() == QDataStream::Ok;
}

QImage DefaultSource::placeholderImage(const QSize &size)
{
    const int w = size.width();
    const int h = size.height();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(image.rect(), QColor(33, 33, 33, 128));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const double c = w / 16.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(128, 128, 128, 128));
    for (int i = 1; i <= 16; ++i) {
        for (int j = 1; j <= 16; ++j) {
            if ((i + j) % 2 != 0)
                continue;
            QPolygonF square;
            square << QPointF(j * c, i * c) << QPointF(j * c - c, i * c) << QPointF(j * c - c, i * c - c)
                   << QPointF(j * c, i * c - c);
            p.drawPolygon(square);
        }
    }

    p.setPen(QColor(255, 255, 255, 255));
    p.drawLine(0, 0, w, h);
    p.drawLine(0, h, w, 0);

    p.setPen(Qt::NoPen);
    const float d = h / 16.0f;
    const int e = int(d);
    const int f = w / 16;
    const int bottom = int(h - 2 * d);
    p.setBrush(QColor(215, 215, 215, 128));
    p.drawRect(QRect(f, bottom, f, e));
    p.setBrush(QColor(30, 215, 65, 128));
    p.drawRect(QRect(w - 2 * (w / 16), bottom, f, e));
    p.setBrush(QColor(215, 50, 65, 128));
    p.drawRect(QRect(f, e, f, e));
    p.end();
    return image;
}

unsigned DefaultSource::placeholderTexture()
{
    return g_placeholder ? g_placeholder->textureId() : 0;
}

void DefaultSource::createGLResources(QOpenGLContext *context)
{
    if (!context) {
        m_glReady = true;
        return;
    }
    if (g_placeholder && !g_placeholderContext) {
        // The context that made it is gone: make it again in this one.
        g_placeholder = nullptr;
    }
    if (!g_placeholder) {
        g_placeholderContext = context;
        g_placeholder = new QOpenGLTexture(placeholderImage(frameSize()).mirrored(false, true),
                                           QOpenGLTexture::GenerateMipMaps);
        g_placeholder->setMinificationFilter(QOpenGLTexture::Linear);
        g_placeholder->setMagnificationFilter(QOpenGLTexture::Linear);
        g_placeholder->setWrapMode(QOpenGLTexture::ClampToEdge);
        m_textureTarget = 0x0DE1;
        m_glReady = true;
    }
    if (!m_holdsPlaceholder) {
        m_holdsPlaceholder = true;
        ++g_placeholderHolders;
    }
    setFixedTexture(g_placeholder->textureId());
}
