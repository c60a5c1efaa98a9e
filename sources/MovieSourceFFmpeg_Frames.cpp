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
    bool drawable = ensureVideoContext();
    if (drawable && (!m_glResourcesReady || !m_uploader || m_uploader->size() != frame.size())) {
        const QSize size = frame.size();
        QMetaObject::invokeMethod(this, [this, size] { setFrameSize(size); }, Qt::QueuedConnection);
        qCDebug(lcMsg) << "Frame size:" << size;
        qCDebug(lcMsg) << "MovieSourceFFmpeg::initGLResources";
        drawable = createTextures(frame);
        m_glResourcesReady = drawable;
    }
    if (drawable) {
        drawable = m_uploader->upload(writeTexture(), frame);
        m_gpuFrames = frame.isGPUFrame();
    }

    if (!m_firstFrameDone.exchange(true)) {
        qCDebug(lcMsg).noquote() << "First frame is ready for" << filePath() << " locked:"
                                 << int(m_frameLocked.load());
        if (m_pendingStart.exchange(false)) {
            qCDebug(lcMsg) << "NEED START";
            QMetaObject::invokeMethod(this, [this] { start(ActionReason::Control); }, Qt::QueuedConnection);
        } else if (!m_player->isPaused()) {
            m_player->pause(true); // the movie waits on its first frame
        }
    }
    if (!drawable)
        return;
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
    // The old textures go while the render thread may be drawing them (a new
    // size mid-play): not before it has let go of them.
    const PlayerRenderLock lock(renderLock(), m_unloading);
    if (!lock.isHeld() || m_unloading)
        return false;
    if (!m_uploader)
        m_uploader = std::make_unique<MovieFrameUploader>();
    if (!m_uploader->create(frame.size()))
        return false;
    // Every slot starts with this picture, so that whichever the render
    // thread shows next is no empty one.
    for (int slot = 0; slot < 3; ++slot)
        m_uploader->upload(m_uploader->texture(slot), frame);
    QOpenGLContext::currentContext()->functions()->glFinish();
    setRingTextures(m_uploader->texture(0), m_uploader->texture(1), m_uploader->texture(2));
    // Pictures are stored top row first: upside down for GL.
    frameUpdated(true, false);
    return true;
}

void MovieSourceFFmpeg::releaseVideoThread()
{
    if (m_videoContext && QOpenGLContext::currentContext() == m_videoContext.get())
        m_videoContext->doneCurrent();
}

void MovieSourceFFmpeg::releaseGLResources()
{
    {
        QMutexLocker lock(renderLock());
        if (m_uploader)
            setRingTextures(0, 0, 0);
        m_glReady = false;
        m_glResourcesReady = false;
    }
    if (m_uploader && m_uploader->texture(0)) {
        QOpenGLContext *share = m_shareContext ? m_shareContext.data() : m_videoContext.get();
        QOpenGLContext *current = QOpenGLContext::currentContext();
        QSurface *currentSurface = current ? current->surface() : nullptr;
        if (current && share && QOpenGLContext::areSharing(current, share)) {
            m_uploader->destroy();
        } else if (share && m_surface) {
            // A short-lived context of the same share group in this thread.
            QOpenGLContext temporary;
            temporary.setShareContext(share);
            temporary.setFormat(share->format());
            if (temporary.create() && temporary.makeCurrent(m_surface.get())) {
                m_uploader->destroy();
                temporary.doneCurrent();
            }
            if (current && currentSurface)
                current->makeCurrent(currentSurface);
        }
    }
    m_uploader.reset();
    m_videoContext.reset();
}
