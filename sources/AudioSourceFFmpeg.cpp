/*
 * Plays a sound file through a MediaPlayer that takes its time from a time-based clock. load()
 * makes the player and sets it going, and loadingComplete() then applies play range and volume
 * once the medium is open. A start asked for before that waits in m_pendingStart. The transport
 * methods reach the player only while one exists, and rewinds and seeks are also sent to the other
 * copies through sendSync(). At the end of the play range stopPositionReached() pauses and
 * startPositionReached() stops or goes on. unload() takes the player down, after which start()
 * loads again.
 */
#include "sources/AudioSourceFFmpeg.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/sync/SyncDeviceBase.h"
#include "model/sync/SyncItemBase.h"
#include "platform/media/MediaPlayer.h"
#include "render/TimeBasedClock.h"
#include "sources/AudioFFmpegSyncItem.h"
#include "sources/MediaKindIcon.h"
#include "sources/MovieParameter.h"

#include <QImage>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>

namespace {

const char AudioPreview[] = ":/img/images/audio_source.png";

} // namespace

AudioSourceFFmpeg::AudioSourceFFmpeg(SourceHost *host, const QString &path, const QString &id,
                                     const Options &options)
    : FFmpegPlayerSource(host, path, id, options)
{
    m_movieParameter = makeMovieParameter(QStringLiteral("Audio (FFmpeg)"));
}

AudioSourceFFmpeg::~AudioSourceFFmpeg()
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::~AudioSourceFFmpeg()";
    {
        // Cuts the source's connections to itself and all connections from the movie parameter, so
        // that the unload below sets off none of them.
        QMutexLocker lock(m_sourceMutex.get());
        disconnect(this, nullptr, this, nullptr);
        m_movieParameter->disconnect();
    }
    unload();
    QMutexLocker lock(m_sourceMutex.get());
    // Deleted under the mutex that startPositionReached() holds while it reads the parameter.
    delete m_movieParameter;
    m_movieParameter = nullptr;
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
    // The source's playback clock and the player's master clock are one object, so both read the
    // same time.
    m_player->setMasterClock(clock);
    m_player->setVideoOutput(MediaPlayer::OutputRgba);
    followProjectVolume();
    setupPlayer();
    // The player is set going whether or not a start was asked for; a start() made meanwhile is
    // carried out by loadingComplete().
    m_player->play();
}

void AudioSourceFFmpeg::setupPlayer()
{
    // Options and connections come before setFile(), so that a refusal there already finds the
    // failure signal connected.
    m_player->setOptionsForAudioCodec(m_options);
    m_player->setOptionsForFormat(m_options);
    connectPlayer(1000);
    // A path that is no local file is refused here and fails the load.
    m_player->setFile(mediaUrl());
}

void AudioSourceFFmpeg::loadingComplete()
{
    // A repeated signal, or one that comes after the player has gone, must not run the setup
    // again.
    if (!m_player || isLoaded())
        return;
    // Blocks the calling thread for 20 ms, and for 50 ms more when applyPlayRange() returns true:
    // up to 70 ms for one load.
    QThread::msleep(20);
    setFrameSize(QSize(1, 1));
    qCDebug(lcMsg).noquote() << "Audio file " << filePath() << " is "
                             << (m_player->isSeekable() ? "seekable" : "not seekable.");
    if (applyPlayRange())
        QThread::msleep(50);
    putVolume();
    // isLoaded() turns true here. The pending start below depends on it: called earlier, start()
    // would only set m_pendingStart again.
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
    // The failure notice may outlive this source.
    const QPointer<AudioSourceFFmpeg> self(this);
    BaseMovieSource::loadingFailed();
    // On a first load a missing file is reported before a player is made, so there is nothing to
    // unload.
    if (!self || !m_player)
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
    // The project's signals and the player's are cut before the player is dropped, so no new one
    // calls into this source meanwhile.
    leaveProject();
    m_player->disconnect(this);
    dropPlayer();
    m_glReady = false;
}

// ---- What the editors and the sync item read ----------------------------------

QString AudioSourceFFmpeg::durationText() const
{
    if (!m_player)
        return QString();
    const MediaStatistics s = m_player->statistics();
    // The places are filled by number, not by their order in the text: a stereo sound at 44100
    // gives "2ch 44100 - " and the codec name on the second line. The path goes in last, so a "%1"
    // in a file name is not taken for a place to fill.
    return QStringLiteral("%1\n%4ch %3 - %2\n%5")
        .arg(BaseMovieSource::durationText(), s.audioCodecLongName)
        .arg(s.audioSampleRate)
        .arg(s.audioChannels)
        .arg(filePath());
}

// ---- Transport ----------------------------------------------------------------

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
    // Only the wish is kept while the medium opens; loadingComplete() then starts with the Control
    // reason, not the one given here.
    if (!isLoaded()) {
        m_pendingStart = true;
        return;
    }
    playFrom(reason);
}

void AudioSourceFFmpeg::stop(ActionReason::Type reason)
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::stop";
    if (m_player)
        halt(reason);
}

void AudioSourceFFmpeg::afterStopState()
{
    // Outside a deck a stop keeps the position; the next start applies the
    // resume rule.
    if (!m_player || !parentDeck())
        return;
    // The last-position mode takes the default branch and leaves the player where it stopped.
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
    // The base part runs even without a player. The rewind goes to the start of the play range:
    // with a range of 5000 to 9000 ms the player seeks to 5000, not 0.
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

void AudioSourceFFmpeg::unpause()
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::unpause";
    if (m_player)
        resumePlayer();
}

void AudioSourceFFmpeg::seek(qint64 ms)
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::seek:" << ms;
    if (!m_player || !m_player->isSeekable())
        return;
    m_player->seek(ms);
    sendSync(SyncCommand::Seek, ms);
}

// Positions outside the medium are clamped to it: a negative start or a stop
// past the end would leave the player with a range it can never reach.
void AudioSourceFFmpeg::setStartPosition(qint64 ms)
{
    qCDebug(lcMsg) << "AudioSourceFFmpeg::setStartPosition:" << ms;
    if (!m_player || !m_player->isSeekable())
        return;
    // In a medium of 180000 ms, 200000 becomes 180000 and -50 becomes 0. The qMax keeps the upper
    // bound from falling below the lower one if the player reports a negative length.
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

void AudioSourceFFmpeg::startPositionReached()
{
    QMutexLocker lock(m_sourceMutex.get());
    if (!m_player)
        return;
    m_player->setStartPosition(m_movieParameter->startPosition());
    if (rangeEndStops()) {
        SyncItemBase *item = syncItem();
        SyncDeviceBase *device = item ? item->device() : nullptr;
        // Only a copy whose sync device is enabled and not the master stops with Control; without
        // a sync item the stop counts as Internal.
        const bool slave = device && device->isEnabled() && !device->isMaster();
        stop(slave ? ActionReason::Control : ActionReason::Internal);
    } else if (timeLine()->state() == QTimeLine::Running) {
        m_player->pause(false); // the loop goes on
    }
    // A sound paused since the player went back to the start stays paused:
    // the pause was pressed as the range ended, and came here first.
}

void AudioSourceFFmpeg::stopPositionReached()
{
    // Only pauses the player; the stop itself is made in startPositionReached().
    if (m_player && rangeEndStops())
        m_player->pause(true);
}
