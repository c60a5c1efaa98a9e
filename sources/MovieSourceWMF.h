#pragma once

#include "sources/BaseMovieSource.h"

#include <QTimer>

#include <atomic>

class MovieParameter;
class QOpenGLFramebufferObject;
class QtPlayer;

// The movie source of type 13 ("Video (system)"): plays a movie file through
// the system's media framework (Qt Multimedia) inside its own player thread
// (QtPlayer), which draws every frame into one of the three framebuffers of
// this source's texture ring. The preview is taken from the middle of the
// media; the movie then cues on its start frame and waits paused.
//
// Threads: GUI thread for everything but the two frame callbacks (frameTarget,
// frameDone) and the framebuffer creation, which run in the player's thread
// with its context current. The player's signals reach the source queued.
// Flags shared with the player's thread are atomics.
class MovieSourceWMF : public BaseMovieSource
{
    Q_OBJECT
public:
    static constexpr int PreviewWaitMs = 10;

    MovieSourceWMF(SourceHost *host, const QString &path, const QString &id);
    ~MovieSourceWMF() override;

    void load() override;
    void unload() override;
    void createGLResources(QOpenGLContext *shared) override;
    QString durationText() const override;
    QString typeName() const override { return QStringLiteral("Movie file"); }
    int sourceType() const override { return 13; }
    void start(ActionReason::Type reason) override;
    void stop(ActionReason::Type reason) override;
    void toStart(ActionReason::Type reason) override;
    bool isPlaying() const override;

    MovieParameter *movieParameter() const override { return m_movieParameter; }
    void setStartPosition(qint64 ms) override;
    void setStopPosition(qint64 ms) override;
    void seekPercent(float percent) override;
    void seek(qint64 ms) override;
    float frameRate() const override;
    bool hasAudio() const override;
    bool hasVideo() const override { return true; }
    int decoderAcceleration() const override;
    void pause() override;
    void unpause() override;

    void afterStopState();
    void toRandom();

    QtPlayer *player() const { return m_player; }
    bool hasDeferredStart() const { return m_deferredStart.load(); }
    bool isFirstFrameReady() const { return m_firstFrameReady.load(); }
    bool framebuffersCreated() const { return m_framebuffersCreated.load(); }

public slots:
    void putVolume() override;
    void loadingComplete() override;
    void loadingFailed() override;
    void previewReady(QtPlayer *sender);
    void frameReady(QtPlayer *sender);
    void playingEnd();

protected:
    PlayerTime playerTime() const override;

private:
    void waitFirstFrame();
    // The player met the end of the play range with that many transport
    // commands carried out.
    void rangeEnded(int commandsHeard);
    // Player's thread, its context current.
    QOpenGLFramebufferObject *frameTarget();
    void frameDone();
    bool createFramebuffers();
    void releaseFramebuffers();
    // GUI thread: the render thread stops drawing the ring's textures.
    void detachRing();

    QtPlayer *m_player = nullptr; // owned
    MovieParameter *m_movieParameter = nullptr; // owned
    // Made, used and deleted in the player's thread (per-context objects).
    QOpenGLFramebufferObject *m_framebuffers[3] = {nullptr, nullptr, nullptr};
    std::atomic<bool> m_framebuffersCreated{false};
    std::atomic<bool> m_deferredStart{false};
    std::atomic<bool> m_firstFrameReady{false};
    // Set in the player's thread once the source takes frames (after the
    // preview); until then the player draws its preview image.
    std::atomic<bool> m_takingFrames{false};
    // Set by the GUI thread while it takes the player down.
    std::atomic<bool> m_unloading{false};
    QTimer m_previewTimer;
};
