#pragma once

#include "model/sync/SyncItemBase.h"

#include <QMetaObject>

class MovieSourceFFmpeg;

// Keeps one FFmpeg movie in step with the other copies of its playback:
// while this copy publishes, every tick of the movie's playback clock goes
// out as a TIMESTAMP packet; received packets correct the position when the
// movie drifts from the master's time and carry out the transport commands.
//
// GUI thread; the clock's ticks arrive queued.
class VideoFFmpegSyncItem : public SyncItemBase
{
    Q_OBJECT
public:
    // A playing movie further than this from the master's time is moved.
    static constexpr qint64 PlayingCatchUpMs = 1000;
    // A stopped movie further than this is moved before it starts.
    static constexpr qint64 StoppedCatchUpMs = 500;
    // How far ahead of the master's time a playing movie is sent, so that it
    // arrives in step after the seek.
    static constexpr qint64 SeekLeadMs = 20;

    VideoFFmpegSyncItem(SyncDeviceBase *device, MovieSourceFFmpeg *source);

    MovieSourceFFmpeg *source() const { return m_source; }
    bool isPublishing() const { return bool(m_clockConnection); }
    // Whether this copy sends its position: the network master always does;
    // with the network off, the enabled master device of a channel does; a
    // slave never does.
    bool shouldPublish() const { return publishesFor(device()); }
    // The same rule for any media item of a device.
    static bool publishesFor(const SyncDeviceBase *device);

    void apply(const SyncPacket &packet) override;
    void deviceModeChanged() override;
    double frameRate() const override;
    qint64 lengthMs() const override;

public slots:
    void publishPosition(double seconds);

private:
    // What the log lines end with: the movie's caption and its deck's.
    QString where() const;
    void correctPosition(qint64 timestampMs);

    MovieSourceFFmpeg *m_source;
    QMetaObject::Connection m_clockConnection;
};
