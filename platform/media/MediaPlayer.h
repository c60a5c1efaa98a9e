#pragma once

#include "platform/media/MediaStatistics.h"
#include "platform/media/VideoFrame.h"

#include <QObject>
#include <QVariantHash>

#include <functional>
#include <memory>

class MediaClock;

// A player over FFmpeg: opens a local file or an accepted capture address
// (see MediaInput), decodes on a thread of its own (libavcodec adds its own
// decoder threads), times the pictures by a clock, and hands each picture to a
// frame handler and the sound to the audio output.
//
// Stands in for the third-party player library the program was built on; it
// offers what the movie, audio and capture sources use of it. Left out:
// hardware decoders (every frame is decoded on the CPU and handed over in host
// memory as YUV 4:2:0 planes or RGBA), subtitles and stream switching.
// Network streams buffer by time (BufferTime: bufferValue ms read ahead,
// buffered() tells how much is held); other inputs read packet by packet.
//
// Threads: every call is made from the owner's thread (the GUI thread). The
// frame handler and stopPositionReached run on the player's thread; the other
// signals are emitted there too and reach receivers in other threads queued.
// The frame handler must not wait for the owner's thread while the owner may
// be unloading the player.
class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    enum VideoOutput { OutputRgba, OutputYuvOrRgba };
    enum BufferMode { BufferTime = 0, BufferBytes = 1, BufferPackets = 2 };

    explicit MediaPlayer(QObject *parent = nullptr);
    ~MediaPlayer() override;

    // The decoder thread count for a configured value (0 = not configured)
    // on a machine with idealThreadCount cores: with one core none is asked
    // for (0, FFmpeg decides); a configured n gives min(n, cores - 1); else
    // half the cores, at least one.
    static int defaultDecoderThreads(int configured, int idealThreadCount);

    // What to open (a medium already open is unloaded first). A local file
    // only; false (and errorString) when refused.
    bool setFile(const QString &path);
    // A device ("avdevice://v4l2:/dev/video0", "avdevice://x11grab::0.0",
    // "avdevice://lavfi:testsrc") or a network stream the operator typed.
    bool setCaptureUrl(const QString &url);
    QString file() const;
    bool isLive() const;

    // Option groups: "avformat" entries go to the demuxer, "avcodec" entries
    // to the decoders; plain entries at the top level go to both.
    void setOptionsForFormat(const QVariantHash &options);
    void setOptionsForVideoCodec(const QVariantHash &options);
    void setOptionsForAudioCodec(const QVariantHash &options);

    // Whether the player starts playing once loaded (true for a new player);
    // false leaves it paused on load, also when play() asked for the load.
    void setAutoStart(bool autoStart);
    // -1 loops forever, 0 plays once, n repeats n more times.
    void setRepeat(int count);
    void setSpeed(double speed);
    double speed() const;
    void setBufferMode(BufferMode mode);
    void setBufferValue(int value);
    void setBufferMax(int value);
    int bufferValue() const;
    qint64 buffered() const;
    // The frame rate to assume when the medium gives none (live inputs).
    void setFrameRate(double framesPerSecond);
    void setVideoOutput(VideoOutput output);
    void setAudioEnabled(bool enabled);
    // false: pictures are handed over as fast as they are decoded.
    void setTimingEnabled(bool enabled);
    void setFrameHandler(std::function<void(const VideoFrame &)> handler);
    // Runs on the player's thread as its last act (after a failed open too),
    // so that what the frame handler made there (a GL context) is let go in
    // the thread that made it. Set before load.
    void setThreadFinishHandler(std::function<void()> handler);
    // Runs on the player's thread whenever it has nothing to decode (paused,
    // stopped or at the end), between two looks for commands, at least every
    // 50 ms: for work the frame handler had to leave for later, such as a
    // picture that could not be uploaded at once and that no other follows.
    // Set before load.
    void setIdleHandler(std::function<void()> handler);
    // The clock that times the pictures; not owned; set before load.
    void setMasterClock(MediaClock *clock);
    MediaClock *masterClock() const;
    // Makes the clock follow an outside media time (playback sync).
    void updateClock(qint64 ms);

    // Opens the medium on the player's thread; then loaded or loadFailed.
    void load();
    // Loads when needed and plays (once loaded: resumes, or starts again from
    // the start position after the end).
    void play();
    void pause(bool paused);
    void stop();
    // Stops the thread and closes the medium.
    void unload();

    // Accurate seek to an absolute media time; ignored until loaded.
    void seek(qint64 ms);
    // Decodes and shows the next picture while paused (the first after load).
    void playNextFrame();
    void stepForward();
    void stepBackward();

    void setStartPosition(qint64 ms);
    void setStopPosition(qint64 ms);
    qint64 startPosition() const;
    // The stop position; the duration while none is set.
    qint64 stopPosition() const;
    qint64 position() const;
    qint64 duration() const;

    bool isLoaded() const;
    bool isLoading() const;
    bool isPlaying() const;
    bool isPaused() const;
    bool isSeekable() const;
    bool isSeeking() const;
    bool hasVideo() const;
    int audioStreamCount() const;
    MediaStatistics statistics() const;
    QString errorString() const;

    bool hasAudioOutput() const;
    void setVolume(double volume);
    double volume() const;

signals:
    void loaded();
    void loadFailed(const QString &error);
    void started();
    void stopped();
    void paused(bool paused);
    void startPositionReached();
    void stopPositionReached();
    void positionChanged(qint64 ms);
    void seekFinished(qint64 ms);

private:
    struct Private;
    std::shared_ptr<Private> d;
};
