#pragma once

#include "sources/FFmpegSyncItem.h"

class AudioSourceFFmpeg;

// Keeps one audio source in step with the other copies of its playback, as
// the movie's item does; frame steps mean nothing to sound, and a stopped
// copy starts on the master's time whether or not it is its deck's current
// item.
class AudioFFmpegSyncItem : public FFmpegSyncItem
{
    Q_OBJECT
public:
    // Sound takes longer than pictures to be heard after a seek.
    static constexpr qint64 SeekLeadMs = 80;

    AudioFFmpegSyncItem(SyncDeviceBase *device, AudioSourceFFmpeg *source);

    AudioSourceFFmpeg *source() const;

protected:
    void followStoppedMaster() override;
};
