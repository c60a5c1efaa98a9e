/*
 * Holds the transport shared by the sources that play through MediaPlayer. connectPlayer wires a
 * new player, applyPlayRange gives it its limits once the medium is open, and playFrom, halt,
 * pause and resumePlayer then run it while keeping the AreaSource state in step. The volume goes
 * from the movie parameter through putVolume. Several protected helpers use m_player and
 * m_movieParameter without a check, so a subclass calls them only while both exist.
 */
#include "sources/FFmpegPlayerSource.h"

#include "app/LogCategory.h"
#include "model/sync/SyncItemBase.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayRange.h"
#include "render/ClockAbstractBase.h"
#include "sources/MovieParameter.h"

#include <QPointer>
#include <QUuid>

// An empty id is replaced by a fresh UUID, so that the source can still be told apart from others.
FFmpegPlayerSource::FFmpegPlayerSource(SourceHost *host, const QString &path, const QString &id,
                                       const Options &options)
    : BaseMovieSource(host, path, id.isEmpty() ? QUuid::createUuid().toString() : id, options)
    , m_options(options)
{
    setPreviewPending(true);
    connect(this, &AreaSource::volumeChanged, this, &FFmpegPlayerSource::putVolume);
}

BaseMovieSource::PlayerTime FFmpegPlayerSource::playerTime() const
{
    return playerTimeOf(m_player);
}

bool FFmpegPlayerSource::isPlaying() const
{
    // A paused player does not count as playing, which is why both of its states are asked.
    return m_player && m_player->isPlaying() && !m_player->isPaused();
}

bool FFmpegPlayerSource::hasAudio() const
{
    return m_player && m_player->audioStreamCount() > 0;
}

void FFmpegPlayerSource::setOpacity(float opacity)
{
    BaseMovieSource::setOpacity(opacity);
    putVolume();
}

void FFmpegPlayerSource::putVolume()
{
    // Callers need not check the state first: until a loaded player with an audio output exists
    // the call does nothing, and playFrom repeats it at each start.
    if (!m_player || isClosing() || !isLoaded() || !m_player->hasAudioOutput() || !m_movieParameter)
        return;
    // Percent to fraction: 50 becomes 0.5.
    m_player->setVolume(m_movieParameter->volume() / 100.0);
}

void FFmpegPlayerSource::positionChanged(qint64)
{
    emit timecodeChange(currentTimecode());
}

// ---- Loading ----------------------------------------------------------------

void FFmpegPlayerSource::connectPlayer(int bufferMs)
{
    // A queued signal can arrive after its player was dropped or replaced. The guarded pointer is
    // then null or differs from m_player. The null test matters as well, since after dropPlayer
    // both would be null and compare equal.
    QPointer<MediaPlayer> player(m_player);
    connect(m_player, &MediaPlayer::startPositionReached, this, [this, player] {
        if (player && player == m_player)
            startPositionReached();
    }, Qt::QueuedConnection);
    // A direct connection runs the handler on the emitting thread, so the range end is dealt with
    // without waiting for the GUI event loop.
    connect(m_player, &MediaPlayer::stopPositionReached, this, &FFmpegPlayerSource::stopPositionReached,
            Qt::DirectConnection);
    connect(m_player, &MediaPlayer::loaded, this, [this, player] {
        if (player && player == m_player)
            loadingComplete();
    }, Qt::QueuedConnection);
    connect(m_player, &MediaPlayer::loadFailed, this, [this, player] {
        if (player && player == m_player)
            loadingFailed();
    }, Qt::QueuedConnection);
    connect(m_player, &MediaPlayer::positionChanged, this, &FFmpegPlayerSource::positionChanged,
            Qt::QueuedConnection);
    // Whether it plays is the player's word: its pauses and stops are told,
    // so that what shows it (the transport's play button) follows.
    connect(m_player, &MediaPlayer::paused, this, &AreaSource::stateChanged, Qt::QueuedConnection);
    connect(m_player, &MediaPlayer::stopped, this, &AreaSource::stateChanged, Qt::QueuedConnection);
    m_player->setAutoStart(noFile());
    m_player->setRepeat(-1);
    m_player->setSpeed(1.0);
    m_player->setBufferMode(MediaPlayer::BufferTime);
    m_player->setBufferValue(bufferMs);
}

bool FFmpegPlayerSource::applyPlayRange()
{
    const bool seekable = m_player->isSeekable();
    const qint64 duration = m_player->duration();
    // Without seeking or a known length, as with a live input, no range is applied and false is
    // returned.
    m_hasMediaDuration = seekable && duration > 0;
    if (!m_hasMediaDuration)
        return false;
    // -1 stands for a stop that was never set. For a medium of 60000 ms it becomes 60000; a stop
    // already chosen is kept.
    if (m_movieParameter->stopPosition() == -1)
        m_movieParameter->setStopPosition(duration);
    m_player->setStartPosition(m_movieParameter->startPosition());
    m_player->setStopPosition(m_movieParameter->stopPosition());
    // A start at 0 is where the player is already.
    if (m_movieParameter->startPosition() <= 0)
        return false;
    m_player->seek(m_movieParameter->startPosition());
    return true;
}

void FFmpegPlayerSource::dropPlayer()
{
    m_player->unload();
    delete m_player;
    // Cleared at once, so that queued handlers of this player drop out.
    m_player = nullptr;
    ClockAbstractBase *clock = playbackClock();
    // The source lets go of the clock before it is deleted, so playbackClock() does not hand out a
    // dead pointer.
    setPlaybackClock(nullptr);
    delete clock;
}

// ---- Transport ----------------------------------------------------------------

void FFmpegPlayerSource::playFrom(ActionReason::Type reason)
{
    AreaSource::start(reason);
    sendSync(SyncCommand::SetEndLoop, m_player->stopPosition());
    putVolume();
    // The resume rule is skipped for a network start, whose position is the master's business, and
    // for an internal start of a source that already plays, which would otherwise jump.
    if (!(reason == ActionReason::Network || (isPlaying() && reason == ActionReason::Internal))) {
        if (resumeMode() == FromBeginning && m_player->position() != m_player->startPosition())
            toStart(reason);
        else if (resumeMode() == RandomPosition && isPlaying())
            toRandom();
    }
    // Released last, so playback runs on from the position chosen above.
    m_player->pause(false);
}

void FFmpegPlayerSource::halt(ActionReason::Type reason)
{
    m_player->pause(true);
    AreaSource::stop(reason);
    // A closing source is not placed anywhere, as it will not be resumed.
    if (!isClosing())
        afterStopState();
    putVolume();
}

void FFmpegPlayerSource::pause()
{
    qCDebug(lcMsg).noquote().nospace() << metaObject()->className() << "::pause";
    if (!m_player)
        return;
    // The sync items are told first; without a sync item the sub-item number sent is 0.
    sendSync(SyncCommand::Pause, syncItem() ? syncItem()->subItem() : 0);
    AreaSource::stop(ActionReason::Operator);
    m_player->pause(true);
}

void FFmpegPlayerSource::resumePlayer()
{
    sendSync(SyncCommand::Resume, syncItem() ? syncItem()->subItem() : 0);
    AreaSource::start(ActionReason::Operator);
    m_player->pause(false);
    putVolume();
}

void FFmpegPlayerSource::seekPercent(float percent)
{
    if (!m_player)
        return;
    // The percentage counts within the play range, not over the whole medium.
    seek(PlayRange::percentPosition(m_player->startPosition(), m_player->stopPosition(), percent));
}

void FFmpegPlayerSource::rewindIfOutsideRange()
{
    const qint64 at = m_player->position();
    // Both limits belong to the range: with 2000 to 8000, a player paused at 8000 stays and one at
    // 8001 goes to the start. A running player is left alone.
    if (m_player->isPaused() && (at < m_player->startPosition() || at > m_player->stopPosition()))
        toStart(ActionReason::Control);
}

bool FFmpegPlayerSource::rangeEndStops() const
{
    AreaSource *deck = parentDeck();
    // A source outside a deck never ends its turn here. Inside one, a following source is enough,
    // whatever the end behavior.
    return deck && (deck->hasNextSource() || endBehavior() == Once);
}
