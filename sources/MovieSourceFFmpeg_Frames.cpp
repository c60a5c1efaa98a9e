// The FFmpeg movie source's pictures: the player's thread uploads each one
// into the texture ring's write slot with a GL context of its own and
// publishes it for the render thread.
#include "sources/MovieSourceFFmpeg.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/VideoFrame.h"
#include "sources/MovieFrameUploader.h"
#include "sources/PlayerRenderLock.h"

#include <QMutexLocker>

#include <chrono>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

bool MovieSourceFFmpeg::ensureVideoContext()
{
    if (m_videoContext) {
        if (QOpenGLContext::currentContext() == m_videoContext.get())
            return true;
        return m_videoContext->makeCurrent(m_surface.get());
    }
    QOpenGLContext *share = m_shareContext.data();
    if (!share || !m_surface)
        return false;
    qCDebug(lcMsg) << "Created OpenGL context for video thread";
    // Made in this thread, so that it may be current here; it shares the
    // canvas context's objects, so the render thread can draw the textures.
    auto context = std::make_unique<QOpenGLContext>();
    context->setShareContext(share);
    context->setFormat(share->format());
    if (!context->create() || !context->makeCurrent(m_surface.get())) {
        qCWarning(lcMsg) << "No OpenGL context for the video thread";
        return false;
    }
    m_videoContext = std::move(context);
    return true;
}

void MovieSourceFFmpeg::onVideoFrame(const VideoFrame &frame)
{
    if (m_unloading || !frame.isValid())
        return;
    // A newer picture replaces one still waiting for its upload.
    m_latePicture = VideoFrame();
    if (needsTextures(frame)) {
        // Said at once, even while the textures for it must wait for the lock.
        const QSize size = frame.size();
        QMetaObject::invokeMethod(this, [this, size] { setFrameSize(size); }, Qt::QueuedConnection);
        qCDebug(lcMsg) << "Frame size:" << size;
    }
    // Every GL call of this thread, from making its context current to the
    // published frame's fence, runs under the render lock: one thread in the
    // driver at a time. A picture that cannot have the lock soon is not
    // waited for: while playing the next one follows within a frame's time.
    // It is kept, though, until another comes: when none does (a paused
    // seek, a step, the end of the movie) the player's idle turns upload it
    // once the lock is free (uploadLatePicture). The first one waits: the
    // movie then rests on it until it is started. A picture of a paused
    // player (a seek, a step) is the last for now, so it asks for its turn:
    // the output loop and the GUI thread, which may pass the lock between
    // themselves for as long as they are busy, let it in.
    if (m_firstFrameDone && m_player->isPaused())
        m_turnAsk.raise();
    else
        m_turnAsk.lower();
    const PlayerRenderLock gl(renderLock(), m_unloading, m_firstFrameDone ? UploadWaitMs : -1, &m_turnAsk);
    bool drawable = false;
    if (gl.isHeld() && !m_unloading) {
        drawable = uploadPicture(frame);
        m_turnAsk.lower();
    } else if (!m_unloading) {
        m_latePicture = frame;
    } else {
        m_turnAsk.lower();
    }

    if (!m_firstFrameDone.load()) {
        qCDebug(lcMsg).noquote() << "First frame is ready for" << filePath() << " locked:"
                                 << int(m_frameLocked.load());
        if (m_beforeFirstFrame)
            m_beforeFirstFrame();
        // The movie rests on its first picture until it is started. Its
        // pause goes to the player before the picture counts as done: a
        // start that finds the picture done puts its resume after the
        // pause, and a start that found it not done left itself pending,
        // which is taken here, after the picture counts as done.
        bool startWaiting = m_pendingStart.exchange(false);
        if (!startWaiting && !m_player->isPaused())
            m_player->pause(true);
        m_firstFrameDone = true;
        if (!startWaiting)
            startWaiting = m_pendingStart.exchange(false);
        if (startWaiting) {
            qCDebug(lcMsg) << "NEED START";
            QMetaObject::invokeMethod(this, [this] { start(ActionReason::Control); }, Qt::QueuedConnection);
        }
    }
    if (drawable)
        presentPicture(frame);
}

void MovieSourceFFmpeg::uploadLatePicture()
{
    if (m_unloading || !m_latePicture.isValid()) {
        m_turnAsk.lower();
        return;
    }
    // Tried for a while on each idle turn, so that the player still takes
    // its commands in between; a seek or a step meanwhile brings a newer
    // picture, which replaces this one. No other picture follows this one,
    // so its turn stays asked for between the tries too, until it has had
    // it: the lock is then free when this thread comes back.
    m_turnAsk.raise();
    const PlayerRenderLock gl(renderLock(), m_unloading, UploadWaitMs, &m_turnAsk);
    if (!gl.isHeld() || m_unloading) {
        if (m_unloading)
            m_turnAsk.lower();
        return;
    }
    const VideoFrame frame = m_latePicture;
    m_latePicture = VideoFrame();
    qCDebug(lcMsg) << "Late picture uploaded at" << frame.timestamp();
    if (uploadPicture(frame))
        presentPicture(frame);
    m_turnAsk.lower();
}

bool MovieSourceFFmpeg::needsTextures(const VideoFrame &frame) const
{
    return !m_glResourcesReady || !m_uploader || m_uploader->size() != frame.size();
}

bool MovieSourceFFmpeg::uploadPicture(const VideoFrame &frame)
{
    if (!ensureVideoContext())
        return false;
    if (needsTextures(frame)) {
        qCDebug(lcMsg) << "MovieSourceFFmpeg::initGLResources";
        m_glResourcesReady = createTextures(frame);
        if (!m_glResourcesReady)
            return false;
    }
    if (!m_uploader->upload(writeTexture(), frame))
        return false;
    m_gpuFrames = frame.isGPUFrame();
    return true;
}

void MovieSourceFFmpeg::presentPicture(const VideoFrame &frame)
{
    if (m_frameLocked) {
        // Kept unpublished in the write slot; finished now, since it may be
        // published later from another thread.
        QOpenGLContext::currentContext()->functions()->glFinish();
        m_frameHeld = true;
        return;
    }
    publishFrame(qint64(frame.timestamp() * 1000.0));
    WorkContext *context = workContext();
    if (context)
        context->updateCanvas();
    QMetaObject::invokeMethod(this, "frameReady", Qt::QueuedConnection);

    const int deckIndex = parentDeckNumber();
    if (context && (deckIndex == 0 || deckIndex == 1)) {
        const double fps = m_player->statistics().videoFrameRate;
        if (fps > 0)
            context->counter(deckIndex == 0 ? WorkContext::Deck1Decode : WorkContext::Deck2Decode)
                .addFrameSample(1000.0 / fps);
    }
}

bool MovieSourceFFmpeg::createTextures(const VideoFrame &frame)
{
    // A new size mid-play: the render thread must not draw the old textures
    // while they are replaced, so the ring changes under its lock.
    const PlayerRenderLock lock(renderLock(), m_unloading);
    if (!lock.isHeld() || m_unloading)
        return false;
    auto fresh = std::make_unique<MovieFrameUploader>();
    if (!fresh->create(frame.size()))
        return false;
    // Every slot starts with this picture, so that whichever the render
    // thread shows next is no empty one.
    for (int slot = 0; slot < 3; ++slot)
        fresh->upload(fresh->texture(slot), frame);
    QOpenGLContext::currentContext()->functions()->glFinish();
    setRingTextures(fresh->texture(0), fresh->texture(1), fresh->texture(2));
    // The old ones go only now that the ring no longer names them; this
    // thread made them and deletes them with its own context.
    if (m_uploader)
        m_uploader->destroy();
    m_uploader = std::move(fresh);
    // Pictures are stored top row first: upside down for GL.
    frameUpdated(true, false);
    return true;
}

void MovieSourceFFmpeg::releaseVideoThread()
{
    // The player's thread, as its last act: its thread ends only when the GUI
    // thread unloads the player (or after a failed open, before any GL was
    // made), and the GUI thread has taken the textures out of the ring before
    // that (detachRing). Everything this thread made in GL goes here, with its
    // own context current: the three textures, a fence the render thread has
    // not taken, and the context itself. No other thread deletes them, and
    // no context is made or destroyed elsewhere for them, so nothing is
    // pulled from under a frame that the canvas, the output or another
    // player is drawing or uploading at that moment.
    m_latePicture = VideoFrame();
    m_turnAsk.lower();
    if (!m_videoContext)
        return;
    // The GUI thread may hold the render lock while it waits for this thread
    // to end: tried for a while, then the deletion goes ahead without it.
    QRecursiveMutex *lock = renderLock();
    const bool locked = lock && lock->try_lock_for(std::chrono::milliseconds(ReleaseWaitMs));
    if (QOpenGLContext::currentContext() == m_videoContext.get() || m_videoContext->makeCurrent(m_surface.get())) {
        if (m_uploader)
            m_uploader->destroy();
        dropFrameFence();
        m_videoContext->functions()->glFinish();
        m_videoContext->doneCurrent();
    }
    m_videoContext.reset();
    if (locked)
        lock->unlock();
}

void MovieSourceFFmpeg::detachRing()
{
    // GUI thread, before the player's thread ends: after this the render
    // thread and the canvas draw none of the player's textures (the canvas
    // runs in this thread; the render thread takes each frame under the
    // render lock). A picture in flight on the player's thread may still go
    // into its write texture, which lives until that thread deletes it.
    QMutexLocker lock(renderLock());
    setRingTextures(0, 0, 0);
    m_glReady = false;
    m_glResourcesReady = false;
}
