#pragma once

#include "model/sync/SyncItemBase.h"

#include <QMetaObject>

class FFmpegPlayerSource;

// Keeps one source that plays through the media layer's player in step with
// the other copies of its playback: while this copy publishes, every tick of
// the source's playback clock goes out as a TIMESTAMP packet; received
// packets correct the position when the source drifts from the master's time
// and carry out the transport commands. The movie's and the audio's items
// differ only in how far ahead a seek aims and in what a stopped copy does
// when the master's time arrives.
//
// GUI thread; the clock's ticks arrive queued.
class FFmpegSyncItem : public SyncItemBase
{
    Q_OBJECT
public:
    // A playing source further than this from the master's time is moved.
    static constexpr qint64 PlayingCatchUpMs = 1000;
    // A stopped source further than this is moved before it starts.
    static constexpr qint64 StoppedCatchUpMs = 500;

    bool isPublishing() const { return bool(m_clockConnection); }
    // Whether a media item of this device sends its position: the network
    // master always does; with the network off, the enabled master device of
    // a channel does; a slave never does.
    static bool publishesFor(const SyncDeviceBase *device);

    void apply(const SyncPacket &packet) override;
    void deviceModeChanged() override;
    qint64 lengthMs() const override;

public slots:
    void publishPosition(double seconds);

protected:
    // seekLeadMs: how far ahead of the master's time a playing source is
    // sent, so that it arrives in step after the seek.
    FFmpegSyncItem(SyncDeviceBase *device, FFmpegPlayerSource *source, qint64 seekLeadMs);

    FFmpegPlayerSource *playerSource() const { return m_source; }
    // What the log lines end with: the source's caption and its deck's.
    QString where() const;
    // Just before a playing copy seeks to catch up.
    virtual void beforeCatchUp() {}
    // A stopped copy has been placed at the master's time.
    virtual void followStoppedMaster() = 0;

private:
    void correctPosition(qint64 timestampMs);

    FFmpegPlayerSource *m_source;
    const qint64 m_seekLeadMs;
    QMetaObject::Connection m_clockConnection;
};
