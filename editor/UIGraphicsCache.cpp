#include "editor/UIGraphicsCache.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>

UIGraphicsCache *UIGraphicsCache::instance()
{
    static UIGraphicsCache cache;
    return &cache;
}

UIGraphicsCache::UIGraphicsCache()
{
    m_clock.start();
}

unsigned UIGraphicsCache::texture(UIGraphic &graphic)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return 0;
    const qint64 now = m_clock.elapsed();
    if (now - m_lastCleanup > CleanupIntervalMs) {
        m_lastCleanup = now;
        dropIdle(IdleDropMs);
    }
    const QString key = graphic.key();
    auto it = m_items.find(key);
    if (it != m_items.end()) {
        it->lastUse = now;
        return it->texture;
    }

    const QSize size = graphic.size();
    if (size.isEmpty())
        return 0;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        graphic.paint(&painter);
    }
    // Row 0 goes to the top of the texture (t = 1).
    const QImage upload = image.mirrored(false, true).convertToFormat(QImage::Format_RGBA8888);

    QOpenGLFunctions *f = context->functions();
    GLuint name = 0;
    f->glGenTextures(1, &name);
    if (name == 0)
        return 0;
    f->glBindTexture(GL_TEXTURE_2D, name);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, upload.width(), upload.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    upload.constBits());
    f->glBindTexture(GL_TEXTURE_2D, 0);
    m_items.insert(key, Item{name, now});
    return name;
}

void UIGraphicsCache::dropIdle(qint64 maxIdleMs)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context)
        return;
    const qint64 now = m_clock.elapsed();
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (now - it->lastUse >= maxIdleMs) {
            context->functions()->glDeleteTextures(1, &it->texture);
            it = m_items.erase(it);
        } else {
            ++it;
        }
    }
}
