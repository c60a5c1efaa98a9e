#include "sources/ThreadGLContext.h"

#include "app/LogCategory.h"
#include "model/AreaSource.h"
#include "sources/PlayerRenderLock.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

ThreadGLContext::ThreadGLContext(AreaSource &source, QRecursiveMutex *renderLock, QOpenGLContext *shareContext,
                                 const QSurfaceFormat &format, const char *name)
    : m_source(source)
    , m_renderLock(renderLock)
    , m_shareContext(shareContext)
    , m_format(format)
    , m_name(name)
{
    if (!shareContext)
        return;
    const RenderLockTurn::Turn turn(m_renderLock);
    m_surface = std::make_unique<QOffscreenSurface>();
    m_surface->setFormat(m_format);
    m_surface->create();
}

ThreadGLContext::~ThreadGLContext()
{
    const RenderLockTurn::Turn turn(m_renderLock);
    m_surface.reset();
}

bool ThreadGLContext::begin(const std::atomic<bool> &stop)
{
    QOpenGLContext *share = m_shareContext.data();
    if (!share || !m_surface)
        return false;
    const PlayerRenderLock gl(m_renderLock, stop);
    if (!gl.isHeld() || stop.load())
        return false;
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(m_format);
    context->setShareContext(share);
    if (!context->create() || !context->makeCurrent(m_surface.get())) {
        qCWarning(lcMsg).noquote() << QStringLiteral("%1: no OpenGL context").arg(QLatin1String(m_name));
        return false;
    }
    m_context = std::move(context);
    if (!m_ring.create(m_source))
        qCWarning(lcMsg).noquote() << QStringLiteral("%1: no textures for the frames").arg(QLatin1String(m_name));
    return true;
}

bool ThreadGLContext::upload(const std::atomic<bool> &stop, int waitMs, const QSize &size, unsigned format,
                             unsigned type, int alignment, const void *pixels)
{
    // One thread in the GL driver at a time: the upload, a new texture for a
    // new size and the published frame's fence run under the render lock.
    const PlayerRenderLock driver(m_renderLock, stop, waitMs);
    if (!driver.isHeld() || !m_context || stop.load())
        return false;
    if (!m_ring.upload(m_source, size, format, type, alignment, pixels))
        return false;
    m_source.publishFrame(0);
    return true;
}

void ThreadGLContext::end()
{
    if (!m_context)
        return;
    const RenderLockHandOver::Hold hold(m_handOver, m_renderLock);
    m_ring.destroy();
    m_source.dropFrameFence();
    m_context->functions()->glFinish();
    m_context->doneCurrent();
    // Deleted in the thread that used it, not later in the GUI thread while
    // the canvas context is current there.
    m_context.reset();
}
