#pragma once

#include "sources/BaseMovieSource.h"

#include <QHash>
#include <QVariant>

class MediaPlayer;

// The audio source of type 15: plays a sound file with the media layer's
// player and shows no picture of its own (its preview is a fixed icon). It
// gives a slice or a deck item sound with the transport, play range, volume,
// "Resume mode" and playback sync of a movie. Its playback clock is a
// time-based clock with a thread of its own.
//
// GUI thread, except stopPositionReached (the player's thread).
class AudioSourceFFmpeg : public BaseMovieSource
{
    Q_OBJECT
public:
    using Options = QHash<QString, QVariant>;

    AudioSourceFFmpeg(SourceHost *host, const QString &path, const QString &id, const Options &options = {});
    ~AudioSourceFFmpeg() override;

    MediaPlayer *player() const { return m_player; }
    Options options() const { return m_options; }
    bool hasPendingStart() const { return m_pendingStart; }

    SyncItemBase *createSyncItem(SyncDeviceBase *device) override;
    void load() override;
    void unload() override;
    void createGLResources(QOpenGLContext *context) override;
    QList<Parameter *> parameters() override;
    QString durationText() const override;
    QString caption() const override;
    QString typeName() const override { return QStringLiteral("Audio file"); }
    int sourceType() const override { return 15; }
    void start(ActionReason::Type reason) override;
    void stop(ActionReason::Type reason) override;
    void toStart(ActionReason::Type reason) override;
    void goToAir(bool) override {}
    bool isPlaying() const override;
    bool isSeekable() const override;
    qint64 durationMs() const override;
    qint64 lengthMs() const override;
    qint64 elapsedMs() const override;
    qint64 positionMs() const override;
    void setOpacity(float opacity) override;

    MovieParameter *movieParameter() const override { return m_movieParameter; }
    void setStartPosition(qint64 ms) override;
    void setStopPosition(qint64 ms) override;
    void seekPercent(float percent) override;
    void seek(qint64 ms) override;
    float frameRate() const override { return 0.0f; }
    bool hasAudio() const override;
    bool hasVideo() const override { return false; }
    bool canStepFrames() const override { return false; }
    QString currentTimecode() const override;
    int decoderAcceleration() const override { return 1; }
    void pause() override;
    void unpause() override;
    void nextFrame() override {}
    void previousFrame() override {}

    void afterStopState();
    void toRandom();

public slots:
    void putVolume();
    void loadingComplete() override;
    void loadingFailed() override;
    void startPositionReached();
    // The player's thread.
    void stopPositionReached();
    void positionChanged(qint64 ms);

protected:
    virtual void setupPlayer();
    virtual QString mediaUrl() const { return filePath(); }

private:
    bool isClosing() const;
    void sendSync(int command, qint64 value);
    void rewindIfOutsideRange();
    // Whether the end of the play range ends this source's turn.
    bool rangeEndStops() const;

    MediaPlayer *m_player = nullptr; // owned (child)
    MovieParameter *m_movieParameter = nullptr;
    bool m_pendingStart = false;
    Options m_options;
};
