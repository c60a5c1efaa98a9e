#pragma once

#include "platform/media/VideoFrame.h"
#include "render/RenderLockTurn.h"
#include "sources/FFmpegPlayerSource.h"

#include <QImage>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class MediaFrameExtractor;
class MovieFrameUploader;
class QOffscreenSurface;
class QOpenGLContext;

// The movie source of type 4: plays a movie file with the media layer's
// player over FFmpeg and hands each decoded picture to the render thread
// through the texture ring. The player is timed by a playback clock of the
// output loop (or its own clock where no loop exists); a still preview comes
// from the middle of the movie; a movie on air inside a deck can hold its last
// shown frame while it rewinds, so the output never shows the jump.
//
// Threads: GUI thread for everything but the frame handler (onVideoFrame), its
// idle turns (uploadLatePicture) and stopPositionReached, which run on the
// player's thread. The player's thread
// owns its GL context and the ring's textures: it makes them, uploads each
// picture into the write slot and, as it ends, deletes them and the context;
// the render thread takes the newest finished slot (beginMasterRender) and it
// and the canvas only draw them. Unloading takes the textures out of the ring
// under the render lock before the player's thread is ended. The lock flags
// are atomics shared by the GUI thread and the player's thread.
class MovieSourceFFmpeg : public FFmpegPlayerSource
{
    Q_OBJECT
public:
    MovieSourceFFmpeg(SourceHost *host, const QString &path, const QString &id, const Options &options);
    ~MovieSourceFFmpeg() override;

    // The "avcodec" and "avformat" groups for a configured decoder thread
    // count (-1 or 0: none) on a machine with that many cores.
    static Options defaultOptions(int configuredThreads, int idealThreadCount);
    void mergeOptions(const Options &more);

    SyncItemBase *createSyncItem(SyncDeviceBase *device) override;
    void load() override;
    void unload() override;
    void createGLResources(QOpenGLContext *context) override;
    QString durationText() const override;
    QString typeName() const override { return QStringLiteral("Movie file"); }
    int sourceType() const override { return 4; }
    void start(ActionReason::Type reason) override;
    void stop(ActionReason::Type reason) override;
    void toStart(ActionReason::Type reason) override;
    void goToAir(bool isOnlineNow) override;

    void setStartPosition(qint64 ms) override;
    void setStopPosition(qint64 ms) override;
    void seek(qint64 ms) override;
    float frameRate() const override;
    bool hasVideo() const override { return true; }
    bool canStepFrames() const override { return true; }
    int decoderAcceleration() const override;
    void unpause() override;
    void nextFrame() override;
    void previousFrame() override;

    void lockLastFrame();
    void unlockLastFrame(bool dropHeldFrame);
    void afterStopState() override;
    void toRandom() override;

    bool isOnline() const { return m_online.load(); }
    bool isFirstFrameDone() const { return m_firstFrameDone.load(); }
    bool isFrameLocked() const { return m_frameLocked.load(); }
    bool isFrameHeld() const { return m_frameHeld.load(); }
    bool hasPendingStart() const { return m_pendingStart.load(); }
    bool isGLResourcesReady() const { return m_glResourcesReady.load(); }
    // Runs on the player's thread as the first picture of a load is taken,
    // before it decides whether the movie starts or rests on it (a test
    // holds the thread there to start the movie meanwhile).
    void setBeforeFirstFrame(std::function<void()> hook) { m_beforeFirstFrame = std::move(hook); }

public slots:
    void loadingComplete() override;
    void loadingFailed() override;
    void previewReady(const QImage &image);
    void frameReady();
    void startPositionReached() override;
    // The player's thread.
    void stopPositionReached() override;

protected:
    PlayerTime playerTime() const override;
    virtual void afterLoaded() {}
    virtual void setupPlayer();
    virtual QString mediaUrl() const { return filePath(); }
    virtual void extractPreview();

private:
    // How long the player's thread waits for the render lock for one
    // picture before it leaves the picture for later (see onVideoFrame), and
    // as it ends for the deletion of its GL objects.
    static constexpr int UploadWaitMs = 200;
    static constexpr int ReleaseWaitMs = 200;

    // The player's thread.
    void onVideoFrame(const VideoFrame &frame);
    // The player's thread, while it has nothing to decode: the picture that
    // could not have the render lock in time, when no other came since.
    void uploadLatePicture();
    bool needsTextures(const VideoFrame &frame) const;
    // The player's thread, the render lock held: into the write slot.
    bool uploadPicture(const VideoFrame &frame);
    // Publishes the uploaded picture, or holds it while the frame is locked.
    void presentPicture(const VideoFrame &frame);
    bool ensureVideoContext();
    // The player's thread: the texture ring for pictures of this one's size.
    bool createTextures(const VideoFrame &frame);
    // The player's thread, as it ends: deletes what it made in GL.
    void releaseVideoThread();
    // GUI thread, before the player's thread is ended: the ring lets go of
    // the player's textures.
    void detachRing();
    bool playerReady() const;

    MediaFrameExtractor *m_extractor = nullptr;
    std::atomic<bool> m_online{false};
    std::atomic<bool> m_pendingStart{false};
    std::atomic<bool> m_firstFrameDone{false};
    std::atomic<bool> m_gpuFrames{true};
    std::atomic<bool> m_frameLocked{false};
    std::atomic<qint64> m_lockedPositionMs{0};
    std::atomic<bool> m_frameHeld{false};
    std::atomic<bool> m_glResourcesReady{false};
    // Set while the GUI thread takes the player down: the player's thread
    // then does no more GL work.
    std::atomic<bool> m_unloading{false};
    std::function<void()> m_beforeFirstFrame;
    // The player's thread only: the newest picture, when it could not be
    // uploaded for want of the render lock.
    VideoFrame m_latePicture;
    // Raised by the player's thread while a picture that no other follows
    // (the player is paused) waits for the render lock, until it has it;
    // lowered by either thread once the source is being unloaded.
    RenderLockTurn::Ask m_turnAsk;

    // The context the player's context shares with (the canvas context);
    // set in the GUI thread before the player starts.
    QPointer<QOpenGLContext> m_shareContext;
    // Made in the GUI thread for the player's thread.
    std::unique_ptr<QOffscreenSurface> m_surface;
    // Made, used and destroyed in the player's thread, with the textures of
    // the uploader; the GUI thread drops the (by then empty) uploader after
    // that thread has ended.
    std::unique_ptr<QOpenGLContext> m_videoContext;
    std::unique_ptr<MovieFrameUploader> m_uploader;
};
