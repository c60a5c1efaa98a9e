#pragma once

#include "render/RenderLockHandOver.h"
#include "sources/ThreadTextureRing.h"

#include <QPointer>
#include <QSize>
#include <QSurfaceFormat>

#include <atomic>
#include <memory>

class AreaSource;
class QOffscreenSurface;
class QOpenGLContext;
class QRecursiveMutex;
class QThread;

// The GL of a thread that uploads its source's frames itself (a camera's
// capture thread, an NDI receive thread): an offscreen surface, a context of
// the thread's own shared with the canvas context, and the source's texture
// ring (see ThreadTextureRing). Every GL call of it runs under the render
// lock: making the surface, making the context, making it current and making
// the textures as the thread starts, each upload, deleting the textures and
// the context as the thread ends (under the lock lent by the thread that
// ends it when that one holds it, see RenderLockHandOver), and deleting the
// surface.
//
// Threads: made, waited for (waitForEnd) and destroyed by the thread that
// owns the reading thread (the GUI thread); begin, upload and end in the
// reading thread only.
class ThreadGLContext
{
public:
    // The surface, in `format`, made under the render lock (a pbuffer on
    // GLX is GL work); none without a context to share with, and then the
    // thread has no GL. `name` starts the thread's warnings.
    ThreadGLContext(AreaSource &source, QRecursiveMutex *renderLock, QOpenGLContext *shareContext,
                    const QSurfaceFormat &format, const char *name);
    // Once the thread has ended: the surface deleted under the render lock.
    ~ThreadGLContext();
    ThreadGLContext(const ThreadGLContext &) = delete;
    ThreadGLContext &operator=(const ThreadGLContext &) = delete;

    // The thread, as it starts, under the render lock: the context made and
    // current, the textures made and joined to the source's frame hand-off.
    // False without GL, or when a stop came first: the wait for the lock is
    // given up on a stop, since the thread that stops this one may hold it.
    bool begin(const std::atomic<bool> &stop);
    // The thread: the frame (rows of `alignment` bytes) into the source's
    // write slot and published, under the render lock. False, with the frame
    // dropped, when the lock cannot be had within waitMs, on a stop, without
    // GL or when the ring has let the thread's textures go.
    bool upload(const std::atomic<bool> &stop, int waitMs, const QSize &size, unsigned format, unsigned type,
                int alignment, const void *pixels);
    // The thread, as it ends: the textures, a fence the render thread has
    // not taken and the context deleted under the render lock. Nothing
    // without a context.
    void end();

    // Not from the thread itself: waits until it has ended, lending it the
    // render lock for end() when the caller holds it; says `warning` each
    // logEveryMs while it goes on.
    template <typename Warn>
    void waitForEnd(QThread *thread, unsigned long logEveryMs, Warn warning)
    {
        m_handOver.waitForEnd(thread, m_renderLock, logEveryMs, warning);
    }

private:
    AreaSource &m_source;
    QRecursiveMutex *const m_renderLock;
    QPointer<QOpenGLContext> m_shareContext;
    const QSurfaceFormat m_format;
    const char *const m_name;
    std::unique_ptr<QOffscreenSurface> m_surface; // made and deleted by the owning thread
    std::unique_ptr<QOpenGLContext> m_context;    // made, used and deleted in the thread
    ThreadTextureRing m_ring;                     // the thread only
    RenderLockHandOver m_handOver;
};
