/*
 * Links a player source to its synchronised copies in both directions. deviceModeChanged decides
 * whether this copy publishes and, if so, ties the playback clock to publishPosition, which sends
 * the time as a packet. In the other direction apply first corrects the position from the packet,
 * then carries out its command. Positions in packets count from the start of the play range, so
 * the sender subtracts the start position and the receiver adds it again.
 */
#include "sources/FFmpegSyncItem.h"

#include "app/LogCategory.h"
#include "model/sync/SyncDeviceBase.h"
#include "model/sync/SyncNetwork.h"
#include "platform/media/MediaPlayer.h"
#include "render/ClockAbstractBase.h"
#include "sources/FFmpegPlayerSource.h"
#include "sources/MovieParameter.h"

FFmpegSyncItem::FFmpegSyncItem(SyncDeviceBase *device, FFmpegPlayerSource *source, qint64 seekLeadMs)
    : SyncItemBase(device)
    , m_source(source)
    , m_seekLeadMs(seekLeadMs)
{
    // The direct connection clears the pointer during the source's destruction, so the null checks
    // in the other methods hold from then on.
    if (m_source)
        connect(m_source, &QObject::destroyed, this, [this] {
            m_source = nullptr;
            disconnect(m_clockConnection);
            m_clockConnection = {};
        }, Qt::DirectConnection);
}

QString FFmpegSyncItem::where() const
{
    AreaSource *deck = m_source ? m_source->parentDeck() : nullptr;
    return (m_source ? m_source->caption() : QString()) + QStringLiteral(" in ")
        + (deck ? deck->caption() : QString());
}

qint64 FFmpegSyncItem::lengthMs() const
{
    // A ghost, or a source without a player, reports -1 as having no length.
    if (m_source && m_source->player() && !m_source->isGhost())
        return m_source->durationMs();
    return -1;
}

bool FFmpegSyncItem::publishesFor(const SyncDeviceBase *dev)
{
    const SyncNetwork *network = SyncNetwork::instance();
    const bool networkOn = network->isEnabled();
    const bool networkMaster = networkOn && network->isMaster();
    // With the network on but not as master, both halves are false, even for an enabled master
    // device. As network master the result is true even when dev is null.
    return (dev && dev->isEnabled() && dev->isMaster() && (!networkOn || networkMaster)) || networkMaster;
}

void FFmpegSyncItem::deviceModeChanged()
{
    if (!m_source || !m_source->player() || m_source->isGhost())
        return;
    SyncDeviceBase *dev = device();
    qCDebug(lcMsg).noquote() << metaObject()->className() << "onChangeDeviceMode master:"
                             << int(dev && dev->isMaster()) << " video:" << where();
    // The old connection goes first; otherwise a second mode change would send each tick twice.
    // The connection belongs to one clock object, so a source with a new clock needs this call
    // again.
    disconnect(m_clockConnection);
    m_clockConnection = {};
    ClockAbstractBase *clock = m_source->playbackClock();
    if (publishesFor(dev) && clock)
        m_clockConnection = connect(clock, &ClockAbstractBase::updated, this, &FFmpegSyncItem::publishPosition,
                                    Qt::QueuedConnection);
}

void FFmpegSyncItem::publishPosition(double seconds)
{
    // Ticks arrive queued, so one may still come in after the source has stopped or unloaded.
    if (!m_source || !m_source->isLoaded() || !m_source->isPlaying())
        return;
    SyncPacket &p = packetRef();
    p.command = SyncCommand::Timestamp;
    p.value = 0;
    // A clock at 12.5 s with a start position of 2000 gives 10500.
    p.position = qint64(seconds * 1000.0) - m_source->movieParameter()->startPosition();
    setRunning(1);
    emitPacket();
}

void FFmpegSyncItem::correctPosition(qint64 timestampMs)
{
    FFmpegPlayerSource *s = m_source;
    MediaPlayer *player = s->player();
    if (!player)
        return;
    const qint64 duration = s->durationMs();
    qint64 t = timestampMs;
    if (s->endBehavior() == AreaSource::Repeat) {
        // A medium without a length has nothing to wrap around.
        if (duration <= 0)
            return;
        // A repeating source may be on another round than the master: with a length of 60000, a
        // time of 65000 means 5000.
        t = timestampMs % duration;
    } else if (t > duration) {
        // A time past the end of a source that does not repeat is ignored altogether, the clock
        // update included.
        return;
    }
    const qint64 start = s->movieParameter()->startPosition();
    if (s->isPlaying()) {
        const qint64 d = s->positionMs() - t;
        // A drift of exactly 1000 ms is still tolerated. While a seek is under way no other is
        // started, since the position is not settled yet.
        if (qAbs(d) > PlayingCatchUpMs && !player->isSeeking()) {
            // The lead makes up for the time the seek takes. With start 2000, t 5000 and a lead of
            // 300 the target is 7300. A target at or past the stop position is not sought.
            const qint64 target = start + t + m_seekLeadMs;
            if (target < player->stopPosition()) {
                qCDebug(lcMsg) << "unsync on:" << d;
                beforeCatchUp();
                player->seek(target);
            }
        }
    } else {
        // A stopped source does not move on during the seek, so no lead is added.
        if (qAbs(s->positionMs() - t) > StoppedCatchUpMs && !player->isSeeking())
            player->seek(start + t);
        // Called whether or not a seek was needed, so the subclass reacts to each time that gets
        // this far.
        followStoppedMaster();
    }
    // The playback clock takes the master's time.
    player->updateClock(start + t);
}

void FFmpegSyncItem::apply(const SyncPacket &packet)
{
    if (!m_source || !m_source->isLoaded())
        return;
    // A negative position means that the packet carries none. The correction comes before the
    // command, so a Start runs from the corrected place.
    if (packet.position >= 0)
        correctPosition(packet.position);
    // Checked again because the correction runs subclass hooks, and the source may be gone after
    // them.
    if (!m_source)
        return;
    const QString at = where();
    switch (packet.command) {
    case SyncCommand::Start:
        qCDebug(lcMsg).noquote() << "Command START:" << at;
        // A source that already plays is not started again, as repeated Start packets would
        // disturb it.
        if (!m_source->isPlaying())
            m_source->start(ActionReason::Network);
        setRunning(1);
        break;
    case SyncCommand::Stop:
        qCDebug(lcMsg).noquote() << "Command STOP:" << at;
        if (m_source->isPlaying())
            m_source->stop(ActionReason::Network);
        setRunning(0);
        break;
    case SyncCommand::Pause:
        qCDebug(lcMsg).noquote() << "Command PAUSE:" << at;
        m_source->pause();
        setRunning(0);
        break;
    case SyncCommand::Resume:
        qCDebug(lcMsg).noquote() << "Command RESUME:" << at;
        m_source->unpause();
        setRunning(0);
        break;
    case SyncCommand::Seek:
        qCDebug(lcMsg).noquote() << "Command SEEK " << packet.value << ":" << at;
        // The target of a seek is in value, apart from the position handled above.
        m_source->seek(packet.value);
        break;
    case SyncCommand::ToBegin:
        qCDebug(lcMsg).noquote() << "Command TOBEGIN:" << at;
        m_source->toStart(ActionReason::Network);
        break;
    case SyncCommand::StepForward:
        // Sources without frames (sound) ignore the steps.
        m_source->nextFrame();
        break;
    case SyncCommand::StepBackward:
        m_source->previousFrame();
        break;
    case SyncCommand::SetBeginLoop:
        qCDebug(lcMsg).noquote() << "Command SETBEGINLOOP " << packet.value << ":" << at;
        break;
    case SyncCommand::SetEndLoop:
        qCDebug(lcMsg).noquote() << "Command SETENDLOOP " << packet.value << ":" << at;
        break;
    // Timestamp packets end here: their work was done by the position correction.
    default:
        break;
    }
}
