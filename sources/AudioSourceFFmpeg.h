#pragma once

#include "sources/FFmpegPlayerSource.h"

// The audio source of type 15: plays a sound file with the media layer's
// player and shows no picture of its own (its preview is a fixed icon). It
// gives a slice or a deck item sound with the transport, play range, volume,
// "Resume mode" and playback sync of a movie. Its playback clock is a
// time-based clock with a thread of its own.
//
// GUI thread, except stopPositionReached (the player's thread).
class AudioSourceFFmpeg : public FFmpegPlayerSource
{
    Q_OBJECT
public:
    AudioSourceFFmpeg(SourceHost *host, const QString &path, const QString &id, const Options &options = {});
    ~AudioSourceFFmpeg() override;

    bool hasPendingStart() const { return m_pendingStart; }

    SyncItemBase *createSyncItem(SyncDeviceBase *device) override;
    void load() override;
    void unload() override;
    void createGLResources(QOpenGLContext *context) override;
    QString durationText() const override;
    QString typeName() const override { return QStringLiteral("Audio file"); }
    int sourceType() const override { return 15; }
    void start(ActionReason::Type reason) override;
    void stop(ActionReason::Type reason) override;
    void toStart(ActionReason::Type reason) override;
    void goToAir(bool) override {}

    void setStartPosition(qint64 ms) override;
    void setStopPosition(qint64 ms) override;
    void seek(qint64 ms) override;
    float frameRate() const override { return 0.0f; }
    bool hasVideo() const override { return false; }
    bool canStepFrames() const override { return false; }
    int decoderAcceleration() const override { return 1; }
    void unpause() override;
    void nextFrame() override {}
    void previousFrame() override {}

    void afterStopState() override;
    void toRandom() override;

public slots:
    void loadingComplete() override;
    void loadingFailed() override;
    void startPositionReached() override;
    // The player's thread.
    void stopPositionReached() override;

protected:
    virtual void setupPlayer();
    virtual QString mediaUrl() const { return filePath(); }

private:
    bool m_pendingStart = false;
};
