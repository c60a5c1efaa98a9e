#include "sources/MovieSourceWMF.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/SourceHost.h"
#include "platform/media/PlayRange.h"
#include "sources/MovieParameter.h"
#include "sources/PlayerRenderLock.h"
#include "sources/QtPlayer.h"
#include "sources/SourceGL.h"

#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QUuid>

MovieSourceWMF::MovieSourceWMF(SourceHost *host, const QString &path, const QString &id)
    : BaseMovieSource(host, path, id.isEmpty() ? QUuid::createUuid().toString() : id, {})
{
    setPreviewPending(true);
    m_movieParameter = makeMovieParameter(QStringLiteral("Video (system)"));
    m_previewTimer.setInterval(PreviewWaitMs);
    m_previewTimer.setSingleShot(false);
    connect(&m_previewTimer, &QTimer::timeout, this, &MovieSourceWMF::waitFirstFrame);
}

MovieSourceWMF::~MovieSourceWMF()
{
    qCDebug(lcMsg) << "MovieSource3::~MovieSource3()";
    {
        QMutexLocker lock(m_sourceMutex.get());
        m_movieParameter->disconnect();
        disconnect(m_movieParameter);
        delete m_movieParameter;
        m_movieParameter = nullptr;
    }
    unload();
}

// ---- Loading ------------------------------------------------------------------

void MovieSourceWMF::load()
{
    BaseMovieSource::load();
    if (m_player || !fileFound())
        return;
    clearGhost();
    setPreviewPending(true);
    SourceGL::toCanvasContext(m_host);
    m_unloading = false;
    m_takingFrames = false;
    m_firstFrameReady = false;
    m_framebuffersCreated = false;

    m_player = new QtPlayer(filePath());
    frameUpdated(false, false);
    followProjectVolume();
    QtPlayer *player = m_player;
    connect(m_player, &QtPlayer::frameReady, this, &MovieSourceWMF::previewReady, Qt::QueuedConnection);
    // Runs in the player's thread: the end goes to this thread with the
    // transport commands the player had carried out when it met the end.
    connect(m_player, &QtPlayer::playingEnd, this, [this, player] {
        const int heard = player->commandsHeard();
        QMetaObject::invokeMethod(this, [this, player, heard] {
            if (player == m_player)
                rangeEnded(heard);
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    connect(m_player, &QtPlayer::loaded, this, [this, player] {
        if (player == m_player)
            loadingComplete();
    }, Qt::QueuedConnection);
    connect(m_player, &QtPlayer::loadingFailed, this, [this, player] {
        if (player == m_player)
            loadingFailed();
    }, Qt::QueuedConnection);

    // Slices hand their context only to loaded sources, and this one loads
    // only once its player has a context: where the canvas context exists,
    // the player takes it now.
    WorkContext *context = workContext();
    if (context && context->canvasGLContext())
        createGLResources(context->canvasGLContext());
}

void MovieSourceWMF::createGLResources(QOpenGLContext *shared)
{
    if (!shared || !m_player)
        return;
    SourceGL::toCanvasContext(m_host);
    m_framebuffersCreated = false;
    m_glReady = true;
    WorkContext *context = workContext();
    m_player->setContextRelease([this] { releaseFramebuffers(); });
    m_player->setGLContext(shared, context ? context->canvasGLFunctions() : nullptr,
                           [this] { return frameTarget(); }, [this](void *) { frameDone(); });
}

void MovieSourceWMF::loadingComplete()
{
    if (!m_player)
        return;
    qCInfo(lcMsg).noquote() << "Movie WMF loaded:" << filePath();
    // The preview is taken from the middle of the media, played muted.
    m_player->start();
    m_player->seek(m_player->duration() / 2);
    putVolume();
    BaseMovieSource::loadingComplete();
}

void MovieSourceWMF::previewReady(QtPlayer *sender)
{
    QMutexLocker lock(m_sourceMutex.get());
    if (!m_player || sender != m_player || !previewPending())
        return;
    qCDebug(lcMsg) << "The preview frame is ready.";
    disconnect(m_player, &QtPlayer::frameReady, this, &MovieSourceWMF::previewReady);
    setMoviePreview(m_player->previewImage(), false);
    setFrameSize(m_player->frameSize());
    if (m_movieParameter->stopPosition() == -1)
        m_movieParameter->setStopPosition(m_player->duration());
    m_player->setStartPosition(m_movieParameter->startPosition());
    m_player->setStopPosition(m_movieParameter->stopPosition());
    if (m_deferredStart.exchange(false)) {
        m_player->seekToStart();
        m_player->unpause();
        AreaSource::start(ActionReason::Control);
    } else {
        // Cued: the player plays muted to the start frame and pauses there.
        m_player->pause();
        m_player->seekToStart();
    }
    // Frames drawn after the calls above reach the texture ring.
    QMetaObject::invokeMethod(m_player, [this] { m_takingFrames = true; }, Qt::QueuedConnection);
    connect(m_player, &QtPlayer::frameReady, this, &MovieSourceWMF::frameReady, Qt::QueuedConnection);
    m_previewTimer.start();
}

void MovieSourceWMF::waitFirstFrame()
{
    qCDebug(lcMsg) << "QtPlayer: Wait frame ready...";
    if (!m_player) {
        m_previewTimer.stop();
        return;
    }
    if (m_firstFrameReady) {
        m_previewTimer.stop();
        m_movieParameter->refreshEditors();
        putVolume();
        if (WorkContext *context = workContext()) {
            context->updateCanvas();
            context->toolsFocusChanged();
        }
        return;
    }
    if (m_player->isPaused())
        m_player->readNextFrame();
}

void MovieSourceWMF::loadingFailed()
{
    // The failure notice may outlive this source.
    const QPointer<MovieSourceWMF> self(this);
    BaseMovieSource::loadingFailed();
    if (!self || !m_player)
        return;
    qCInfo(lcMsg).noquote() << "Movie WMF loading is failed:" << filePath();
    unload();
    if (m_movieParameter)
        m_movieParameter->refreshEditors();
}

void MovieSourceWMF::unload()
{
    BaseMovieSource::unload();
    if (!m_player)
        return;
    leaveProject();
    m_player->disconnect(this);
    disconnect(m_player);
    m_previewTimer.stop();
    m_unloading = true;
    detachRing();
    // Ends the player's thread without running this thread's events, so
    // nothing can delete this source meanwhile; the framebuffers go with the
    // player's context (releaseFramebuffers). The thread's frame callbacks
    // reach this source, so it has ended when unload returns.
    m_player->unload();
    delete m_player;
    m_player = nullptr;
    m_glReady = false;
    m_framebuffersCreated = false;
    m_takingFrames = false;
    m_deferredStart = false;
    m_firstFrameReady = false;
}

void MovieSourceWMF::detachRing()
{
    QMutexLocker lock(renderLock());
    setRingTextures(0, 0, 0);
}

// ---- Frames (player's thread) --------------------------------------------------------

QOpenGLFramebufferObject *MovieSourceWMF::frameTarget()
{
    if (!m_takingFrames || m_unloading)
        return nullptr;
    if (!m_framebuffersCreated && !createFramebuffers())
        return nullptr;
    return m_framebuffers[writeSlot()];
}

void MovieSourceWMF::frameDone()
{
    if (!m_takingFrames || m_unloading || !m_framebuffersCreated)
        return;
    publishFrame(0);
    m_firstFrameReady = true;
    if (WorkContext *context = workContext())
        context->updateCanvas();
}

bool MovieSourceWMF::createFramebuffers()
{
    const PlayerRenderLock lock(renderLock(), m_unloading);
    if (!lock.isHeld())
        return false;
    const QSize size = m_player ? m_player->frameSize() : QSize();
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (m_unloading || !context || size.isEmpty())
        return false;
    releaseFramebuffers();
    QOpenGLFunctions *gl = context->functions();
    for (QOpenGLFramebufferObject *&framebuffer : m_framebuffers) {
        framebuffer = new QOpenGLFramebufferObject(size, GL_TEXTURE_2D);
        gl->glBindTexture(GL_TEXTURE_2D, framebuffer->texture());
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        framebuffer->bind();
        gl->glViewport(0, 0, size.width(), size.height());
        gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    QOpenGLFramebufferObject::bindDefault();
    gl->glFinish();
    setRingTextures(m_framebuffers[0]->texture(), m_framebuffers[1]->texture(), m_framebuffers[2]->texture());
    gl->glFinish();
    m_framebuffersCreated = true;
    return true;
}

void MovieSourceWMF::releaseFramebuffers()
{
    for (QOpenGLFramebufferObject *&framebuffer : m_framebuffers) {
        delete framebuffer;
        framebuffer = nullptr;
    }
    // A published frame's fence the render thread has not taken goes with
    // the context that made it.
    dropFrameFence();
    m_framebuffersCreated = false;
}

void MovieSourceWMF::frameReady(QtPlayer *sender)
{
    QMutexLocker lock(m_sourceMutex.get());
    if (!m_player || sender != m_player)
        return;
    activityTimerAction();
    if (WorkContext *context = workContext())
        context->updateCanvas();
    emit timecodeChange(currentTimecode());
}

void MovieSourceWMF::rangeEnded(int commandsHeard)
{
    // An end the player met before it had carried out the last transport
    // command is older than that command, which decides: a pause pressed as
    // the range ends stays a pause, and a start pressed after the end's stop
    // plays on, whatever order the end and the press reach this thread in.
    if (!m_player || commandsHeard != m_player->commandsAsked())
        return;
    playingEnd();
}

void MovieSourceWMF::playingEnd()
{
    QMutexLocker lock(m_sourceMutex.get());
    if (!m_player)
        return;
    // An end met while the player played muted for the preview and the cue
    // (a busy machine cueing late) ends no show: stopping here would pause
    // the player in the middle of its cue.
    if (!m_firstFrameReady)
        return;
    // Nor does an end met while the movie is paused: the player meets it
    // when a frame near the end is sought or stepped to, and goes on to
    // that frame; stopping here would pause it on the way.
    if (timeLine()->state() != QTimeLine::Running)
        return;
    m_player->setStartPosition(m_movieParameter->startPosition());
    stop(ActionReason::Internal);
}

// ---- Transport ------------------------------------------------------------------------

void MovieSourceWMF::putVolume()
{
    if (!m_player || isClosing() || previewPending() || !m_movieParameter)
        return;
    m_player->setVolume(int(m_movieParameter->volume()));
}

void MovieSourceWMF::start(ActionReason::Type reason)
{
    if (isClosing())
        return;
    if (!m_player) {
        load();
        return;
    }
    if (!isLoaded() || previewPending()) {
        qCDebug(lcMsg) << "QtPlayer: deferred start.";
        m_deferredStart = true;
        return;
    }
    // The player first: whoever hears of the state change reads the new one.
    m_player->unpause();
    AreaSource::start(reason);
    putVolume();
}

void MovieSourceWMF::stop(ActionReason::Type reason)
{
    if (!m_player)
        return;
    m_player->pause();
    AreaSource::stop(reason);
    if (!isClosing())
        afterStopState();
}

void MovieSourceWMF::afterStopState()
{
    if (!parentDeck() || !m_player)
        return;
    switch (resumeMode()) {
    case FromBeginning:
        m_player->seekToStart();
        break;
    case RandomPosition:
        toRandom();
        break;
    default:
        break;
    }
}

void MovieSourceWMF::toRandom()
{
    if (!m_player)
        return;
    m_player->seek(randomResumePosition());
}

void MovieSourceWMF::pause()
{
    if (!m_player)
        return;
    m_player->pause();
    AreaSource::stop(ActionReason::Operator);
}

void MovieSourceWMF::unpause()
{
    if (!m_player)
        return;
    m_player->unpause();
    AreaSource::start(ActionReason::Operator);
    putVolume();
}

void MovieSourceWMF::toStart(ActionReason::Type reason)
{
    AreaSource::toStart(reason);
    if (m_player)
        m_player->seekToStart();
}

void MovieSourceWMF::setStartPosition(qint64 ms)
{
    if (m_player)
        m_player->setStartPosition(ms);
}

void MovieSourceWMF::setStopPosition(qint64 ms)
{
    if (m_player)
        m_player->setStopPosition(ms);
}

void MovieSourceWMF::seek(qint64 ms)
{
    if (m_player)
        m_player->seek(ms);
}

void MovieSourceWMF::seekPercent(float percent)
{
    if (!m_player)
        return;
    seek(PlayRange::percentPosition(m_player->startPosition(), m_player->stopPosition(), percent));
}

// ---- What the editors read -----------------------------------------------------------

QString MovieSourceWMF::durationText() const
{
    if (!m_player)
        return QString();
    const QSize size = m_player->frameSize();
    return BaseMovieSource::durationText()
        + QStringLiteral("\n%1 %2x%3 %4 fps")
              .arg(m_player->videoCodec(), QString::number(size.width()), QString::number(size.height()),
                   QString::number(double(m_player->frameRate()), 'f', 2));
}

bool MovieSourceWMF::isPlaying() const
{
    return !m_player || (m_player->isLoaded() && m_player->isPlaying());
}

BaseMovieSource::PlayerTime MovieSourceWMF::playerTime() const
{
    return playerTimeOf(m_player);
}

float MovieSourceWMF::frameRate() const
{
    return m_player ? m_player->frameRate() : 0.0f;
}

bool MovieSourceWMF::hasAudio() const
{
    return m_player && m_player->hasAudio();
}

int MovieSourceWMF::decoderAcceleration() const
{
    if (!m_player)
        return 0;
    return m_player->metaData(QStringLiteral("IS_HARDWARE_CODEC")).toBool() ? 3 : 1;
}
