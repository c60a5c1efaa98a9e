#pragma once

#include "model/sync/SyncItemBase.h"

#include <QMetaObject>

class AudioSourceFFmpeg;

// Keeps one audio source in step with the other copies of its playback, as
// the movie's item does: the publishing copy sends every tick of its clock as
// a TIMESTAMP packet; received packets correct the position and carry out the
// transport commands (frame steps mean nothing to sound).
//
// GUI thread; the clock's ticks arrive queued.
class AudioFFmpegSyncItem : public SyncItemBase
{
    Q_OBJECT
public:
    static constexpr qint64 PlayingCatchUpMs = 1000;
    static constexpr qint64 StoppedCatchUpMs = 500;
    // Sound takes longer than pictures to be heard after a seek.
    static constexpr qint64 SeekLeadMs = 80;

    AudioFFmpegSyncItem(SyncDeviceBase *device, AudioSourceFFmpeg *source);

    AudioSourceFFmpeg *source() const { return m_source; }
    bool isPublishing() const { return bool(m_clockConnection); }

    void apply(const SyncPacket &packet) override;
    void deviceModeChanged() override;
    qint64 lengthMs() const override;

public slots:
    void publishPosition(double seconds);

private:
    QString where() const;
    void correctPosition(qint64 timestampMs);

    AudioSourceFFmpeg *m_source;
    QMetaObject::Connection m_clockConnection;
};
