/*
 * Plays a movie through a MediaPlayer whose thread uploads the pictures into textures shared with
 * the canvas. load() builds the surface, player and clock, installs the callbacks and starts
 * loading; loadingComplete() then sets the frame size, play range, preview and volume, while
 * loadingFailed() unloads again. unload() takes everything down in a fixed order and leaves the
 * source ready for another load(). m_player tells whether there is anything to work on, and the
 * methods that need the player test it first. The preview and frame notices do their work under
 * the source mutex.
 */
#include "sources/MovieSourceFFmpeg.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/sync/SyncDeviceBase.h"
#include "platform/media/MediaFrameExtractor.h"
#include "platform/media/MediaPlayer.h"
#include "render/VSyncBasedClock.h"
#include "render/VSyncBasedClockController.h"
#include "sources/MovieFrameUploader.h"
#include "sources/MovieParameter.h"
#include "sources/VideoFFmpegSyncItem.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QThread>

namespace {

// Upper case, because decoderAcceleration() converts the player's decoder name before looking it
// up here.
const QStringList HardwareDecoders = {QStringLiteral("DXVA"),  QStringLiteral("DX11VA"),
                                      QStringLiteral("GLA"),   QStringLiteral("CUDA"),
                                      QStringLiteral("VDA"),   QStringLiteral("VAAPI"),
                                      QStringLiteral("VIDEOTOOLBOX")};

} // namespace

MovieSourceFFmpeg::MovieSourceFFmpeg(SourceHost *host, const QString &path, const QString &id,
                                     const Options &options)
    : FFmpegPlayerSource(host, path, id, options)
{
    m_movieParameter = makeMovieParameter(QStringLiteral("Video (FFmpeg)"));
    WorkContext *context = workContext();
    // Without a work context the configured thread count is -1, which defaultOptions() raises to
    // 0.
    const Options defaults =
        defaultOptions(context ? context->videoDecoderThreads() : -1, QThread::idealThreadCount());
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it)
        m_options.insert(it.key(), it.value());
}

MovieSourceFFmpeg::~MovieSourceFFmpeg()
{
    qCDebug(lcMsg) << "MovieSourceFFmpeg::~MovieSourceFFmpeg()";
    // Must come first: the player's callbacks capture this source, so the player has to be gone
    // before the members they use.
    unload();
    {
        // previewReady() tests and uses the parameter under this same mutex. The block releases it
        // before the rest of the object is destroyed.
        QMutexLocker lock(m_sourceMutex.get());
        m_movieParameter->disconnect();
        delete m_movieParameter;
        m_movieParameter = nullptr;
    }
}

MovieSourceFFmpeg::Options MovieSourceFFmpeg::defaultOptions(int configuredThreads, int idealThreadCount)
{
    QVariantMap codec;
    // With one ideal thread, "threads" is left out altogether, but both option groups are still
    // present in the result.
    if (idealThreadCount > 1)
        codec.insert(QStringLiteral("threads"),
                     MediaPlayer::defaultDecoderThreads(qMax(0, configuredThreads), idealThreadCount));
    Options options;
    options.insert(QStringLiteral("avcodec"), codec);
    options.insert(QStringLiteral("avformat"), QVariantMap());
    return options;
}

void MovieSourceFFmpeg::mergeOptions(const Options &more)
{
    for (auto it = more.constBegin(); it != more.constEnd(); ++it) {
        const auto present = m_options.constFind(it.key());
        if (present == m_options.constEnd()) {
            m_options.insert(it.key(), it.value());
            continue;
        }
        // Groups that both convert to a hash are merged one level deep and the new entry wins: {a:
        // 1, b: 2} with {b: 3} gives {a: 1, b: 3}. Other values are replaced whole.
        if (present.value().canConvert<QVariantHash>() && it.value().canConvert<QVariantHash>()) {
            QVariantHash merged = present.value().toHash();
            const QVariantHash added = it.value().toHash();
            for (auto in = added.constBegin(); in != added.constEnd(); ++in)
                merged.insert(in.key(), in.value());
            m_options.insert(it.key(), QVariant(merged));
        } else {
            m_options.insert(it.key(), it.value());
        }
    }
}

SyncItemBase *MovieSourceFFmpeg::createSyncItem(SyncDeviceBase *device)
{
    qCDebug(lcMsg).noquote() << "Create movie sync item for:" << (device ? device->name() : QString());
    return new VideoFFmpegSyncItem(device, this);
}

// ---- Loading ----------------------------------------------------------------

void MovieSourceFFmpeg::load()
{
    BaseMovieSource::load();
    // A second load() while a player exists changes nothing beyond the base call.
    if (m_player || !fileFound())
        return;
    clearGhost();
    setPreviewPending(true);
    qCInfo(lcMsg).noquote() << "Movie loading " << filePath();
    WorkContext *context = workContext();
    if (context)
        context->toCanvasGLContext();

    // unload() leaves this flag set; unless it is cleared, the new player's thread would do no GL
    // set-up.
    m_unloading = false;
    m_firstFrameDone = false;
    m_glResourcesReady = false;
    // A context given to createGLResources() takes precedence, then the canvas context, then Qt's
    // global one.
    if (!m_shareContext && context)
        m_shareContext = context->canvasGLContext();
    if (!m_shareContext)
        m_shareContext = QOpenGLContext::globalShareContext();
    if (m_shareContext) {
        // Qt wants offscreen surfaces created in the GUI thread, so it is made here for the
        // player's thread to use. Its format follows the share context so that the two stay
        // compatible.
        m_surface = std::make_unique<QOffscreenSurface>();
        m_surface->setFormat(m_shareContext->format());
        m_surface->create();
    }

    m_player = new MediaPlayer(this);
    // Without an output loop (agent mode) the player keeps its own clock.
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance()) {
        VSyncBasedClock *clock = loop->createClock();
        setPlaybackClock(clock);
        m_player->setMasterClock(clock);
    }
    m_player->setVideoOutput(MediaPlayer::OutputRgba);
    // The callbacks are installed before load() starts the player, so the first picture already
    // has a receiver.
    m_player->setFrameHandler([this](const VideoFrame &frame) { onVideoFrame(frame); });
    m_player->setThreadFinishHandler([this] { releaseVideoThread(); });
    m_player->setIdleHandler([this] { uploadLatePicture(); });
    frameUpdated(false, false);
    followProjectVolume();
    setupPlayer();
    m_player->load();
}

void MovieSourceFFmpeg::setupPlayer()
{
    // The same option set goes to all three; the media layer gets it before the file or address is
    // named.
    m_player->setOptionsForAudioCodec(m_options);
    m_player->setOptionsForVideoCodec(m_options);
    m_player->setOptionsForFormat(m_options);
    connectPlayer(200);

    // A path that is no local file is refused here and fails the load; a
    // source without a file plays a capture address, which must pass the
    // media layer's allow-list of devices and protocols.
    if (noFile())
        m_player->setCaptureUrl(mediaUrl());
    else
        m_player->setFile(mediaUrl());
    // Every picture is decoded on the CPU by this platform's media layer;
    // "GPUACCEL" has no hardware decoder to put first.
    WorkContext *context = workContext();
    qCDebug(lcMsg) << "Decoder priority:" << (context && context->gpuAccel() ? "GLA, FFmpeg (acceleration on)"
                                                                              : "GLA, FFmpeg");
}

void MovieSourceFFmpeg::loadingComplete()
{
    // A repeated notice stops here, so the play range and preview are set up once per load.
    if (!m_player || isLoaded())
        return;
    const MediaStatistics statistics = m_player->statistics();
    setFrameSize(QSize(statistics.videoWidth, statistics.videoHeight));
    qCDebug(lcMsg).noquote() << "Media " << filePath() << " is "
                             << (m_player->isSeekable() ? "seekable" : "not seekable.");
    // A seek to the start shows the picture there by itself.
    const bool sought = applyPlayRange();
    // Without a seek nothing has asked for a picture yet, so one frame is stepped to fill the
    // canvas. Capture addresses are left out.
    if (!noFile() && !sought)
        m_player->playNextFrame();
    extractPreview();
    BaseMovieSource::loadingComplete();
    putVolume();
    afterLoaded();
}

void MovieSourceFFmpeg::loadingFailed()
{
    // The failure notice may outlive this source.
    const QPointer<MovieSourceFFmpeg> self(this);
    BaseMovieSource::loadingFailed();
    // The guard is tested first, because reading m_player would be invalid once the source is
    // deleted.
    if (!self || !m_player)
        return;
    qCInfo(lcMsg).noquote() << "Movie FFmpeg load is failed:" << filePath();
    unload();
    if (m_movieParameter)
        m_movieParameter->refreshEditors();
}

void MovieSourceFFmpeg::extractPreview()
{
    qCDebug(lcMsg).noquote() << "Start extractPreview for file:" << filePath();
    // Deleting a previous extractor also cuts its connections, so its late result cannot be taken
    // for the new one.
    delete m_extractor;
    m_extractor = new MediaFrameExtractor(this);
    connect(m_extractor, &MediaFrameExtractor::frameExtracted, this,
            [this](const QImage &image, qint64) { previewReady(image); });
    connect(m_extractor, &MediaFrameExtractor::extractFailed, this, [](const QString &why) {
        qCWarning(lcMsg).noquote() << "Preview extraction failed:" << why;
    });
    // The preview comes from the middle of the movie: a length of 90000 ms gives 45000. Where
    // seeking is impossible or the duration is unknown, -1 is passed instead.
    qint64 at = -1;
    if (m_player && m_player->isSeekable() && m_player->duration() > 0) {
        at = lengthMs() / 2;
        qCDebug(lcMsg) << "extractPreview time:" << at;
    }
    m_extractor->extractAsync(filePath(), at);
}

void MovieSourceFFmpeg::previewReady(const QImage &image)
{
    QMutexLocker lock(m_sourceMutex.get());
    // A picture that arrives when no preview is awaited must not replace the present one.
    if (!previewPending())
        return;
    setMoviePreview(image.convertToFormat(QImage::Format_ARGB32), false);
    qCDebug(lcMsg) << "The preview frame is ready.";
    if (m_movieParameter)
        m_movieParameter->refreshEditors();
    emit timecodeChange(currentTimecode());
    putVolume();
    if (WorkContext *context = workContext())
        context->updateCanvas();
    if (m_extractor) {
        // This runs from the extractor's own signal, so deleting it directly would destroy the
        // sender during its call. Clearing the pointer keeps unload() from deleting it a second
        // time.
        m_extractor->deleteLater();
        m_extractor = nullptr;
    }
}

void MovieSourceFFmpeg::unload()
{
    qCDebug(lcMsg) << "MovieSourceFFmpeg::unload";
    BaseMovieSource::unload();
    // The base part runs even without a player; everything below needs one.
    if (!m_player)
        return;
    m_player->pause(true);
    leaveProject();
    // This cuts signal connections only. The callbacks set in load() are not signals, so
    // releaseVideoThread() can still run when the thread ends.
    m_player->disconnect(this);
    delete m_extractor;
    m_extractor = nullptr;
    // The player's thread does no more GL set-up from here; the ring lets go
    // of its textures, then the thread ends, deleting them and its context
    // as its last act.
    m_unloading = true;
    // A picture that asked for its turn is dropped: the loop and the GUI
    // thread no longer hold back for it.
    m_turnAsk.lower();
    detachRing();
    dropPlayer();
    // The player's thread needs its uploader and surface until it has ended, so both go after
    // dropPlayer().
    m_uploader.reset();
    m_surface.reset();
    // The next player starts afresh.
    m_firstFrameDone = false;
    m_pendingStart = false;
    // Left set, this would make playerTime() report the old movie's locked position.
    m_frameLocked = false;
    m_frameHeld = false;
}

void MovieSourceFFmpeg::createGLResources(QOpenGLContext *context)
{
    if (!context)
        return;
    // The player's context shares with this one; a running player keeps the
    // one it started with.
    if (!m_player)
        m_shareContext = context;
    if (WorkContext *work = workContext())
        work->toCanvasGLContext();
    m_glReady = true;
}

// ---- What the editors and the sync item read ----------------------------------

QString MovieSourceFFmpeg::durationText() const
{
    if (!m_player)
        return QString();
    const MediaStatistics s = m_player->statistics();
    // Each arg() fills the lowest number left, so the arguments follow the numbers and not the
    // layout: the codec is fifth but printed before the size, as in "H264 1920x1080 25.00 fps".
    // The path goes in last, so a percent sign in a folder name is not taken for a placeholder.
    return QStringLiteral("%1\n%5 %2x%3 %4 fps, %6, %7\n%8")
        .arg(BaseMovieSource::durationText())
        .arg(s.videoWidth)
        .arg(s.videoHeight)
        .arg(s.videoFrameRate, 0, 'f', 2)
        .arg(s.videoCodecName.toUpper())
        .arg(hasAudio() ? QStringLiteral("audio") : QStringLiteral("no audio"))
        .arg(s.videoHasAlpha ? QStringLiteral("alpha") : QStringLiteral("no alpha"))
        .arg(QFileInfo(filePath()).absolutePath());
}

BaseMovieSource::PlayerTime MovieSourceFFmpeg::playerTime() const
{
    // Only the position is overridden by a lock; the other fields stay those of the base class.
    PlayerTime time = FFmpegPlayerSource::playerTime();
    // A locked frame keeps the time it was locked at.
    if (m_frameLocked)
        time.at = m_lockedPositionMs.load();
    return time;
}

float MovieSourceFFmpeg::frameRate() const
{
    // 0 is also the answer without a player, so test it before dividing by it.
    return m_player ? float(m_player->statistics().videoFrameRate) : 0.0f;
}

// A hardware decoder counts 2 and any other 1, with one more when the frames are on the GPU. A
// result of 2 therefore does not tell which of the two applies. Without a player the decoder
// counts as not hardware.
int MovieSourceFFmpeg::decoderAcceleration() const
{
    const QString decoder = m_player ? m_player->statistics().videoDecoderName.toUpper() : QString();
    if (HardwareDecoders.contains(decoder))
        return m_gpuFrames ? 3 : 2;
    return m_gpuFrames ? 2 : 1;
}

void MovieSourceFFmpeg::frameReady()
{
    // Slots connected directly to timecodeChange run while this mutex is held, so they must not
    // wait for a thread that needs it.
    QMutexLocker lock(m_sourceMutex.get());
    if (!m_player)
        return;
    activityTimerAction();
    emit timecodeChange(currentTimecode());
}
