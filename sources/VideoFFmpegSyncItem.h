#pragma once

#include "sources/FFmpegSyncItem.h"

class MovieSourceFFmpeg;

// Keeps one FFmpeg movie in step with the other copies of its playback; a
// stopped copy starts on the master's time only as its deck's current item.
class VideoFFmpegSyncItem : public FFmpegSyncItem
{
    Q_OBJECT
public:
    static constexpr qint64 SeekLeadMs = 20;

    VideoFFmpegSyncItem(SyncDeviceBase *device, MovieSourceFFmpeg *source);

    MovieSourceFFmpeg *source() const;
    bool shouldPublish() const { return publishesFor(device()); }

    void apply(const SyncPacket &packet) override;
    double frameRate() const override;

protected:
    void beforeCatchUp() override;
    void followStoppedMaster() override;
};
