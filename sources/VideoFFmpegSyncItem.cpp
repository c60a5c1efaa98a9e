/*
 * Adapts the general FFmpeg sync item to movies: packets pass through apply to the base class,
 * while the hooks set the volume before playback follows the master.
 */
#include "sources/VideoFFmpegSyncItem.h"

#include "app/LogCategory.h"
#include "sources/MovieSourceFFmpeg.h"

VideoFFmpegSyncItem::VideoFFmpegSyncItem(SyncDeviceBase *device, MovieSourceFFmpeg *source)
    : FFmpegSyncItem(device, source, SeekLeadMs)
{
    deviceModeChanged();
}

MovieSourceFFmpeg *VideoFFmpegSyncItem::source() const
{
    // The downcast relies on the constructor accepting no other kind of source; null stays null.
    return static_cast<MovieSourceFFmpeg *>(playerSource());
}

double VideoFFmpegSyncItem::frameRate() const
{
    return playerSource() ? double(playerSource()->frameRate()) : 0.0;
}

void VideoFFmpegSyncItem::apply(const SyncPacket &packet)
{
    // Other commands are only logged here; they still reach the base class.
    if (packet.command != SyncCommand::Timestamp)
        qCDebug(lcMsg).noquote() << "Movie input cmd" << packet.command << "packet with timestamp:"
                                 << packet.position << where();
    FFmpegSyncItem::apply(packet);
}

void VideoFFmpegSyncItem::beforeCatchUp()
{
    playerSource()->putVolume();
}

void VideoFFmpegSyncItem::followStoppedMaster()
{
    FFmpegPlayerSource *s = playerSource();
    s->putVolume();
    AreaSource *deck = s->parentDeck();
    // The index is checked first, so a deck without a current item is never asked for one.
    if (deck && deck->currentIndex() >= 0 && deck->itemSource(deck->currentIndex()) == s)
        s->start(ActionReason::Network);
}
