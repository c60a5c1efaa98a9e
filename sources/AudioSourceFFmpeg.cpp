#include "sources/AudioSourceFFmpeg.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Project.h"
#include "model/sync/SyncDeviceBase.h"
#include "model/sync/SyncItemBase.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayRange.h"
#include "render/TimeBasedClock.h"
#include "sources/AudioFFmpegSyncItem.h"
#include "sources/MediaKindIcon.h"
#include "sources/MovieParameter.h"

#include <QFileInfo>
#include <QImage>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QUuid>

namespace {

const char AudioPreview[] = ":/img/images/audio_source.png";

} // namespace

AudioSourceFFmpeg::AudioSourceFFmpeg(SourceHost *host, const QString &path, const QString &id,
                                     const Options &options)
    : BaseMovieSource(host, path, id.isEmpty() ? QUuid::createUuid().toString() : id, options)
    , m_options(options)
{
    setPreviewPending(true);
    m_movieParameter = new MovieParameter(this);
    m_movieParameter->setGroupCaption(QStringLiteral("Audio (FFmpeg)"));
    m_movieParameter->setStartsGroup(true);
    m_movieParameter->setGroupCollapsed(true);
    connect(m_movieParameter, &MovieParameter::volumeChanged, this, &AudioSourceFFmpeg::putVolume);
    connect(this, &AreaSource::volumeChanged, this, &AudioSourceFFmpeg::putVolume);
}

AudioSourceFFmpeg::~AudioSourceFFmpeg()
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::~AudioSourceFFmpeg()";
    {
        QMutexLocker lock(m_sourceMutex.get());
        disconnect(this, nullptr, this, nullptr);
        m_movieParameter->disconnect();
    }
    unload();
    QMutexLocker lock(m_sourceMutex.get());
    delete m_movieParameter;
    m_movieParameter = nullptr;
}

bool AudioSourceFFmpeg::isClosing() const
{
    WorkContext *context = workContext();
    return context && context->isClosing();
}

SyncItemBase *AudioSourceFFmpeg::createSyncItem(SyncDeviceBase *device)
{
    return new AudioFFmpegSyncItem(device, this);
}

void AudioSourceFFmpeg::createGLResources(QOpenGLContext *)
{
    // Nothing to draw: the source is ready for any slice at once.
    m_glReady = true;
}

// ---- Loading ----------------------------------------------------------------

void AudioSourceFFmpeg::load()
{
    BaseMovieSource::load();
    if (m_player || !fileFound())
        return;
    clearGhost();
    setPreviewPending(true);
    qCInfo(lcMsg).noquote() << "Audio loading " << filePath();
    m_player = new MediaPlayer(this);
    auto *clock = new TimeBasedClock(0);
    setPlaybackClock(clock);
    m_player->setMasterClock(clock);
    m_player->setVideoOutput(MediaPlayer::OutputRgba);
    WorkContext *context = workContext();
    if (context && context->project()) {
        connect(context->project(), &Project::volumeChanged, this, &AudioSourceFFmpeg::putVolume);
        connect(context->project(), &Project::audioMuteChanged, this, &AudioSourceFFmpeg::putVolume);
    }
    setupPlayer();
    m_player->play();
}

void AudioSourceFFmpeg::setupPlayer()
{
    m_player->setOptionsForAudioCodec(m_options);
    m_player->setOptionsForFormat(m_options);
    // Signals of a player that has since been replaced are ignored.
    QPointer<MediaPlayer> player(m_player);
    connect(m_player, &MediaPlayer::startPositionReached, this, [this, player] {
        if (player && player == m_player)
            startPositionReached();
    }, Qt::QueuedConnection);
    connect(m_player, &MediaPlayer::stopPositionReached, this, &AudioSourceFFmpeg::stopPositionReached,
            Qt::DirectConnection);
    connect(m_player, &MediaPlayer::loaded, this, [this, player] {
        if (player && player == m_player)
            loadingComplete();
    }, Qt::QueuedConnection);
    connect(m_player, &MediaPlayer::loadFailed, this, [this, player] {
        if (player && player == m_player)
            loadingFailed();
    }, Qt::QueuedConnection);
    connect(m_player, &MediaPlayer::positionChanged, this, &AudioSourceFFmpeg::positionChanged,
            Qt::QueuedConnection);
    // A path that is no local file is refused here and fails the load.
    m_player->setFile(mediaUrl());
    m_player->setAutoStart(noFile());
    m_player->setRepeat(-1);
    m_player->setSpeed(1.0);
    m_player->setBufferMode(MediaPlayer::BufferTime);
    m_player->setBufferValue(1000);
}

void AudioSourceFFmpeg::loadingComplete()
{
    if (!m_player || isLoaded())
        return;
    QThread::msleep(20);
    setFrameSize(QSize(1, 1));
    const bool seekable = m_player->isSeekable();
    qCDebug(lcMsg).noquote() << "Audio file " << filePath() << " is " << (seekable ? "seekable" : "not seekable.");
    const qint64 duration = m_player->duration();
    m_hasMediaDuration = seekable && duration > 0;
    if (seekable && duration > 0) {
        if (m_movieParameter->stopPosition() == -1)
            m_movieParameter->setStopPosition(duration);
        m_player->setStartPosition(m_movieParameter->startPosition());
        m_player->setStopPosition(m_movieParameter->stopPosition());
        // A start at 0 is where the player is already.
        if (m_movieParameter->startPosition() > 0) {
            m_player->seek(m_movieParameter->startPosition());
            QThread::msleep(50);
        }
    }
    putVolume();
    BaseMovieSource::loadingComplete();
    if (m_pendingStart) {
        m_pendingStart = false;
        start(ActionReason::Control);
    }
    setMoviePreview(mediaKindIcon(QString::fromLatin1(AudioPreview), QStringLiteral("Audio")), true);
    m_movieParameter->refreshEditors();
    emit timecodeChange(currentTimecode());
    if (WorkContext *context = workContext())
        context->updateCanvas();
}

void AudioSourceFFmpeg::loadingFailed()
{
    BaseMovieSource::loadingFailed();
    if (!m_player)
        return;
    qCInfo(lcMsg).noquote() << "Audio FFmpeg load is failed:" << filePath();
    unload();
    if (m_movieParameter)
        m_movieParameter->refreshEditors();
}

void AudioSourceFFmpeg::unload()
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::unload";
    BaseMovieSource::unload();
    m_pendingStart = false;
    if (!m_player)
        return;
    if (WorkContext *context = workContext()) {
        if (Project *project = context->project())
            project->disconnect(this);
    }
    m_player->disconnect(this);
    m_player->unload();
    delete m_player;
    m_player = nullptr;
    ClockAbstractBase *clock = playbackClock();
    setPlaybackClock(nullptr);
    delete clock;
    m_glReady = false;
}

// ---- What the editors and the sync item read ----------------------------------

QList<Parameter *> AudioSourceFFmpeg::parameters()
{
    return {m_movieParameter};
}

QString AudioSourceFFmpeg::durationText() const
{
    if (!m_player)
        return QString();
    const MediaStatistics s = m_player->statistics();
    return QStringLiteral("%1\n%4ch %3 - %2\n%5")
        .arg(BaseMovieSource::durationText(), s.audioCodecLongName)
        .arg(s.audioSampleRate)
        .arg(s.audioChannels)
        .arg(filePath());
}

QString AudioSourceFFmpeg::caption() const
{
    return QFileInfo(filePath()).fileName();
}

bool AudioSourceFFmpeg::isPlaying() const
{
    return m_player && m_player->isPlaying() && !m_player->isPaused();
}

bool AudioSourceFFmpeg::isSeekable() const
{
    return m_player && m_player->isSeekable();
}

qint64 AudioSourceFFmpeg::durationMs() const
{
    if (m_player && m_player->isSeekable() && m_player->duration() > 0)
        return m_movieParameter->stopPosition() - m_movieParameter->startPosition();
    return BaseMovieSource::durationMs();
}

qint64 AudioSourceFFmpeg::lengthMs() const
{
    if (m_player && m_player->isSeekable() && m_player->duration() > 0)
        return m_player->duration();
    return BaseMovieSource::lengthMs();
}

qint64 AudioSourceFFmpeg::elapsedMs() const
{
    if (!m_player || !m_player->isSeekable())
        return BaseMovieSource::elapsedMs();
    return m_player->position();
}

qint64 AudioSourceFFmpeg::positionMs() const
{
    if (m_player && m_player->isSeekable() && m_player->duration() > 0)
        return m_player->position() - m_movieParameter->startPosition();
    return elapsedMs();
}

void AudioSourceFFmpeg::setOpacity(float opacity)
{
    BaseMovieSource::setOpacity(opacity);
    putVolume();
}

bool AudioSourceFFmpeg::hasAudio() const
{
    return m_player && m_player->audioStreamCount() > 0;
}

QString AudioSourceFFmpeg::currentTimecode() const
{
    if (m_player && m_player->isLoaded())
        return formatHms(elapsedMs());
    return QStringLiteral("Loading...");
}

void AudioSourceFFmpeg::putVolume()
{
    if (!m_player || isClosing() || !isLoaded() || !m_player->hasAudioOutput() || !m_movieParameter)
        return;
    m_player->setVolume(m_movieParameter->volume() / 100.0);
}

void AudioSourceFFmpeg::positionChanged(qint64)
{
    emit timecodeChange(currentTimecode());
}

// ---- Transport ----------------------------------------------------------------

void AudioSourceFFmpeg::sendSync(int command, qint64 value)
{
    if (SyncItemBase *item = syncItem())
        item->sendCommand(command, value, -1);
}

void AudioSourceFFmpeg::start(ActionReason::Type reason)
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::start";
    if (isClosing())
        return;
    if (!m_player) {
        // Carried out once the file is open.
        m_pendingStart = true;
        load();
        return;
    }
    if (!isLoaded()) {
        m_pendingStart = true;
        return;
    }
    AreaSource::start(reason);
    sendSync(SyncCommand::SetEndLoop, m_player->stopPosition());
    putVolume();
    if (!(reason == ActionReason::Network || (isPlaying() && reason == ActionReason::Internal))) {
        if (resumeMode() == FromBeginning && m_player->position() != m_player->startPosition())
            toStart(reason);
        else if (resumeMode() == RandomPosition && isPlaying())
            toRandom();
    }
    m_player->pause(false);
}

void AudioSourceFFmpeg::stop(ActionReason::Type reason)
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::stop";
    if (!m_player)
        return;
    m_player->pause(true);
    AreaSource::stop(reason);
    if (!isClosing())
        afterStopState();
    putVolume();
}

void AudioSourceFFmpeg::afterStopState()
{
    // Outside a deck a stop keeps the position; the next start applies the
    // resume rule.
    if (!m_player || !parentDeck())
        return;
    switch (resumeMode()) {
    case FromBeginning:
        sendSync(SyncCommand::ToBegin, 0);
        m_player->seek(m_movieParameter->startPosition());
        break;
    case RandomPosition:
        m_player->seek(randomResumePosition());
        break;
    default:
        break;
    }
}

void AudioSourceFFmpeg::toStart(ActionReason::Type reason)
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::toStart";
    AreaSource::toStart(reason);
    if (!m_player)
        return;
    sendSync(SyncCommand::ToBegin, 0);
    m_player->seek(m_movieParameter->startPosition());
}

void AudioSourceFFmpeg::toRandom()
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::toRandom";
    if (m_player)
        m_player->seek(randomResumePosition());
}

void AudioSourceFFmpeg::pause()
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::pause";
    if (!m_player)
        return;
    sendSync(SyncCommand::Pause, syncItem() ? syncItem()->subItem() : 0);
    AreaSource::stop(ActionReason::Operator);
    m_player->pause(true);
}

void AudioSourceFFmpeg::unpause()
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::unpause";
    if (!m_player)
        return;
    sendSync(SyncCommand::Resume, syncItem() ? syncItem()->subItem() : 0);
    AreaSource::start(ActionReason::Operator);
    m_player->pause(false);
    putVolume();
}

void AudioSourceFFmpeg::seek(qint64 ms)
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::seek:" << ms;
    if (!m_player || !m_player->isSeekable())
        return;
    m_player->seek(ms);
    sendSync(SyncCommand::Seek, ms);
}

void AudioSourceFFmpeg::seekPercent(float percent)
{
    if (!m_player)
        return;
    seek(PlayRange::percentPosition(m_player->startPosition(), m_player->stopPosition(), percent));
}

// Positions outside the medium are clamped to it: a negative start or a stop
// past the end would leave the player with a range it can never reach.
void AudioSourceFFmpeg::setStartPosition(qint64 ms)
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::setStartPosition:" << ms;
    if (!m_player || !m_player->isSeekable())
        return;
    m_player->setStartPosition(qBound<qint64>(0, ms, qMax<qint64>(0, m_player->duration())));
    rewindIfOutsideRange();
    emit stateChanged();
}

void AudioSourceFFmpeg::setStopPosition(qint64 ms)
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::setStopPosition:" << ms;
    if (!m_player || !m_player->isSeekable())
        return;
    m_player->setStopPosition(qBound<qint64>(0, ms, qMax<qint64>(0, m_player->duration())));
    rewindIfOutsideRange();
    emit stateChanged();
}

void AudioSourceFFmpeg::rewindIfOutsideRange()
{
    const qint64 at = m_player->position();
    if (m_player->isPaused() && (at < m_player->startPosition() || at > m_player->stopPosition()))
        toStart(ActionReason::Control);
}

bool AudioSourceFFmpeg::rangeEndStops() const
{
    AreaSource *deck = parentDeck();
    return deck && (deck->hasNextSource() || endBehavior() == Once);
}

void AudioSourceFFmpeg::startPositionReached()
{
    QMutexLocker lock(m_sourceMutex.get());
    if (!m_player)
        return;
    m_player->setStartPosition(m_movieParameter->startPosition());
    if (rangeEndStops()) {
        SyncItemBase *item = syncItem();
        SyncDeviceBase *device = item ? item->device() : nullptr;
        const bool slave = device && device->isEnabled() && !device->isMaster();
        stop(slave ? ActionReason::Control : ActionReason::Internal);
    } else {
        m_player->pause(false); // the loop goes on
    }
}

void AudioSourceFFmpeg::stopPositionReached()
{
    if (m_player && rangeEndStops())
        m_player->pause(true);
}
