#pragma once

#include <QImage>
#include <QMediaPlayer>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QVariantMap>
#include <QVideoSurfaceFormat>

#include <atomic>
#include <functional>

class GLContextWithSurface;
class KorboOpenGLFunctions;
class QMediaPlaylist;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLPaintDevice;
class QPainter;
class QPainterVideoSurface;
class QVideoRendererControl;

// The decoding and drawing thread ("QtPlayer") of one system movie source. It
// owns a QMediaPlayer over the system's media framework, a looping playlist
// with the one file and the video surface, and draws every new frame with a
// GL context of its own (shared with the canvas) into the framebuffer the
// source hands out; until the source takes frames it draws a small preview
// image instead. On top of the media player it keeps a play range that loops
// back to its start, seeks while paused by playing muted until the wanted
// frame arrives, and steps single frames.
//
// Threads: the media player, the playlist, the surface, the context and the
// seek state belong to the player's thread, which runs its own event loop.
// The source calls the transport (start, stop, pause, unpause, seek, steps,
// volume) from the GUI thread: those calls are queued into the player's
// thread in the order made. What the GUI thread reads (loaded, positions,
// state, sizes, metadata, preview) is kept in atomics or under m_stateMutex.
// unload() ends the thread; it never runs the calling thread's events.
class QtPlayer : public QThread
{
    Q_OBJECT
public:
    // Where to draw the next frame (null: draw the preview instead); runs in
    // the player's thread with its context current.
    using FrameTarget = std::function<QOpenGLFramebufferObject *()>;
    // Called after each drawn frame (argument always null).
    using FrameDone = std::function<void(void *)>;
    // Called in the player's thread, its context current, just before the
    // context goes: the last chance to delete per-context objects such as
    // framebuffers.
    using ContextRelease = std::function<void()>;

    static constexpr int PreviewWidth = 196;
    static constexpr int SeekWindowMs = 40;
    static constexpr int SeekBackoffMs = 125;
    // Repositionings of one seek before it gives up and rests on the frame
    // in hand (tests lower it).
    static constexpr int DefaultMaxSeekRetries = 100;
    static int maxSeekRetries();
    static void setMaxSeekRetries(int retries);
    // The largest difference between the frames' own time and the media
    // player's positions taken for the media's reordering delay; a larger
    // one is a frame from elsewhere (a gap in the media, a late frame).
    static constexpr qint64 MaxFrameTimeOffsetMs = 500;
    // unload waits this long at a time, logging each time the thread has
    // not ended yet (tests shorten it).
    static constexpr unsigned long DefaultFinishWaitMs = 10000;
    static unsigned long finishWaitMs();
    static void setFinishWaitMs(unsigned long ms);

    // What a frame of the media means to a seek under way (times in ms; the
    // frame is shown from frameStart until shownUntil): the frame sought, or
    // the nearest after it, is reached; a frame the media plays on towards
    // the target from is let pass; any other asks for the media to be put
    // at repositionFor(target, retries), retries being the repositionings
    // already made for this target.
    enum class SeekStep { Reached, PlayOn, Reposition };
    static SeekStep seekStep(qint64 target, qint64 frameStart, qint64 shownUntil, int retries);
    static qint64 repositionFor(qint64 target, int retries);

    explicit QtPlayer(const QString &fileName);
    ~QtPlayer() override;

    // GUI thread: makes the player's context, shared with the given one; the
    // run loop then opens the file.
    void setGLContext(QOpenGLContext *shared, KorboOpenGLFunctions *functions, FrameTarget frameTarget,
                      FrameDone frameDone);
    void setContextRelease(ContextRelease release);
    // Runs in the player's thread just before its painter builds each of its
    // GL programs (tests hold the build up there, as GL locks held elsewhere
    // do); set before setGLContext.
    void setBeforePainterBuild(std::function<void()> call);

    void seek(qint64 ms);
    void seekToStart();
    void readNextFrame();
    void setStartPosition(qint64 ms);
    void setStopPosition(qint64 ms);
    void setVolume(int volume);
    qint64 position() const;
    // Playing as last asked (start, unpause) and not paused since (pause,
    // stop); isPaused is the media player's own state.
    bool isPlaying() const;
    bool isPaused() const;
    // Transport commands (start, stop, pause, unpause, seeks, steps) asked
    // of the player so far, and those its thread has carried out: a report
    // of the player's thread (playingEnd) that came before the last command
    // asked was carried out is older than that command.
    int commandsAsked() const { return m_commandsAsked.load(); }
    int commandsHeard() const { return m_commandsHeard.load(); }
    bool isSeekable() const { return m_seekable.load(); }
    // Stops the media and ends the thread, which tears down; waits until it
    // has ended, however long the media framework takes, since the frame
    // callbacks reach the source. From the player's own thread it only asks.
    void unload();

    QString fileName() const { return m_fileName; }
    bool isLoaded() const { return m_loaded.load(); }
    bool isStopped() const { return m_stopped.load(); }
    bool hasContext() const { return m_contextReady.load(); }
    bool hasAudio() const { return m_hasAudio.load(); }
    bool hasVideo() const { return m_hasVideo.load(); }
    float frameRate() const { return m_frameRate.load(); }
    qint64 duration() const { return m_duration.load(); }
    qint64 startPosition() const { return m_startPosition.load(); }
    qint64 stopPosition() const { return m_stopPosition.load(); }
    QSize frameSize() const;
    QSize previewSize() const { return QSize(PreviewWidth, PreviewWidth); }
    QImage previewImage() const;
    QString videoCodec() const;
    QVariant metaData(const QString &key) const;
    // The media player: only for the player's own thread.
    QMediaPlayer *mediaPlayer() const { return m_mediaPlayer; }

signals:
    void loaded();
    void loadingFailed();
    void frameReady(QtPlayer *clip);
    void playingEnd();

public slots:
    void start();
    void stop();
    void pause();
    void unpause();
    bool isMuted() const;
    void audioMute();
    void audioUnMute();

private slots:
    void mediaStatusChanged(QMediaPlayer::MediaStatus status);
    void surfaceFormatChanged(const QVideoSurfaceFormat &format);
    void frameChanged(qlonglong startTime, qlonglong endTime);

protected:
    void run() override;

private:
    // Runs the call in the player's thread: at once from there, else queued.
    void inPlayerThread(std::function<void()> call);
    // A transport command, counted, carried into the player's thread.
    void transport(std::function<void()> call);
    // Queues a call of the media player to run after the frame in hand.
    void afterFrame(std::function<void()> call);
    // The play range has ended: tells so and goes back to its start, once
    // until the repositioning has run.
    void loopToStart();
    // A newer repositioning supersedes the queued ones.
    void newSteering();
    // The media framework has reported the end of the media.
    void endOfMedia();
    qint64 framePeriodMs() const;
    void createMediaObjects();
    void openFile();
    void tearDown();
    void makeContextCurrent();
    void seekNow(qint64 ms);
    // Puts the media at a position (the media player's time).
    void putMedia(qint64 ms);
    // The first frame after the media was put tells how far the frames'
    // time runs ahead of the positions.
    void noteLanding(qint64 frameTimeMs);
    // The frame sought or stepped to is shown: pauses there, or plays on.
    void seekDone();
    // A paused movie met the end of the media: it stays on the frame shown.
    void restAtEnd();
    void drawPreview();
    void refreshMetaData();
    void setMutedNow(bool muted);

    const QString m_fileName;

    // Set by setGLContext in the GUI thread before m_contextReady; then
    // the player's thread only.
    GLContextWithSurface *m_context = nullptr; // owned
    KorboOpenGLFunctions *m_functions = nullptr; // shared, not owned
    FrameTarget m_frameTarget;
    FrameDone m_frameDone;
    ContextRelease m_contextRelease;
    std::function<void()> m_beforePainterBuild;
    std::atomic<bool> m_contextReady{false};

    // Player's thread only.
    bool m_openingStarted = false;
    QMediaPlayer *m_mediaPlayer = nullptr;
    QMediaPlaylist *m_playlist = nullptr; // child of the media player
    QPainterVideoSurface *m_surface = nullptr;
    QVideoRendererControl *m_rendererControl = nullptr; // the media service's
    QPainter *m_painter = nullptr;
    QOpenGLPaintDevice *m_paintDevice = nullptr;
    qint64 m_lastFrameTime = 0;
    // Start of the frame drawn last (-1: none yet).
    qint64 m_shownFrameTime = -1;
    bool m_failureReported = false;
    // Playing as the transport commands carried out so far ask (start,
    // unpause) or not (pause, stop): the media plays otherwise only to
    // reach a frame sought or stepped to.
    bool m_playWanted = false;
    int m_stepRequested = 0;
    qint64 m_seekTarget = -1;
    bool m_resumeAfterSeek = false;
    int m_seekRetries = 0;
    // Set while an auto-pause is on its way: frames are not drawn.
    bool m_holdFrames = false;
    // Set while a queued repositioning (seek retry, loop back) waits to run.
    bool m_repositionPending = false;
    bool m_loopPending = false;
    // Counts the repositionings asked for (seeks, ends of the media): a
    // queued repositioning made for an earlier one is dropped.
    int m_steering = 0;
    // Where the media plays on from, as far as this thread has steered it:
    // the end of the last frame taken, or the position last set.
    qint64 m_playhead = 0;
    // An end reported with frames still to come plays on from here once to
    // see whether frames follow; -1 when no such check is under way (a frame
    // taken ends it).
    qint64 m_endCheckFrom = -1;
    // How far the frames' time stamps run ahead of the media player's
    // positions (0 for most media).
    qint64 m_frameTimeOffsetMs = 0;
    bool m_frameTimeOffsetKnown = false;
    // A paused seek met the media's end and was put back at its target; a
    // frame since clears it.
    bool m_seekMetEnd = false;
    // Where the media was last put, until the first frame from there has
    // come (-1: none awaited), and whether a frame taken before is still to
    // come first.
    qint64 m_landingFrom = -1;
    bool m_landingAfterStale = false;

    // Written in the player's thread, read anywhere.
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_loaded{false};
    std::atomic<bool> m_hasAudio{false};
    std::atomic<bool> m_hasVideo{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_seekable{false};
    std::atomic<bool> m_muted{false};
    std::atomic<int> m_state{QMediaPlayer::StoppedState};
    std::atomic<qint64> m_position{0};
    std::atomic<qint64> m_duration{0};
    std::atomic<float> m_frameRate{0.0f};
    // Written by the caller of the transport as it asks.
    std::atomic<bool> m_playAsked{false};
    std::atomic<int> m_commandsAsked{0};
    // Written in the player's thread as it carries a command out.
    std::atomic<int> m_commandsHeard{0};
    // Written by the GUI thread (setters) and at load; read in frameChanged.
    std::atomic<qint64> m_startPosition{0};
    std::atomic<qint64> m_stopPosition{-1};

    mutable QMutex m_stateMutex; // guards the members below
    QSize m_frameSize;
    QImage m_previewImage;
    QString m_videoCodec;
    QVariantMap m_metaData;
};
