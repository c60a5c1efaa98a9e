#pragma once

#include "model/AreaSource.h"
#include "model/SelectorParameter.h"
#include "model/sync/SyncItemBase.h"
#include "sources/SourcesFactory.h"

#include <QList>

// A child source whose playback a test drives by hand: its playing state,
// position and seekability are plain fields; start and stop record their
// reasons and emit what a real source emits.
class PlayableClip : public AreaSource
{
public:
    PlayableClip(SourceHost *host, const QString &path, const QString &id, int type = 4)
        : AreaSource(host, path, id)
        , m_type(type)
    {
    }

    int sourceType() const override { return m_type; }
    QString caption() const override { return id(); }
    QString typeName() const override { return QStringLiteral("Clip"); }
    bool isPlaying() const override { return playing; }
    bool isSeekable() const override { return seekable; }
    qint64 positionMs() const override { return position; }
    void start(ActionReason::Type reason) override
    {
        starts.append(reason);
        playing = true;
        emit started(reason);
    }
    void stop(ActionReason::Type reason) override
    {
        if (!playing)
            return;
        playing = false;
        stops.append(reason);
        emit stopped(reason);
    }
    SyncItemBase *createSyncItem(SyncDeviceBase *device) override;

    void setMode(int endBehavior) { endBehaviorParameter()->setIntValue(endBehavior); }
    void setLength(double seconds, double crossfadeSeconds = 0.0)
    {
        durationParameter()->setDoubleValue(seconds);
        crossfadeParameter()->setDoubleValue(crossfadeSeconds);
    }

    bool playing = false;
    bool seekable = false;
    qint64 position = 0;
    double frameRate = 25.0;
    QList<int> starts;
    QList<int> stops;

private:
    int m_type;
};

// The clip's sync item: applies nothing, reports the clip's frame rate.
class ClipSyncItem : public SyncItemBase
{
public:
    ClipSyncItem(SyncDeviceBase *device, PlayableClip *clip) : SyncItemBase(device), m_clip(clip) {}
    void apply(const SyncPacket &packet) override { applied.append(packet.command); }
    double frameRate() const override { return m_clip->frameRate; }
    QList<int> applied;

private:
    PlayableClip *m_clip;
};

inline SyncItemBase *PlayableClip::createSyncItem(SyncDeviceBase *device)
{
    return new ClipSyncItem(device, this);
}

// Makes the movie, image and audio kinds of a factory clips.
inline void registerClipKinds(SourcesFactory &factory)
{
    for (int type : {3, 4, 15}) {
        factory.registerKind(type, [type](SourceHost *host, const QString &path, const QString &id,
                                          const SourcesFactory::Options &) -> AreaSource * {
            return new PlayableClip(host, path, id, type);
        });
    }
}
