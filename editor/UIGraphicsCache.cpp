#include "editor/UIGraphicsCache.h"

#include <QDateTime>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>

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
    QOpenGLFunctions *f = context->functions();
    // Whatever framebuffer the caller draws into stays bound afterwards.
    GLint previousFramebuffer = 0;
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);

    QOpenGLFramebufferObjectFormat multisampled;
    multisampled.setSamples(Samples);
    multisampled.setAttachment(QOpenGLFramebufferObject::NoAttachment);
    QOpenGLFramebufferObject painted(size, multisampled);
    painted.bind();
    f->glClearColor(0, 0, 0, 0);
    f->glClear(GL_COLOR_BUFFER_BIT);
    {
        QOpenGLPaintDevice device(size);
        QPainter painter(&device);
        graphic.paint(&painter);
    }
    painted.release();

    QOpenGLFramebufferObject resolved(size, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D);
    QOpenGLFramebufferObject::blitFramebuffer(&resolved, &painted, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    const GLuint name = resolved.takeTexture();

    f->glBindTexture(GL_TEXTURE_2D, name);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    return name;
}

void UIGraphicsCache::cleanup(bool all)
{
    const qint64 time = now();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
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
    if (m_pendingDelete.isEmpty() || !context || !m_owner || !QOpenGLContext::areSharing(context, m_owner))
        return;
    context->functions()->glDeleteTextures(GLsizei(m_pendingDelete.size()), m_pendingDelete.constData());
    m_pendingDelete.clear();
}
