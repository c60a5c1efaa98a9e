#pragma once

#include "platform/media/MediaInput.h"
#include "platform/media/MediaStatistics.h"
#include "platform/media/VideoFrame.h"

#include <QByteArray>
#include <QVariantHash>

#include <atomic>
#include <memory>

struct AVFrame;

// Demuxing and decoding of one medium with libavformat and libavcodec, and the
// conversion of its pictures (libswscale) and sound (libswresample). It is not
// thread safe: one thread at a time drives it (the player's worker, a preview
// extraction). Media time is in seconds from the start of the medium.
// Debug output for the decoding libraries from now on (their running
// commentary is otherwise limited to fatal errors). Any thread.
void setMediaLibraryDebugLog();

class MediaDecoder
{
public:
    enum Result {
        VideoReady,  // videoFrame() holds the next picture
        AudioReady,  // audioSamples() holds the next sound block
        EndOfStream,
        Again,       // a live input has nothing yet
        Interrupted, // the abort flag was raised
        Failed,      // reading or decoding cannot go on; see error()
    };
    enum VideoOutput { OutputRgba, OutputYuvOrRgba };

    MediaDecoder();
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder &) = delete;
    MediaDecoder &operator=(const MediaDecoder &) = delete;

    // Set before open. Raising the flag makes any blocking FFmpeg call return.
    void setAbortFlag(const std::atomic<bool> *abort) { m_abort = abort; }
    // Options of the demuxer and the decoders: the entries of the groups
    // "avformat" and "avcodec" of a player's option hash. "threads" of the
    // codec options is the decoder thread count (0 = one per core).
    void setFormatOptions(const QVariantHash &options) { m_formatOptions = options; }
    void setCodecOptions(const QVariantHash &options) { m_codecOptions = options; }
    void setVideoOutput(VideoOutput output) { m_videoOutput = output; }
    void setVideoEnabled(bool enabled) { m_videoEnabled = enabled; }
    void setAudioEnabled(bool enabled) { m_audioEnabled = enabled; }

    bool open(const MediaInput &input);
    void close();
    bool isOpen() const;
    QString error() const { return m_error; }

    const MediaStatistics &statistics() const { return m_statistics; }
    bool hasVideo() const;
    bool hasAudio() const;
    bool isSeekable() const { return m_seekable; }
    double duration() const { return m_statistics.durationMs / 1000.0; }
    double frameRate() const { return m_statistics.videoFrameRate; }
    double frameDuration() const;

    Result next();
    // Decoding ahead: with frames > 0, a thread of the decoder's own decodes
    // up to that many results (pictures, sound blocks) ahead of next(), so
    // that converting and handing on one picture overlaps decoding the next.
    // For files only (a live input is read as it comes); the results and
    // their order are those of decoding in next() itself. Set while open.
    void setDecodeAhead(int frames);
    // The next next() returns VideoReady with the picture of the last
    // VideoReady again (a picture looked at but not yet used). False, and
    // nothing changes, when there is none or the medium gave it no time of
    // its own (its time was guessed from the pictures before it).
    bool repeatVideoFrame();
    // The picture of the last VideoReady in the chosen output form.
    VideoFrame videoFrame();
    double videoTimestamp() const { return m_videoTimestamp; }
    // The sound of the last AudioReady: signed 16-bit interleaved samples at
    // outputSampleRate() with outputChannels() channels.
    QByteArray audioSamples();
    double audioTimestamp() const { return m_audioTimestamp; }
    int outputSampleRate() const;
    int outputChannels() const;

    // Accurate seek: the next picture that next() returns is the one shown at
    // the given time (the last picture when the time lies beyond the end).
    // For sound without pictures, the next sound block contains the time.
    bool seek(double seconds);

    // Buffering by time for network streams: before a packet is decoded,
    // packets are read ahead until they span ms of the medium, so that the
    // stream plays that much behind what arrives and rides out gaps in the
    // network. 0 reads packet by packet. May change while playing.
    void setTimeBuffer(int ms) { m_timeBufferMs = ms; }
    // How much of the medium the read-ahead holds now, in ms. Any thread.
    qint64 bufferedMs() const { return m_bufferedMs.load(); }

private:
    // One step of demuxing and decoding into the given frames; on VideoReady
    // or AudioReady *timestamp is the result's media time, on Failed *error
    // says why. Runs on the decode-ahead thread while that runs, else in next().
    Result decodeStep(AVFrame *video, AVFrame *audio, double *timestamp, QString *error);
    Result nextDirect();
    void startAhead();
    void joinAhead();
    // Stops the thread and drops what it decoded (a seek, a close).
    void stopAhead();
    void runAhead();

    struct Private;
    std::unique_ptr<Private> d;
    const std::atomic<bool> *m_abort = nullptr;
    QVariantHash m_formatOptions;
    QVariantHash m_codecOptions;
    VideoOutput m_videoOutput = OutputYuvOrRgba;
    bool m_videoEnabled = true;
    bool m_audioEnabled = true;
    bool m_seekable = false;
    MediaStatistics m_statistics;
    QString m_error;
    double m_videoTimestamp = 0.0;
    double m_audioTimestamp = 0.0;
    int m_timeBufferMs = 0;
    std::atomic<qint64> m_bufferedMs{0};
};
