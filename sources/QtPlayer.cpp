#include "sources/QtPlayer.h"

#include "app/LogCategory.h"
#include "render/GLContextWithSurface.h"
#include "render/KorboOpenGLFunctions.h"
#include "sources/QPainterVideoSurface.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaPlaylist>
#include <QMediaService>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVideoRendererControl>

namespace {

// The run loop wakes at least this often to look at its flags.
constexpr int LoopWakeMs = 200;
constexpr int LoopSleepMs = 2;
std::atomic<unsigned long> finishWait{QtPlayer::DefaultFinishWaitMs};
std::atomic<int> seekRetryLimit{QtPlayer::DefaultMaxSeekRetries};

} // namespace

unsigned long QtPlayer::finishWaitMs()
{
    return finishWait.load();
}

void QtPlayer::setFinishWaitMs(unsigned long ms)
{
    finishWait = ms;
}

int QtPlayer::maxSeekRetries()
{
    return seekRetryLimit.load();
}

void QtPlayer::setMaxSeekRetries(int retries)
{
    seekRetryLimit = retries;
}

QtPlayer::QtPlayer(const QString &fileName)
    : m_fileName(fileName)
{
    setProperty("log_thread_name", QStringLiteral("QtPlayer"));
    // Its slots and the queued transport run in its own thread.
    moveToThread(this);
    QThread::start(QThread::InheritPriority);
}

QtPlayer::~QtPlayer()
{
    if (isRunning())
        unload();
    // A context made for a thread that never took it over.
    delete m_context;
    m_context = nullptr;
}

void QtPlayer::transport(std::function<void()> call)
{
    const int number = ++m_commandsAsked;
    inPlayerThread([this, number, call = std::move(call)] {
        m_commandsHeard = number;
        call();
    });
}

void QtPlayer::inPlayerThread(std::function<void()> call)
{
    if (QThread::currentThread() == this) {
        call();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

// ---- GUI-thread set-up ----------------------------------------------------------

void QtPlayer::setGLContext(QOpenGLContext *shared, KorboOpenGLFunctions *functions, FrameTarget frameTarget,
                            FrameDone frameDone)
{
    if (m_contextReady || !shared)
        return;
    m_frameTarget = std::move(frameTarget);
    m_frameDone = std::move(frameDone);
    m_functions = functions;
    auto *context = new GLContextWithSurface(shared->format());
    context->setShareContext(shared);
    if (!context->create()) {
        qCWarning(lcMsg) << "QtPlayer: no OpenGL context for" << m_fileName;
        delete context;
        return;
    }
    context->moveToThread(this);
    m_context = context;
    m_contextReady = true;
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(this))
        dispatcher->wakeUp();
}

void QtPlayer::setContextRelease(ContextRelease release)
{
    m_contextRelease = std::move(release);
}

void QtPlayer::setBeforePainterBuild(std::function<void()> call)
{
    m_beforePainterBuild = std::move(call);
}

// ---- Run loop -----------------------------------------------------------------

void QtPlayer::run()
{
    qCDebug(lcMsg).noquote() << "QtPlayer thread start for:" << m_fileName;
    createMediaObjects();
    QEventLoop loop;
    // Bounds each wait for events, so that the flags are seen.
    QTimer wake;
    wake.setInterval(LoopWakeMs);
    wake.start();
    while (!m_quit) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
        if (m_contextReady && !m_openingStarted && !m_quit) {
            m_openingStarted = true;
            makeContextCurrent();
            qCDebug(lcMsg) << "QtPlayer thread: loading file...";
            openFile();
        }
        QThread::msleep(LoopSleepMs);
    }
    wake.stop();
    qCDebug(lcMsg) << "QtPlayer finishing...";
    tearDown();
    qCDebug(lcMsg).noquote() << "QtPlayer thread finished for:" << m_fileName;
}

void QtPlayer::makeContextCurrent()
{
    if (m_context)
        m_context->makeCurrent();
}

void QtPlayer::createMediaObjects()
{
    m_mediaPlayer = new QMediaPlayer;
    if (!m_mediaPlayer->service()) {
        qCWarning(lcMsg) << "Media service plugin not found.";
        m_failureReported = true;
        emit loadingFailed();
    }
    m_playlist = new QMediaPlaylist(m_mediaPlayer);
    m_playlist->setPlaybackMode(QMediaPlaylist::Loop);
    m_surface = new QPainterVideoSurface(this);
    connect(m_mediaPlayer, &QMediaPlayer::mediaStatusChanged, this, &QtPlayer::mediaStatusChanged);
    // Drawn after the surface has taken the frame, not inside its present:
    // the media framework waits only a short while (300 ms with GStreamer)
    // for a frame to be presented and takes a longer present for a broken
    // stream, so drawing there (framebuffers made, a preview read back, all
    // slow on a busy machine) would end a good movie with an error. The next
    // frame is presented only after this one is drawn: the surface stays
    // unready until then, and the framework's next present comes through
    // this thread's event queue behind the drawing.
    connect(m_surface, &QPainterVideoSurface::frameChanged, this, &QtPlayer::frameChanged, Qt::QueuedConnection);
    connect(m_surface, &QAbstractVideoSurface::surfaceFormatChanged, this, &QtPlayer::surfaceFormatChanged);
    // What the GUI thread reads of the media player.
    connect(m_mediaPlayer, &QMediaPlayer::stateChanged, this, [this](QMediaPlayer::State state) { m_state = state; });
    // The position of a movie is that of the frame it shows (the media
    // player's own runs ahead of a paused picture, or behind it): only media
    // without pictures take it from the media player.
    connect(m_mediaPlayer, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
        if (!m_hasVideo)
            m_position = ms;
    });
    connect(m_mediaPlayer, &QMediaPlayer::seekableChanged, this, [this](bool on) { m_seekable = on; });
    connect(m_mediaPlayer, &QMediaPlayer::durationChanged, this, [this](qint64 ms) { m_duration = ms; });
    connect(m_mediaPlayer, &QMediaPlayer::mutedChanged, this, [this](bool on) { m_muted = on; });
    connect(m_mediaPlayer, QOverload<>::of(&QMediaObject::metaDataChanged), this, &QtPlayer::refreshMetaData);
}

void QtPlayer::openFile()
{
    m_surface->setBeforeProgramBuild(m_beforePainterBuild);
    m_surface->setGLContext(m_context);
    m_surface->setShaderType(QPainterVideoSurface::GlslShader);
    // The painter's programs are built now, before the media framework
    // starts the surface: it waits for that start only a short while.
    m_surface->preparePainter();
    if (QMediaService *service = m_mediaPlayer->service()) {
        m_rendererControl =
            qobject_cast<QVideoRendererControl *>(service->requestControl(QVideoRendererControl_iid));
        if (m_rendererControl)
            m_rendererControl->setSurface(m_surface);
    }
    m_mediaPlayer->setVideoOutput(m_surface);
    setMutedNow(true);
    m_playlist->addMedia(QUrl::fromLocalFile(QFileInfo(m_fileName).absoluteFilePath()));
    m_mediaPlayer->setPlaylist(m_playlist);
}

void QtPlayer::tearDown()
{
    m_loaded = false;
    if (m_mediaPlayer) {
        m_mediaPlayer->stop();
        m_mediaPlayer->setMedia(QMediaContent());
    }
    if (m_rendererControl) {
        m_rendererControl->setSurface(nullptr);
        if (QMediaService *service = m_mediaPlayer->service())
            service->releaseControl(m_rendererControl);
        m_rendererControl = nullptr;
    }
    if (m_surface)
        m_surface->stop();
    if (m_mediaPlayer)
        m_mediaPlayer->disconnect(this);
    if (m_surface)
        m_surface->disconnect(this);
    makeContextCurrent();
    delete m_surface;
    m_surface = nullptr;
    if (m_painter) {
        m_painter->end();
        delete m_painter;
        m_painter = nullptr;
        delete m_paintDevice;
        m_paintDevice = nullptr;
    }
    delete m_mediaPlayer;
    m_mediaPlayer = nullptr;
    m_playlist = nullptr;
    if (m_context && m_contextRelease && QOpenGLContext::currentContext() == m_context)
        m_contextRelease();
    // Objects this thread queued for deletion go now: no loop runs here again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_context;
    m_context = nullptr;
}

void QtPlayer::unload()
{
    qCDebug(lcMsg) << "QtPlayer::unload";
    if (!m_quit.exchange(true)) {
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(this))
            dispatcher->wakeUp();
    }
    if (QThread::currentThread() == this)
        return;
    // The thread stops the media itself on its way out; the calling thread
    // only waits and runs none of its own events meanwhile.
    while (!wait(finishWaitMs()))
        qCWarning(lcMsg).noquote() << "QtPlayer thread has not finished yet; still waiting for:" << m_fileName;
}

// ---- Transport (any thread; carried into the player's thread) -----------------------

void QtPlayer::start()
{
    m_playAsked = true;
    transport([this] {
        qCDebug(lcMsg).noquote() << "QtPlayer::start() - " << m_fileName;
        m_playWanted = true;
        m_holdFrames = false;
        if (m_loaded)
            m_mediaPlayer->play();
        if (m_seekTarget != -1)
            m_resumeAfterSeek = true;
    });
}

void QtPlayer::stop()
{
    m_stopped = true;
    m_playAsked = false;
    transport([this] {
        qCDebug(lcMsg) << "QtPlayer::stop()";
        m_playWanted = false;
        if (m_loaded)
            m_mediaPlayer->stop();
    });
}

void QtPlayer::pause()
{
    m_playAsked = false;
    transport([this] {
        qCDebug(lcMsg) << "QtPlayer::pause()";
        m_playWanted = false;
        if (!m_loaded)
            return;
        setMutedNow(true);
        if (m_seekTarget != -1) {
            // A frame still sought (the start of the range after its end,
            // a seek made while playing) is paused on once it is shown: the
            // media plays on to it muted, as for a seek made while paused.
            // Paused now, it would stand before that frame, or go on from it
            // when the media framework plays it on after its end.
            m_resumeAfterSeek = false;
            return;
        }
        m_mediaPlayer->pause();
    });
}

void QtPlayer::unpause()
{
    m_playAsked = true;
    transport([this] {
        qCDebug(lcMsg) << "QtPlayer::unpause()";
        m_playWanted = true;
        m_holdFrames = false;
        if (m_loaded) {
            setMutedNow(false);
            m_mediaPlayer->play();
        }
        if (m_seekTarget != -1)
            m_resumeAfterSeek = true;
    });
}

bool QtPlayer::isMuted() const
{
    return m_loaded && m_muted;
}

void QtPlayer::audioMute()
{
    inPlayerThread([this] {
        if (m_loaded)
            setMutedNow(true);
    });
}

void QtPlayer::audioUnMute()
{
    inPlayerThread([this] {
        if (m_loaded)
            setMutedNow(false);
    });
}

void QtPlayer::setMutedNow(bool muted)
{
    m_mediaPlayer->setMuted(muted);
    m_muted = muted;
}

void QtPlayer::seek(qint64 ms)
{
    transport([this, ms] { seekNow(ms); });
}

void QtPlayer::seekNow(qint64 ms)
{
    if (m_stopped || !m_loaded)
        return;
    const qint64 last = qMax<qint64>(m_mediaPlayer->duration() - 1, 0);
    const qint64 position = qBound<qint64>(0, ms, last);
    const QMediaPlayer::State state = m_mediaPlayer->state();
    // A seek made while paused plays the media muted until its frame comes:
    // a seek made meanwhile (an operator scrubbing) is one made while paused
    // too, and pauses on its own frame instead of leaving the media playing.
    // So is one made while the pause after a frame sought or stepped to is
    // still on its way. Whether the movie plays is what was last asked of
    // it: the media player's own state passes through stopped and paused
    // as the media ends and starts again, and plays during a paused seek.
    const bool seekingWhilePaused = !m_playWanted || (m_seekTarget != -1 && !m_resumeAfterSeek) || m_holdFrames;
    m_holdFrames = false;
    newSteering();
    if (seekingWhilePaused) {
        // Played muted until the wanted frame arrives; frameChanged pauses there.
        setMutedNow(true);
        m_seekTarget = position;
        m_seekRetries = 0;
        m_seekMetEnd = false;
        m_resumeAfterSeek = false;
        m_playhead = position;
        m_endCheckFrom = -1;
        // Repositioned first: a media that has met its end would otherwise
        // report that end again as it starts playing, after the loop back
        // to the start has already shown the sought frame.
        putMedia(position);
        m_mediaPlayer->play();
    } else {
        m_seekTarget = -1;
        m_playhead = position;
        m_endCheckFrom = -1;
        putMedia(position);
        // A playing movie plays on from there, also where the media
        // framework had stopped at the media's end.
        if (state != QMediaPlayer::PlayingState)
            m_mediaPlayer->play();
    }
}

void QtPlayer::seekToStart()
{
    transport([this] {
        qCDebug(lcMsg) << "QtPlayer::seekToStart()";
        if (m_loaded)
            seekNow(m_startPosition);
    });
}

void QtPlayer::readNextFrame()
{
    transport([this] {
        qCDebug(lcMsg) << "QtPlayer::readNextFrame()";
        m_stepRequested = 1;
        m_holdFrames = false;
        if (m_mediaPlayer)
            m_mediaPlayer->play();
    });
}

void QtPlayer::setStartPosition(qint64 ms)
{
    qCDebug(lcMsg) << "QtPlayer::set start position:" << ms;
    m_startPosition = ms;
}

void QtPlayer::setStopPosition(qint64 ms)
{
    qCDebug(lcMsg) << "QtPlayer::set stop position:" << ms;
    m_stopPosition = ms;
}

void QtPlayer::setVolume(int volume)
{
    inPlayerThread([this, volume] {
        if (m_loaded)
            m_mediaPlayer->setVolume(qBound(0, volume, 100));
    });
}

qint64 QtPlayer::position() const
{
    if (m_stopped || !m_loaded)
        return 0;
    return m_position.load();
}

bool QtPlayer::isPlaying() const
{
    // What was asked last, not the media player's state: that one passes
    // through stopped as the media ends and loops, and plays while a paused
    // movie seeks its frame muted.
    return m_loaded && m_playAsked.load();
}

bool QtPlayer::isPaused() const
{
    return m_loaded && m_state.load() == QMediaPlayer::PausedState;
}

QSize QtPlayer::frameSize() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_frameSize;
}

QImage QtPlayer::previewImage() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_previewImage;
}

QString QtPlayer::videoCodec() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_videoCodec;
}

QVariant QtPlayer::metaData(const QString &key) const
{
    QMutexLocker lock(&m_stateMutex);
    return m_metaData.value(key);
}

void QtPlayer::refreshMetaData()
{
    QVariantMap values;
    const QStringList keys = m_mediaPlayer->availableMetaData();
    for (const QString &key : keys)
        values.insert(key, m_mediaPlayer->metaData(key));
    QMutexLocker lock(&m_stateMutex);
    m_metaData = values;
}

// ---- Media player and surface (player's thread) -----------------------------------

void QtPlayer::mediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    const QMetaObject &meta = QMediaPlayer::staticMetaObject;
    const QMetaEnum statuses = meta.enumerator(meta.indexOfEnumerator("MediaStatus"));
    qCDebug(lcMsg).noquote() << "QtPlayer::mediaStatusChanged:"
                             << QStringLiteral("QMediaPlayer::") + QString::fromLatin1(statuses.valueToKey(status));
    m_seekable = m_mediaPlayer->isSeekable();
    m_duration = m_mediaPlayer->duration();
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia: {
        // Some back ends go on to buffering without reporting LoadedMedia
        // first; the first of these statuses loads.
        if (m_loaded || m_failureReported)
            break;
        m_stopPosition = m_mediaPlayer->duration();
        refreshMetaData();
        {
            QMutexLocker lock(&m_stateMutex);
            m_videoCodec = m_mediaPlayer->metaData(QStringLiteral("VideoCodec")).toString();
        }
        const float rate = float(m_mediaPlayer->metaData(QStringLiteral("VideoFrameRate")).toReal());
        if (rate > 0)
            m_frameRate = rate;
        m_hasVideo = m_mediaPlayer->isVideoAvailable();
        m_hasAudio = m_mediaPlayer->isAudioAvailable();
        m_stopped = false;
        if (m_hasVideo || m_hasAudio) {
            m_loaded = true;
            emit loaded();
        } else {
            m_loaded = false;
            if (!m_failureReported) {
                m_failureReported = true;
                emit loadingFailed();
            }
        }
        break;
    }
    case QMediaPlayer::InvalidMedia:
        qCWarning(lcMsg).noquote() << "Error:" << m_mediaPlayer->errorString();
        if (!m_failureReported) {
            m_failureReported = true;
            emit loadingFailed();
        }
        break;
    case QMediaPlayer::EndOfMedia:
        endOfMedia();
        break;
    default:
        break;
    }
}

qint64 QtPlayer::framePeriodMs() const
{
    const float rate = m_frameRate.load();
    return rate > 0 ? qint64(1000.0f / rate) : SeekWindowMs;
}

void QtPlayer::endOfMedia()
{
    // The media framework has stopped the surface at the end: started again
    // now, the first frame of the next lap is drawn, not dropped.
    m_surface->startAgain();
    m_seekRetries = 0;
    newSteering();
    const qint64 duration = m_mediaPlayer->duration();
    if (m_stepRequested != 0) {
        const qint64 next = m_lastFrameTime + framePeriodMs();
        m_stepRequested = 0;
        if (next >= duration) {
            // A step from the last frame rests on it.
            restAtEnd();
            return;
        }
        emit playingEnd();
        if (m_loaded)
            setMutedNow(true);
        // A step the playing took to the media's end without a frame shown
        // (a busy machine's frames go by too late to be shown): the frame
        // after the one shown is sought instead, and paused on.
        m_seekTarget = next;
        m_resumeAfterSeek = false;
        m_holdFrames = false;
        m_playhead = next;
        putMedia(next);
        m_mediaPlayer->play();
        return;
    }
    if (m_seekTarget != -1 && !m_resumeAfterSeek) {
        if (m_seekMetEnd) {
            // Put there again, the media met its end again without a frame:
            // the frame sought cannot be read. The movie rests on the frame
            // it shows.
            qCWarning(lcMsg).noquote() << "Unable to reach the position in the stream :" << m_fileName;
            m_seekTarget = -1;
            m_seekMetEnd = false;
            restAtEnd();
            return;
        }
        m_seekMetEnd = true;
        emit playingEnd();
        if (m_loaded)
            setMutedNow(true);
        // A frame sought while paused (a cue) is still sought, and paused
        // on; the media is put there again first, as the media framework
        // goes back to the start after an end otherwise.
        m_holdFrames = false;
        m_playhead = m_seekTarget;
        putMedia(m_seekTarget);
        m_mediaPlayer->play();
        return;
    }
    // The media framework reports an end when the message of it comes
    // through, which on a busy machine may be long after the media met it:
    // after a seek or a loop back made since, the playing has not ended. An
    // end reported before the media's own end with frames still to come is
    // therefore checked once: the media plays on from where it was steered
    // to, and only when no frame comes from there is the end its own (a
    // file whose last pictures cannot be read).
    // The state before the end: the media player tells its end before it
    // tells that it stopped there.
    const bool paused = m_holdFrames || m_state.load() == QMediaPlayer::PausedState || !m_playWanted;
    if (m_endCheckFrom == -1 && m_playhead + framePeriodMs() / 2 < duration) {
        qCDebug(lcMsg) << "QtPlayer: end of the media reported before its end; plays on from:" << m_playhead;
        m_endCheckFrom = m_playhead;
        // Repositioned first: the media framework goes back to the start
        // after an end otherwise.
        putMedia(m_playhead);
        if (paused) {
            // The frame shown stays: the one after it is not drawn.
            m_holdFrames = true;
            m_mediaPlayer->pause();
        } else {
            m_mediaPlayer->play();
        }
        return;
    }
    m_endCheckFrom = -1;
    if (paused) {
        // A paused movie whose last frame was sought or stepped to (the media
        // meets its end right after that frame) rests on it: no show has
        // reached its end, and the picture, the position and the time line
        // stay on the frame asked for.
        restAtEnd();
        return;
    }
    emit playingEnd();
    if (m_loaded)
        setMutedNow(true);
    m_seekTarget = m_startPosition;
    m_playhead = m_startPosition;
    // Plays on from the start.
    m_resumeAfterSeek = true;
    m_holdFrames = false;
    m_mediaPlayer->play();
}

void QtPlayer::restAtEnd()
{
    qCDebug(lcMsg) << "QtPlayer: paused at the end of the media on:" << m_lastFrameTime;
    // Paused at once, from within the end's report: the looping playlist
    // would otherwise load the media again and play it on, unseen, and the
    // movie would say it plays.
    m_holdFrames = true;
    m_mediaPlayer->pause();
}

void QtPlayer::surfaceFormatChanged(const QVideoSurfaceFormat &format)
{
    if (!format.isValid() || !format.frameSize().isValid() || format.sizeHint() == frameSize())
        return;
    const QSize size = format.sizeHint();
    {
        QMutexLocker lock(&m_stateMutex);
        m_frameSize = size;
    }
    // The metadata of some back ends carry no frame rate; the stream's own
    // is the next best.
    if (m_frameRate.load() <= 0 && format.frameRate() > 0)
        m_frameRate = float(format.frameRate());
    makeContextCurrent();
    if (m_painter) {
        m_painter->end();
        delete m_painter;
        m_painter = nullptr;
    }
    delete m_paintDevice;
    m_paintDevice = new QOpenGLPaintDevice(size);
    m_painter = new QPainter(m_paintDevice);
    if (QOpenGLContext *context = QOpenGLContext::currentContext())
        context->functions()->glViewport(0, 0, size.width(), size.height());
    qCDebug(lcMsg) << "surfaceFormatChanged:" << format;
}

void QtPlayer::frameChanged(qlonglong startTime, qlonglong endTime)
{
    m_seekMetEnd = false;
    if (startTime != -1)
        noteLanding(startTime / 1000);
    // A surface stopped since it took the frame has let go of its picture.
    if (m_stopped || !m_loaded || m_holdFrames || !m_surface->isActive() || !m_surface->hasFrameToUpload()) {
        // Not drawn, but taken: the surface accepts the next frame.
        m_surface->setReady(true);
        return;
    }
    if (!m_playWanted && m_seekTarget == -1 && m_stepRequested == 0
        && m_state.load() == QMediaPlayer::PlayingState) {
        // Paused, and nothing sought or stepped to, yet the media plays: the
        // media framework has played it on by itself (it loads the media
        // again after its end and plays it as it played then). The frame is
        // not shown and the media is paused again.
        m_surface->setReady(true);
        afterFrame([this] {
            if (!m_playWanted && m_seekTarget == -1 && m_stepRequested == 0
                && m_mediaPlayer->state() == QMediaPlayer::PlayingState) {
                qCDebug(lcMsg) << "QtPlayer: paused again; the media played on by itself";
                setMutedNow(true);
                m_mediaPlayer->pause();
            }
        });
        return;
    }
    qint64 frameStart;
    qint64 frameEnd;
    if (startTime != -1) {
        // In the media player's time, that of its positions.
        frameStart = startTime / 1000 - m_frameTimeOffsetMs;
        frameEnd = endTime / 1000 - m_frameTimeOffsetMs;
    } else {
        frameStart = m_mediaPlayer->position();
        const float rate = m_frameRate.load();
        frameEnd = frameStart + (rate > 0 ? int(1000.0f / rate) : 0);
    }
    const qint64 stop = m_stopPosition.load();
    // A frame already on its way before a repositioning that is still queued.
    const bool superseded =
        (m_seekTarget != -1 && m_repositionPending) || (m_loopPending && stop >= 0 && frameEnd >= stop);
    if (superseded) {
        m_surface->setReady(true);
        return;
    }
    if (frameStart == m_lastFrameTime) {
        // The frame handled last, again: not drawn. When it is the frame
        // shown and it is sought again (a step at the end of the media asks
        // for the last frame once more), it is the frame asked for all the
        // same, and the movie pauses on it.
        m_surface->setReady(true);
        const qint64 shownUntil = frameEnd > frameStart ? frameEnd : frameStart + framePeriodMs();
        if (m_seekTarget != -1 && m_stepRequested == 0 && frameStart == m_shownFrameTime
            && seekStep(m_seekTarget, frameStart, shownUntil, m_seekRetries) == SeekStep::Reached)
            seekDone();
        return;
    }
    // A frame that begins at or past the stop position lies wholly outside
    // the play range: the playing has gone past the range end without a frame
    // ending there (the media framework skips the frames it could not hand
    // over while this thread was held up, and hands over the frame of the
    // moment; or the stop position was moved behind the frame in hand). It
    // is not shown, and the range ends all the same. A frame sought while
    // paused is shown wherever it lies; a range without length loops on
    // every frame as before.
    if (m_seekTarget == -1 && stop > m_startPosition.load() && frameStart >= stop) {
        m_surface->setReady(true);
        loopToStart();
        return;
    }
    m_lastFrameTime = frameStart;
    m_playhead = frameEnd > frameStart ? frameEnd : frameStart + framePeriodMs();
    m_endCheckFrom = -1;
    bool done = m_stepRequested != 0;

    if (m_seekTarget != -1) {
        const qint64 shownUntil = frameEnd > frameStart ? frameEnd : frameStart + framePeriodMs();
        const SeekStep step = seekStep(m_seekTarget, frameStart, shownUntil, m_seekRetries);
        if (step == SeekStep::PlayOn) {
            qCDebug(lcMsg) << "skip frame:" << frameStart;
            m_surface->setReady(true);
            return;
        }
        if (step == SeekStep::Reposition) {
            qCDebug(lcMsg) << "skip frame:" << frameStart;
            if (m_seekRetries < maxSeekRetries()) {
                const qint64 to = repositionFor(m_seekTarget, m_seekRetries);
                m_repositionPending = true;
                afterFrame([this, to, steering = m_steering] {
                    if (steering != m_steering)
                        return;
                    putMedia(to);
                    m_playhead = to;
                    m_repositionPending = false;
                });
                ++m_seekRetries;
                m_surface->setReady(true);
                return;
            }
            // Given up: the frame in hand is shown and the media rests
            // there. Put back once more, it would pause far before the
            // target (retries x 125 ms), away from the picture.
            qCWarning(lcMsg).noquote() << "Unable to reach the position in the stream :" << m_fileName;
        }
        done = true;
    }

    // The play range ends with this frame, unless a paused movie was sought
    // or stepped to it: it rests there.
    if (stop >= 0 && frameEnd >= stop && !(done && !m_resumeAfterSeek))
        loopToStart();

    makeContextCurrent();
    // Uploaded here, not in the surface's present (see QPainterVideoSurface).
    if (!m_surface->uploadFrame()) {
        m_surface->setReady(true);
        return;
    }
    m_shownFrameTime = frameStart;
    m_position = frameStart;
    QOpenGLFramebufferObject *target = m_frameTarget ? m_frameTarget() : nullptr;
    if (target) {
        target->bind();
        if (m_surface->isTextureFrames())
            m_surface->drawFrame();
        else if (m_painter)
            m_surface->paint(m_painter, QRectF(QPointF(0, 0), QSizeF(target->size())), QRectF(0, 0, 1, 1));
        if (m_functions && m_functions->glBindFramebuffer)
            m_functions->glBindFramebuffer(GL_FRAMEBUFFER, 0);
        else
            QOpenGLFramebufferObject::bindDefault();
    } else {
        drawPreview();
    }

    if (m_frameDone)
        m_frameDone(nullptr);
    emit frameReady(this);
    m_surface->setReady(true);

    if (done)
        seekDone();
}

void QtPlayer::seekDone()
{
    if (!m_resumeAfterSeek && !m_playWanted) {
        qCDebug(lcMsg) << "Auto-pause the stream on:" << m_lastFrameTime;
        // Frames still on their way are not shown.
        m_holdFrames = true;
        // Dropped when a seek comes first: it plays the media on to its
        // frame; and when a start or an unpause comes first: it plays on.
        afterFrame([this, steering = m_steering] {
            if (steering == m_steering && !m_playWanted)
                m_mediaPlayer->pause();
        });
    } else if (m_loaded) {
        setMutedNow(false);
    }
    m_seekTarget = -1;
    m_stepRequested = 0;
}

void QtPlayer::putMedia(qint64 ms)
{
    // A frame taken by the surface before the media was put is still to
    // come: the first frame of the new place is the one after it.
    m_landingFrom = ms;
    m_landingAfterStale = m_surface && m_surface->hasFrameToUpload();
    m_mediaPlayer->setPosition(ms);
}

void QtPlayer::noteLanding(qint64 frameTimeMs)
{
    if (m_landingFrom < 0)
        return;
    if (m_landingAfterStale) {
        m_landingAfterStale = false;
        return;
    }
    // The media framework puts the media exactly where asked and stamps
    // the first frame from there with that place in the frames' own time,
    // which runs ahead of the media player's positions by the media's
    // reordering delay (the pictures of an ordinary H.264 file come two
    // frames late, and its container shifts its clock by as much). The
    // smallest such difference is the delay: a frame that could not be
    // taken at the new place only makes it larger.
    const qint64 offset = frameTimeMs - m_landingFrom;
    m_landingFrom = -1;
    if (offset < 0 || offset >= MaxFrameTimeOffsetMs)
        return;
    if (!m_frameTimeOffsetKnown || offset < m_frameTimeOffsetMs) {
        m_frameTimeOffsetMs = offset;
        m_frameTimeOffsetKnown = true;
    }
}

QtPlayer::SeekStep QtPlayer::seekStep(qint64 target, qint64 frameStart, qint64 shownUntil, int retries)
{
    // The frame showing the target, or the nearest after it: a frame that
    // the media framework skipped (it hands over the frame of the moment)
    // is made up for by the next within the window.
    if (frameStart <= target && target < shownUntil)
        return SeekStep::Reached;
    if (frameStart > target && frameStart - target <= qint64(retries + 1) * SeekWindowMs)
        return SeekStep::Reached;
    // A frame before the target within the reach of the last repositioning:
    // the media was put there (a retry puts it before the target, so that a
    // media framework that lands after the position asked for lands before
    // the target) and plays towards the target. The reach grows as fast as
    // the retries move back: a media that lands where it is put is never
    // moved further back.
    if (shownUntil <= target && target - shownUntil < qint64(retries + 1) * SeekBackoffMs)
        return SeekStep::PlayOn;
    // Beyond the window after it (a frame from before the seek, or a media
    // that lands late), or far before it.
    return SeekStep::Reposition;
}

qint64 QtPlayer::repositionFor(qint64 target, int retries)
{
    return qMax<qint64>(0, target - qint64(retries) * SeekBackoffMs);
}

void QtPlayer::loopToStart()
{
    if (m_loopPending)
        return;
    emit playingEnd();
    m_loopPending = true;
    afterFrame([this, steering = m_steering] {
        if (steering != m_steering)
            return;
        putMedia(m_startPosition);
        m_playhead = m_startPosition;
        m_loopPending = false;
    });
}

void QtPlayer::newSteering()
{
    // A retry or loop back queued before a seek, or before the media's end
    // was handled, would otherwise reposition after it, away from where the
    // newer request put the media.
    ++m_steering;
    m_repositionPending = false;
    m_loopPending = false;
}

void QtPlayer::afterFrame(std::function<void()> call)
{
    // The media player is steered after the frame in hand, in the order the
    // frames asked for it.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void QtPlayer::drawPreview()
{
    const QSize size = frameSize();
    if (size.isEmpty())
        return;
    const int height = int(float(PreviewWidth) * float(size.height()) / float(size.width()));
    QOpenGLFramebufferObject preview(PreviewWidth, qMax(height, 1));
    preview.bind();
    {
        QOpenGLPaintDevice device(preview.size());
        QPainter painter(&device);
        m_surface->paint(&painter, QRectF(QPointF(0, 0), QSizeF(preview.size())), QRectF(0, 0, 1, 1));
    }
    preview.release();
    const QImage image = preview.toImage();
    {
        QMutexLocker lock(&m_stateMutex);
        m_previewImage = image;
    }
    if (QOpenGLContext *context = QOpenGLContext::currentContext())
        context->functions()->glViewport(0, 0, size.width(), size.height());
}
