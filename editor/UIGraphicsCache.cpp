/*
 * Looks a picture up by its key and paints and uploads it on a miss. A request first deletes the
 * names earlier checks left over, then finds or makes the entry and stamps it with the current
 * time. The timed check compares that stamp with the clock and moves stale names to a waiting
 * list, which is emptied only under a context that shares with the owner.
 */
#include "editor/UIGraphicsCache.h"

#include <QDateTime>
#include <QImage>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QRecursiveMutex>

UIGraphicsCache *UIGraphicsCache::instance()
{
    static UIGraphicsCache *cache = new UIGraphicsCache;
    return cache;
}

UIGraphicsCache::UIGraphicsCache()
{
    m_timer.setInterval(CleanupIntervalMs);
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, [this] { cleanup(false); });
    m_timer.start();
}

void UIGraphicsCache::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

qint64 UIGraphicsCache::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

unsigned UIGraphicsCache::texture(UIGraphic &graphic)
{
    if (!QOpenGLContext::currentContext())
        return 0;
    if (!m_owner && !m_entries.isEmpty()) {
        // The share group that held the names is gone, and the names with it.
        m_entries.clear();
        m_pendingDelete.clear();
    }
    deletePending();
    const QString key = graphic.key();
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        const unsigned name = paintTexture(graphic);
        // The zero time is overwritten just below, before a check can take the new entry for a
        // stale one.
        it = m_entries.insert(key, Entry{name, 0});
    }
    it->lastUse = now();
    return it->texture;
}

unsigned UIGraphicsCache::paintTexture(UIGraphic &graphic)
{
    const QSize size = graphic.size();
    if (size.isEmpty())
        return 0;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!m_owner)
        m_owner = context;

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is converted.
        QPainter painter(&image);
        graphic.paint(&painter);
    }
    // GL rows run bottom-up: the picture's top row goes to t = 1.
    const QImage rows = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied).mirrored();

    QOpenGLFunctions *f = context->functions();
    // Painting and conversion are done by now, so the lock spans the GL work only; a null lock
    // makes the locker do nothing.
    QMutexLocker lock(m_lock);
    // Whatever texture the caller has bound stays bound afterwards.
    GLint previousTexture = 0;
    f->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    GLuint name = 0;
    f->glGenTextures(1, &name);
    f->glBindTexture(GL_TEXTURE_2D, name);
    // RGBA rows are 4 bytes a pixel, so they carry no padding at this alignment; with 8, a row 3
    // pixels wide (12 bytes) would be read as 16.
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rows.width(), rows.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    rows.constBits());
    // Only level 0 is uploaded; the default minifying filter wants mipmaps and would leave the
    // texture incomplete.
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f->glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    return name;
}

void UIGraphicsCache::cleanup(bool all)
{
    const qint64 time = now();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // An entry last used exactly 180000 ms ago stays, one at 180001 ms goes.
        if (!all && time - it->lastUse <= KeepUnusedMs) {
            ++it;
            continue;
        }
        if (it->texture)
            m_pendingDelete.append(it->texture);
        it = m_entries.erase(it);
    }
    deletePending();
}

void UIGraphicsCache::deletePending()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    // A name is valid only within its share group, and elsewhere the same number may be another
    // texture, so the list waits for a fitting context.
    if (m_pendingDelete.isEmpty() || !context || !m_owner || !QOpenGLContext::areSharing(context, m_owner))
        return;
    QMutexLocker lock(m_lock);
    context->functions()->glDeleteTextures(GLsizei(m_pendingDelete.size()), m_pendingDelete.constData());
    m_pendingDelete.clear();
}
