/*
 * Runs an audio source's playback sync with its own seek lead, and starts the source as a network
 * action in followStoppedMaster().
 */
#include "sources/AudioFFmpegSyncItem.h"

#include "sources/AudioSourceFFmpeg.h"

AudioFFmpegSyncItem::AudioFFmpegSyncItem(SyncDeviceBase *device, AudioSourceFFmpeg *source)
    : FFmpegSyncItem(device, source, SeekLeadMs)
{
    deviceModeChanged();
}

AudioSourceFFmpeg *AudioFFmpegSyncItem::source() const
{
    return static_cast<AudioSourceFFmpeg *>(playerSource());
}

void AudioFFmpegSyncItem::followStoppedMaster()
{
    playerSource()->start(ActionReason::Network);
}
