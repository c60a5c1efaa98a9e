/*
 * Opens a medium with FFmpeg and hands out its pictures and sound blocks one result at a time.
 * open() sets up the demuxer and the decoders; next() reports what is ready, and videoFrame() or
 * audioSamples() converts the frame it left in Private. The decoding is done by decodeStep(), run
 * either by the caller through nextDirect() or by a helper thread in runAhead() that queues
 * results for next(). The two must not decode at once, so seek() and close() join the thread
 * before they touch the demuxer or the codecs.
 */
#include "platform/media/MediaDecoder.h"

#include "platform/media/MediaLog.h"

#include <QThread>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/time.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// A medium whose packets keep failing to decode is given up after this many
// in a row, so that a damaged file ends instead of being read to its end.
constexpr int MaxDecodeErrorsInRow = 64;
// Bounds the read-ahead of a stream whose packets carry no usable times.
constexpr size_t MaxReadAheadPackets = 20000;
// Live inputs must answer within this time when they are opened.
constexpr qint64 LiveOpenTimeoutUs = 15 * 1000 * 1000;

QString avErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

void fillDictionary(AVDictionary **dict, const QVariantHash &options)
{
    for (auto it = options.constBegin(); it != options.constEnd(); ++it) {
        // Values without a text form are skipped. Flags 0 let a later av_dict_set replace an
        // entry, which open() relies on for its whitelists.
        if (it.value().canConvert<QString>())
            av_dict_set(dict, it.key().toUtf8().constData(), it.value().toString().toUtf8().constData(), 0);
    }
}

void registerDevicesOnce()
{
    // A static local is initialised once, even when several decoders open at the same time.
    static const bool registered = [] {
        avdevice_register_all();
        return true;
    }();
    Q_UNUSED(registered);
}

// Every demuxer except those that open further files or addresses named
// inside the medium (playlists, manifests, session descriptions). A local
// media file is always read by itself.
const QByteArray &localFileDemuxers()
{
    // Built on first use and kept: the comma-separated names that open() passes as
    // format_whitelist.
    static const QByteArray list = [] {
        static const QList<QByteArray> refused = {"concat", "hls", "dash", "imf", "sdp", "webm_dash_manifest"};
        QByteArray names;
        void *opaque = nullptr;
        while (const AVInputFormat *format = av_demuxer_iterate(&opaque)) {
            if (format->flags & AVFMT_NOFILE)
                continue; // devices and generators
            // One demuxer can carry several names, as in "mov,mp4,m4a"; a single refused part
            // refuses it whole.
            const QByteArray name(format->name);
            bool ok = true;
            for (const QByteArray &part : name.split(','))
                ok = ok && !refused.contains(part);
            if (!ok)
                continue;
            if (!names.isEmpty())
                names += ',';
            names += name;
        }
        return names;
    }();
    return list;
}

// Read once, by the first open that gets as far as the log setup. setMediaLibraryDebugLog() also
// sets the level itself, so it takes effect after that open too.
std::atomic<bool> libraryDebugLog{false};

void quietLibraryLogOnce()
{
    // Failures reach the program as errors of its own; the libraries' running
    // commentary about damaged input would only fill the log, unless debug
    // output was asked for.
    static const bool quiet = [] {
        if (!libraryDebugLog.load())
            av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    Q_UNUSED(quiet);
}

// Lets a shared_ptr own an AVFrame. Freeing the frame drops its buffer references, so the pixel
// memory lives until the last holder lets go.
struct FrameDeleter
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};

} // namespace

void setMediaLibraryDebugLog()
{
    libraryDebugLog.store(true);
    av_log_set_level(AV_LOG_DEBUG);
}

// The state of one opened medium. The queue of decoded results is shared with the decoding thread
// under aheadMutex; the demuxer, the codecs and the timestamp fallbacks have no lock and belong to
// whichever side is decoding.
struct MediaDecoder::Private
{
    AVFormatContext *format = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    AVPacket *packet = nullptr;
    AVFrame *videoFrame = nullptr;
    AVFrame *audioFrame = nullptr;
    SwsContext *sws = nullptr;
    // What sws was built for; videoFrame() rebuilds it when one of these changes.
    int swsWidth = 0, swsHeight = 0, swsFormat = -1;
    // Reused RGBA picture buffers: a fresh allocation of a large picture per
    // frame costs as much as converting it.
    AVBufferPool *rgbaPool = nullptr;
    int rgbaPoolSize = 0;
    SwrContext *swr = nullptr;
    int swrRate = 0, swrFormat = -1;
    AVChannelLayout swrLayout{};
    // inputEnded means that no more packets are read, a drained flag that this decoder has given
    // its last frame. The end is reported once the input has ended and each open decoder is
    // drained.
    bool inputEnded = false;
    bool videoDrained = false;
    bool audioDrained = false;
    // Set when videoFrame or audioFrame already holds the next result; next() then reports it
    // without decoding.
    bool pendingVideo = false;
    bool pendingAudio = false;
    int decodeErrorsInRow = 0;
    // The container's start time in seconds: timestampOf() takes it off, so that the medium begins
    // at 0, and seek() adds it back.
    double startOffset = 0.0;
    // Fallbacks for frames without a time: a picture follows the last one by a frame duration, a
    // sound block starts where the last one ended.
    double lastVideoTimestamp = 0.0;
    double nextAudioTimestamp = 0.0;
    // In microseconds of av_gettime_relative(); 0 means no limit.
    qint64 openDeadlineUs = 0;
    const std::atomic<bool> *abort = nullptr;
    bool live = false;

    // The read-ahead of buffering by time: packets with their media time in
    // seconds (NaN for packets of other streams than the timing one).
    struct Queued
    {
        AVPacket *packet;
        double seconds;
    };
    std::deque<Queued> readAhead;
    // The read error that ended the input behind the read-ahead (0: none).
    int readAheadEnd = 0;

    // Decoding ahead (setDecodeAhead): the thread, and the results it made
    // that next() has not yet taken. While the thread runs, only it decodes.
    struct Decoded
    {
        Result result;
        AVFrame *frame; // the picture or sound block, else null
        double timestamp;
        QString error;
    };
    int aheadDepth = 0;
    std::thread ahead;
    std::mutex aheadMutex;
    std::condition_variable aheadChanged;
    std::deque<Decoded> decoded;
    bool aheadStop = false;
    bool aheadEnded = false;  // the thread made its last result and returns
    bool aheadHalted = false; // since then next() decodes by itself, until a seek
    int audioRate = 0;
    int audioChannels = 0;

    // A sound block of a decoder that gave no rate or channels at open.
    void learnAudioFormat(const AVFrame *frame)
    {
        // Only unknown values are filled in. Known ones stay, so that the output format does not
        // change in the middle of playing.
        if (audioRate <= 0)
            audioRate = frame->sample_rate;
        if (audioChannels <= 0)
            audioChannels = frame->ch_layout.nb_channels;
    }

    // Frees the queues only: the FFmpeg contexts are plain pointers that close() must free before.
    // The thread must be joined by then as well, since destroying a joinable std::thread
    // terminates the program.
    ~Private()
    {
        clearReadAhead();
        clearDecoded();
    }

    void clearDecoded()
    {
        for (Decoded &item : decoded)
            av_frame_free(&item.frame);
        decoded.clear();
    }

    void clearReadAhead()
    {
        for (Queued &q : readAhead)
            av_packet_free(&q.packet);
        readAhead.clear();
        readAheadEnd = 0;
    }

    // One stream alone measures the buffered time, since the packets of different streams
    // interleave and their times need not rise together.
    int timingStream() const { return videoIndex >= 0 ? videoIndex : audioIndex; }

    double packetSeconds(const AVPacket *p) const
    {
        if (p->stream_index != timingStream())
            return std::numeric_limits<double>::quiet_NaN();
        // The decoding time serves when the presentation time is missing. The start offset stays
        // in, because only differences between these values are used.
        const int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        if (ts == AV_NOPTS_VALUE)
            return std::numeric_limits<double>::quiet_NaN();
        return ts * av_q2d(format->streams[p->stream_index]->time_base);
    }

    // The media time between the first and the last timed packet held.
    qint64 readAheadSpanMs() const
    {
        // Timed packets from 10.0 to 12.5 seconds give 2500. A single timed packet, or a last time
        // not after the first, gives 0, so that readPacket() goes on filling.
        double first = std::numeric_limits<double>::quiet_NaN();
        double last = first;
        for (const Queued &q : readAhead) {
            if (std::isnan(q.seconds))
                continue;
            if (std::isnan(first))
                first = q.seconds;
            last = q.seconds;
        }
        if (std::isnan(first) || last <= first)
            return 0;
        return qint64((last - first) * 1000.0);
    }

    // av_read_frame through the read-ahead of bufferMs.
    int readPacket(AVPacket *out, int bufferMs)
    {
        // When buffering is switched off, packets still held go out first, so that the order is
        // kept.
        if (bufferMs <= 0 && readAhead.empty())
            return av_read_frame(format, out);
        // Blocks until bufferMs of media is held: the first call fills the whole span, later calls
        // replace what was taken.
        while (bufferMs > 0 && readAheadEnd == 0 && readAhead.size() < MaxReadAheadPackets
               && readAheadSpanMs() < bufferMs) {
            AVPacket *p = av_packet_alloc();
            if (!p)
                return AVERROR(ENOMEM);
            const int rc = av_read_frame(format, p);
            if (rc < 0) {
                av_packet_free(&p);
                // Neither code is the end of the input, so it is not remembered; the packets
                // already held stay queued for the next call.
                if (rc == AVERROR(EAGAIN) || rc == AVERROR_EXIT)
                    return rc;
                // Reported only after the held packets are handed out, so that the last buffered
                // stretch still plays.
                readAheadEnd = rc;
                break;
            }
            readAhead.push_back({p, packetSeconds(p)});
        }
        if (readAhead.empty())
            return readAheadEnd != 0 ? readAheadEnd : av_read_frame(format, out);
        Queued front = readAhead.front();
        readAhead.pop_front();
        // The move passes the packet's data reference to out; what is freed afterwards is the
        // emptied struct.
        av_packet_move_ref(out, front.packet);
        av_packet_free(&front.packet);
        return 0;
    }

    static int interruptCallback(void *opaque)
    {
        // FFmpeg polls this during blocking calls. A 1 makes them give up with AVERROR_EXIT, which
        // decodeStep() turns into Interrupted.
        auto *self = static_cast<Private *>(opaque);
        if (self->abort && self->abort->load())
            return 1;
        return self->openDeadlineUs > 0 && av_gettime_relative() > self->openDeadlineUs ? 1 : 0;
    }

    double timestampOf(const AVFrame *frame, const AVStream *stream, double fallback) const
    {
        // With a time base of 1/90000 and a start offset of 1.4, a pts of 216000 gives 2.4 - 1.4 =
        // 1.0 seconds. The fallback already counts from 0, so nothing is taken off it.
        const int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return fallback;
        return pts * av_q2d(stream->time_base) - startOffset;
    }
};

MediaDecoder::MediaDecoder()
    : d(std::make_unique<Private>())
{
}

MediaDecoder::~MediaDecoder()
{
    close();
}

bool MediaDecoder::isOpen() const
{
    return d->format != nullptr;
}

bool MediaDecoder::hasVideo() const
{
    return d->video != nullptr;
}

bool MediaDecoder::hasAudio() const
{
    return d->audio != nullptr;
}

double MediaDecoder::frameDuration() const
{
    // An unknown rate counts as 25 frames a second, so that timestamp fallbacks still advance.
    return m_statistics.videoFrameRate > 0 ? 1.0 / m_statistics.videoFrameRate : 0.04;
}

void MediaDecoder::close()
{
    // The thread uses the codecs and the demuxer freed below, so it has to be joined first.
    stopAhead();
    avcodec_free_context(&d->video);
    avcodec_free_context(&d->audio);
    avformat_close_input(&d->format);
    av_packet_free(&d->packet);
    av_frame_free(&d->videoFrame);
    av_frame_free(&d->audioFrame);
    sws_freeContext(d->sws);
    d->sws = nullptr;
    // Frames still held elsewhere keep their buffers; the pool goes with the last.
    av_buffer_pool_uninit(&d->rgbaPool);
    swr_free(&d->swr);
    av_channel_layout_uninit(&d->swrLayout);
    // Must follow the frees above: the old Private holds the only pointers to those objects, and
    // the demuxer's interrupt callback points at it.
    d = std::make_unique<Private>();
    m_bufferedMs = 0;
    m_statistics = MediaStatistics();
    m_seekable = false;
}

bool MediaDecoder::open(const MediaInput &input)
{
    // close() leaves m_error alone, so the failure paths below can set the text first and then
    // call close().
    close();
    m_error.clear();
    if (!input.isValid()) {
        m_error = input.error();
        return false;
    }
    quietLibraryLogOnce();
    d->abort = m_abort;
    d->live = input.isLive();

    const AVInputFormat *inputFormat = nullptr;
    if (!input.formatName().isEmpty()) {
        registerDevicesOnce();
        inputFormat = av_find_input_format(input.formatName().toUtf8().constData());
        if (!inputFormat) {
            m_error = QStringLiteral("Capture format not available: %1").arg(input.formatName());
            return false;
        }
    }

    d->format = avformat_alloc_context();
    // Set before the open call, because that call can block too. The plain pointer to Private
    // stays valid, since close() closes the demuxer before it replaces d.
    d->format->interrupt_callback.callback = &Private::interruptCallback;
    d->format->interrupt_callback.opaque = d.get();
    if (d->live)
        d->openDeadlineUs = av_gettime_relative() + LiveOpenTimeoutUs;

    AVDictionary *options = nullptr;
    fillDictionary(&options, m_formatOptions);
    // Set last, so that no option from a project or a dialog can widen it.
    av_dict_set(&options, "protocol_whitelist", input.protocolWhitelist().toUtf8().constData(), 0);
    // A null value deletes the key, so an entry from m_formatOptions does not get through. The
    // same holds for format_whitelist with inputs other than local files.
    av_dict_set(&options, "protocol_blacklist", nullptr, 0);
    if (input.kind() == MediaInput::LocalFile)
        av_dict_set(&options, "format_whitelist", localFileDemuxers().constData(), 0);
    else
        av_dict_set(&options, "format_whitelist", nullptr, 0);
    int rc = avformat_open_input(&d->format, input.url().toUtf8().constData(), inputFormat, &options);
    av_dict_free(&options);
    if (rc < 0) {
        // avformat_open_input frees the context on failure.
        d->format = nullptr;
        // The demuxer allow-list answers "invalid argument" for what it refuses.
        const QString why = rc == AVERROR(EINVAL) && input.kind() == MediaInput::LocalFile
                                ? QStringLiteral("not a supported media file")
                                : avErrorText(rc);
        m_error = QStringLiteral("Cannot open %1: %2").arg(input.displayName(), why);
        return false;
    }
    rc = avformat_find_stream_info(d->format, nullptr);
    if (rc < 0) {
        m_error = QStringLiteral("Cannot read the streams of %1: %2").arg(input.displayName(), avErrorText(rc));
        close();
        return false;
    }
    // The limit covers opening and probing. Left set, it would interrupt the reads of a live input
    // 15 seconds after the start.
    d->openDeadlineUs = 0;

    d->startOffset = d->format->start_time != AV_NOPTS_VALUE ? d->format->start_time / double(AV_TIME_BASE) : 0.0;
    m_statistics.formatName = QString::fromLatin1(d->format->iformat->name);
    // AV_TIME_BASE is a million units a second, so the divisor is 1000: 2500000 becomes 2500 ms.
    if (d->format->duration != AV_NOPTS_VALUE && d->format->duration > 0)
        m_statistics.durationMs = d->format->duration / (AV_TIME_BASE / 1000);

    // Opens the decoder of one stream. On failure it sets m_error and leaves the context null, so
    // that hasVideo() and hasAudio() do not report a half-opened codec.
    auto openCodec = [&](int index, AVCodecContext **context) -> bool {
        AVStream *stream = d->format->streams[index];
        const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) {
            m_error = QStringLiteral("Unsupported codec %1 in %2")
                          .arg(QString::fromLatin1(avcodec_get_name(stream->codecpar->codec_id)), input.displayName());
            return false;
        }
        *context = avcodec_alloc_context3(codec);
        // Copies the size, sample format and codec headers found while probing, which many
        // decoders cannot work without.
        avcodec_parameters_to_context(*context, stream->codecpar);
        (*context)->pkt_timebase = stream->time_base;
        AVDictionary *codecOptions = nullptr;
        fillDictionary(&codecOptions, m_codecOptions);
        // A thread count in m_codecOptions wins; otherwise FFmpeg chooses one.
        if (!av_dict_get(codecOptions, "threads", nullptr, 0))
            av_dict_set(&codecOptions, "threads", "auto", 0);
        const int result = avcodec_open2(*context, codec, &codecOptions);
        av_dict_free(&codecOptions);
        if (result < 0) {
            m_error = QStringLiteral("Cannot open the %1 decoder for %2: %3")
                          .arg(QString::fromLatin1(codec->name), input.displayName(), avErrorText(result));
            avcodec_free_context(context);
            return false;
        }
        return true;
    };

    if (m_videoEnabled) {
        const int index = av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        // An attached picture is the cover art of a sound file, so such a file opens as sound
        // alone. A real video stream that cannot be decoded fails the whole open, even if there is
        // sound.
        if (index >= 0 && !(d->format->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            if (!openCodec(index, &d->video)) {
                close();
                return false;
            }
            d->videoIndex = index;
            AVStream *stream = d->format->streams[index];
            const AVCodecDescriptor *desc = avcodec_descriptor_get(stream->codecpar->codec_id);
            m_statistics.videoCodecName = QString::fromLatin1(avcodec_get_name(stream->codecpar->codec_id));
            m_statistics.videoCodecLongName = desc && desc->long_name ? QString::fromLatin1(desc->long_name)
                                                                      : m_statistics.videoCodecName;
            m_statistics.videoDecoderName = QStringLiteral("FFmpeg");
            m_statistics.videoWidth = d->video->width;
            m_statistics.videoHeight = d->video->height;
            const AVRational rate = av_guess_frame_rate(d->format, stream, nullptr);
            // An unknown rate is stored as 0, which frameDuration() replaces.
            m_statistics.videoFrameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
            const AVPixFmtDescriptor *pix = av_pix_fmt_desc_get(d->video->pix_fmt);
            m_statistics.videoHasAlpha = pix && (pix->flags & AV_PIX_FMT_FLAG_ALPHA);
        }
    }
    if (m_audioEnabled) {
        // Passing the video stream's index makes FFmpeg prefer sound that belongs to the same
        // programme.
        const int index = av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, d->videoIndex, nullptr, 0);
        if (index >= 0) {
            if (!openCodec(index, &d->audio)) {
                close();
                return false;
            }
            d->audioIndex = index;
            AVStream *stream = d->format->streams[index];
            const AVCodecDescriptor *desc = avcodec_descriptor_get(stream->codecpar->codec_id);
            m_statistics.audioCodecName = QString::fromLatin1(avcodec_get_name(stream->codecpar->codec_id));
            m_statistics.audioCodecLongName = desc && desc->long_name ? QString::fromLatin1(desc->long_name)
                                                                      : m_statistics.audioCodecName;
            m_statistics.audioSampleRate = d->audio->sample_rate;
            m_statistics.audioChannels = d->audio->ch_layout.nb_channels;
            d->audioRate = d->audio->sample_rate;
            d->audioChannels = d->audio->ch_layout.nb_channels;
        }
    }
    if (!d->video && !d->audio) {
        m_error = QStringLiteral("No video or audio stream in %1").arg(input.displayName());
        close();
        return false;
    }
    // The demuxer drops the packets of unused streams, so that they do not take up room in the
    // read-ahead.
    for (unsigned i = 0; i < d->format->nb_streams; ++i) {
        if (int(i) != d->videoIndex && int(i) != d->audioIndex)
            d->format->streams[i]->discard = AVDISCARD_ALL;
    }

    d->packet = av_packet_alloc();
    d->videoFrame = av_frame_alloc();
    d->audioFrame = av_frame_alloc();
    // Needs input that can be repositioned by bytes and a known duration, since seek() clamps its
    // target to the duration.
    m_seekable = !d->live && d->format->pb && (d->format->pb->seekable & AVIO_SEEKABLE_NORMAL)
                 && m_statistics.durationMs > 0;
    return true;
}

// Hands out queued results in order and starts the thread when it is first needed. While the queue
// is empty there are two cases: a running thread is waited for; without one, decoding happens
// directly or a thread is started.
MediaDecoder::Result MediaDecoder::next()
{
    if (!d->format)
        return Failed;
    // A result put back comes before anything decoded; nextDirect hands it out.
    if (d->pendingVideo || d->pendingAudio)
        return nextDirect();
    std::unique_lock<std::mutex> lock(d->aheadMutex);
    while (d->decoded.empty()) {
        if (!d->ahead.joinable() || d->aheadEnded) {
            // joinAhead() locks the same mutex, which is not recursive, so it has to be released
            // here.
            lock.unlock();
            joinAhead();
            // After the thread's last result (the end, a failure, an abort)
            // decoding goes on here, as without the thread, until a seek.
            if (d->aheadDepth <= 0 || d->live || d->aheadHalted)
                return nextDirect();
            startAhead();
            lock.lock();
            continue;
        }
        // Checked only while the queue is empty: results already decoded are handed out even after
        // an abort.
        if (m_abort && m_abort->load())
            return Interrupted;
        // The abort flag has no wake-up of its own: look at it now and then.
        d->aheadChanged.wait_for(lock, std::chrono::milliseconds(20));
    }
    Private::Decoded item = d->decoded.front();
    d->decoded.pop_front();
    // Wakes runAhead(), which sleeps while the queue is full.
    d->aheadChanged.notify_all();
    lock.unlock();
    if (item.result == VideoReady) {
        // av_frame_move_ref overwrites its target without releasing it, so the old picture must be
        // dropped first or its buffers leak.
        av_frame_unref(d->videoFrame);
        av_frame_move_ref(d->videoFrame, item.frame);
        m_videoTimestamp = item.timestamp;
    } else if (item.result == AudioReady) {
        av_frame_unref(d->audioFrame);
        av_frame_move_ref(d->audioFrame, item.frame);
        m_audioTimestamp = item.timestamp;
        // Done on the caller's side, so that outputSampleRate() does not read a field that the
        // thread is writing.
        d->learnAudioFormat(d->audioFrame);
    } else if (item.result == Failed) {
        m_error = item.error;
    }
    av_frame_free(&item.frame);
    return item.result;
}

MediaDecoder::Result MediaDecoder::nextDirect()
{
    if (!d->format)
        return Failed;
    if (d->pendingVideo) {
        d->pendingVideo = false;
        return VideoReady;
    }
    if (d->pendingAudio) {
        d->pendingAudio = false;
        return AudioReady;
    }
    double timestamp = 0.0;
    // Decodes straight into the frames that videoFrame() and audioSamples() read. The decoders
    // empty their target first, so the previous picture can be gone even when the result is a
    // sound block.
    const Result result = decodeStep(d->videoFrame, d->audioFrame, &timestamp, &m_error);
    if (result == VideoReady) {
        m_videoTimestamp = timestamp;
    } else if (result == AudioReady) {
        m_audioTimestamp = timestamp;
        d->learnAudioFormat(d->audioFrame);
    }
    return result;
}

void MediaDecoder::setDecodeAhead(int frames)
{
    // A negative count means off, like 0.
    d->aheadDepth = qMax(0, frames);
    // Turned off: the thread stops; what it decoded is still taken first.
    if (d->aheadDepth == 0)
        joinAhead();
}

bool MediaDecoder::repeatVideoFrame()
{
    // Needs a picture still in place that carries its own time. The next next() then reports
    // VideoReady again with an unchanged m_videoTimestamp, ahead of queued results.
    if (!d->videoFrame || d->videoFrame->width <= 0 || d->videoFrame->best_effort_timestamp == AV_NOPTS_VALUE)
        return false;
    d->pendingVideo = true;
    return true;
}

void MediaDecoder::startAhead()
{
    // A finished thread is still joinable, and assigning over a joinable std::thread terminates
    // the program. After the join no thread runs, so the flags need no lock.
    joinAhead();
    d->aheadStop = false;
    d->aheadEnded = false;
    d->ahead = std::thread([this] { runAhead(); });
}

void MediaDecoder::joinAhead()
{
    if (!d->ahead.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(d->aheadMutex);
        // Set under the mutex: otherwise the thread could test the flag, miss the change and fall
        // asleep after the notification.
        d->aheadStop = true;
    }
    d->aheadChanged.notify_all();
    // The thread finishes the step it is in and queues its result, so
    // nothing decoded is lost by stopping it.
    d->ahead.join();
    std::lock_guard<std::mutex> lock(d->aheadMutex);
    d->aheadStop = false;
    d->aheadEnded = false;
}

// Beyond joinAhead(), this drops the decoded results and lifts the halt, so that a later next()
// can start the thread again.
void MediaDecoder::stopAhead()
{
    joinAhead();
    std::lock_guard<std::mutex> lock(d->aheadMutex);
    d->clearDecoded();
    d->aheadHalted = false;
}

void MediaDecoder::runAhead()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(d->aheadMutex);
            // Sleeping at aheadDepth results bounds the memory held in decoded pictures.
            d->aheadChanged.wait(lock, [this] {
                return d->aheadStop || int(d->decoded.size()) < d->aheadDepth;
            });
            if (d->aheadStop)
                return;
        }
        // The result starts as Failed, so a failed allocation goes out as an error. One frame can
        // serve as both targets, because decodeStep() turns to the sound decoder only when the
        // video decoder gave nothing.
        Private::Decoded item{Failed, av_frame_alloc(), 0.0, QString()};
        if (!item.frame)
            item.error = QStringLiteral("Out of memory");
        else
            item.result = decodeStep(item.frame, item.frame, &item.timestamp, &item.error);
        if (item.result != VideoReady && item.result != AudioReady)
            av_frame_free(&item.frame);
        // Anything but a picture or a sound block ends the thread: the end,
        // a failure and an abort are passed on once, and next() then goes on
        // without the thread.
        const bool last = item.result != VideoReady && item.result != AudioReady;
        {
            // The result and the flags change under one lock, so next() cannot see an ended thread
            // with an empty queue while the last result is still on its way.
            std::lock_guard<std::mutex> lock(d->aheadMutex);
            d->decoded.push_back(std::move(item));
            d->aheadEnded = last;
            d->aheadHalted = d->aheadHalted || last;
        }
        d->aheadChanged.notify_all();
        if (last)
            return;
    }
}

// Runs until there is one result. Both decoders are asked for frames before a packet is read, so a
// packet is sent only when they want input. The target frames and the error text are the caller's,
// which keeps the thread off the members that next() fills.
MediaDecoder::Result MediaDecoder::decodeStep(AVFrame *video, AVFrame *audio, double *timestamp, QString *error)
{
    for (;;) {
        if (m_abort && m_abort->load())
            return Interrupted;
        if (d->video && !d->videoDrained) {
            const int rc = avcodec_receive_frame(d->video, video);
            if (rc == 0) {
                d->decodeErrorsInRow = 0;
                AVStream *stream = d->format->streams[d->videoIndex];
                *timestamp = d->timestampOf(video, stream, d->lastVideoTimestamp + frameDuration());
                d->lastVideoTimestamp = *timestamp;
                return VideoReady;
            }
            if (rc == AVERROR_EOF)
                d->videoDrained = true;
        }
        if (d->audio && !d->audioDrained) {
            const int rc = avcodec_receive_frame(d->audio, audio);
            if (rc == 0) {
                d->decodeErrorsInRow = 0;
                AVStream *stream = d->format->streams[d->audioIndex];
                *timestamp = d->timestampOf(audio, stream, d->nextAudioTimestamp);
                // 1024 samples at 48000 Hz put the expected start of the next block about 0.0213
                // seconds later.
                if (audio->sample_rate > 0)
                    d->nextAudioTimestamp = *timestamp + double(audio->nb_samples) / audio->sample_rate;
                return AudioReady;
            }
            if (rc == AVERROR_EOF)
                d->audioDrained = true;
        }
        // After the input has ended the loop only drains: each pass takes a held frame, until the
        // decoders answer AVERROR_EOF.
        if (d->inputEnded) {
            if ((!d->video || d->videoDrained) && (!d->audio || d->audioDrained))
                return EndOfStream;
            continue;
        }

        // Only live inputs read ahead; files are read packet by packet.
        const int rc = d->readPacket(d->packet, d->live ? m_timeBufferMs : 0);
        m_bufferedMs = d->readAheadSpanMs();
        if (rc == AVERROR(EAGAIN))
            return Again;
        if (rc == AVERROR_EXIT || (m_abort && m_abort->load()))
            return Interrupted;
        // A read error is logged and then treated like the end, so that frames still inside the
        // decoders play out. The null packets put the decoders into draining.
        if (rc < 0) {
            if (rc != AVERROR_EOF)
                qCWarning(lcMedia) << "Media read stopped:" << avErrorText(rc);
            d->inputEnded = true;
            if (d->video)
                avcodec_send_packet(d->video, nullptr);
            if (d->audio)
                avcodec_send_packet(d->audio, nullptr);
            continue;
        }
        AVCodecContext *context = nullptr;
        if (d->packet->stream_index == d->videoIndex)
            context = d->video;
        else if (d->packet->stream_index == d->audioIndex)
            context = d->audio;
        if (context) {
            const int sent = avcodec_send_packet(context, d->packet);
            // A damaged packet is skipped. EAGAIN is not counted, and a decoded frame of either
            // stream resets the count, so the 65th error in a row fails.
            if (sent < 0 && sent != AVERROR(EAGAIN) && ++d->decodeErrorsInRow > MaxDecodeErrorsInRow) {
                av_packet_unref(d->packet);
                *error = QStringLiteral("The medium cannot be decoded: %1").arg(avErrorText(sent));
                return Failed;
            }
        }
        av_packet_unref(d->packet);
    }
}

VideoFrame MediaDecoder::videoFrame()
{
    AVFrame *source = d->videoFrame;
    if (!source || source->width <= 0 || source->height <= 0)
        return VideoFrame();
    // Everything not marked BT.709, unmarked video included, is labelled Bt601.
    const VideoFrame::ColorSpace space = source->colorspace == AVCOL_SPC_BT709 ? VideoFrame::Bt709 : VideoFrame::Bt601;

    // Such a picture is passed on without copying: the clone adds references to the same buffers,
    // and the plane pointers are valid only while ref lives. Full-range pictures take the RGBA
    // path below.
    if (m_videoOutput == OutputYuvOrRgba && source->format == AV_PIX_FMT_YUV420P
        && source->color_range != AVCOL_RANGE_JPEG) {
        std::shared_ptr<AVFrame> ref(av_frame_clone(source), FrameDeleter());
        if (!ref)
            return VideoFrame();
        const uchar *planes[3] = {ref->data[0], ref->data[1], ref->data[2]};
        const int lines[3] = {ref->linesize[0], ref->linesize[1], ref->linesize[2]};
        VideoFrame frame(VideoFrame::Yuv420p, ref->width, ref->height, planes, lines, ref);
        frame.setTimestamp(m_videoTimestamp);
        frame.setColorSpace(space);
        return frame;
    }

    // The converter is kept while size and format stay the same. A failed setup leaves sws null,
    // so the next picture tries again.
    if (!d->sws || d->swsWidth != source->width || d->swsHeight != source->height || d->swsFormat != source->format) {
        sws_freeContext(d->sws);
        d->sws = sws_alloc_context();
        av_opt_set_int(d->sws, "srcw", source->width, 0);
        av_opt_set_int(d->sws, "srch", source->height, 0);
        av_opt_set_pixel_fmt(d->sws, "src_format", AVPixelFormat(source->format), 0);
        av_opt_set_int(d->sws, "dstw", source->width, 0);
        av_opt_set_int(d->sws, "dsth", source->height, 0);
        av_opt_set_pixel_fmt(d->sws, "dst_format", AV_PIX_FMT_RGBA, 0);
        av_opt_set_int(d->sws, "sws_flags", SWS_BILINEAR, 0);
        // Slice threads: converting a large picture costs about as much as
        // decoding it, so it is spread over the cores too.
        av_opt_set_int(d->sws, "threads", qBound(1, QThread::idealThreadCount(), 16), 0);
        if (sws_init_context(d->sws, nullptr, nullptr) < 0) {
            sws_freeContext(d->sws);
            d->sws = nullptr;
            return VideoFrame();
        }
        d->swsWidth = source->width;
        d->swsHeight = source->height;
        d->swsFormat = source->format;
    }
    // Rows are padded to 64 bytes: a width of 1918 needs 7672 bytes and gets 7680, so 1080 rows
    // take 8294400. The same 64 must be used when the plane pointers are filled in below.
    const int bufferSize = av_image_get_buffer_size(AV_PIX_FMT_RGBA, source->width, source->height, 64);
    if (bufferSize <= 0)
        return VideoFrame();
    // A pool holds buffers of one size, so another picture size needs a new pool. Buffers of the
    // old one that are still in use live until their frames are released.
    if (!d->rgbaPool || d->rgbaPoolSize != bufferSize) {
        av_buffer_pool_uninit(&d->rgbaPool);
        d->rgbaPool = av_buffer_pool_init(size_t(bufferSize), nullptr);
        d->rgbaPoolSize = bufferSize;
    }
    std::shared_ptr<AVFrame> rgba(av_frame_alloc(), FrameDeleter());
    rgba->format = AV_PIX_FMT_RGBA;
    rgba->width = source->width;
    rgba->height = source->height;
    // buf[0] owns the pool buffer, which returns to the pool when the last holder of rgba lets go.
    rgba->buf[0] = av_buffer_pool_get(d->rgbaPool);
    if (!rgba->buf[0]
        || av_image_fill_arrays(rgba->data, rgba->linesize, rgba->buf[0]->data, AV_PIX_FMT_RGBA, source->width,
                                source->height, 64)
               < 0)
        return VideoFrame();
    if (sws_scale_frame(d->sws, rgba.get(), source) < 0)
        return VideoFrame();
    const uchar *planes[3] = {rgba->data[0], nullptr, nullptr};
    const int lines[3] = {rgba->linesize[0], 0, 0};
    VideoFrame frame(VideoFrame::Rgba, rgba->width, rgba->height, planes, lines, rgba);
    frame.setTimestamp(m_videoTimestamp);
    frame.setColorSpace(space);
    frame.setHasAlpha(m_statistics.videoHasAlpha);
    return frame;
}

// The sound's rate and channels as the decoder gave them at open, else as the
// first sound block carries them. Not read from the codec while playing: a
// thread decoding ahead may be inside it.
int MediaDecoder::outputSampleRate() const
{
    return d->audio ? d->audioRate : 0;
}

int MediaDecoder::outputChannels() const
{
    // At most stereo comes out: 6 channels become 2, and a count still unknown (0) becomes 1.
    return d->audio ? qBound(1, d->audioChannels, 2) : 0;
}

QByteArray MediaDecoder::audioSamples()
{
    AVFrame *source = d->audioFrame;
    if (!d->audio || !source || source->nb_samples <= 0)
        return QByteArray();
    // The converter is fitted to the incoming block and rebuilt when its rate, format or layout
    // changes. The output side keeps to outputSampleRate() and outputChannels(), so a stream that
    // switches from 48000 to 44100 Hz is resampled back to 48000.
    if (!d->swr || d->swrRate != source->sample_rate || d->swrFormat != source->format
        || av_channel_layout_compare(&d->swrLayout, &source->ch_layout) != 0) {
        swr_free(&d->swr);
        av_channel_layout_uninit(&d->swrLayout);
        av_channel_layout_copy(&d->swrLayout, &source->ch_layout);
        AVChannelLayout out{};
        av_channel_layout_default(&out, outputChannels());
        const int rc = swr_alloc_set_opts2(&d->swr, &out, AV_SAMPLE_FMT_S16, outputSampleRate(), &source->ch_layout,
                                           AVSampleFormat(source->format), source->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&out);
        if (rc < 0 || swr_init(d->swr) < 0) {
            swr_free(&d->swr);
            return QByteArray();
        }
        d->swrRate = source->sample_rate;
        d->swrFormat = source->format;
    }
    const int channels = outputChannels();
    // An upper bound that includes samples the resampler still holds; the array is cut to the real
    // count afterwards.
    const int maxOut = swr_get_out_samples(d->swr, source->nb_samples);
    if (maxOut <= 0)
        return QByteArray();
    QByteArray out(maxOut * channels * 2, Qt::Uninitialized);
    uint8_t *outPlanes[1] = {reinterpret_cast<uint8_t *>(out.data())};
    const int converted = swr_convert(d->swr, outPlanes, maxOut, const_cast<const uint8_t **>(source->extended_data),
                                      source->nb_samples);
    if (converted <= 0)
        return QByteArray();
    // Two bytes a sample: 1024 samples in stereo make 4096 bytes.
    out.resize(converted * channels * 2);
    return out;
}

// Moves the demuxer to a point at or before the target, then decodes forward until the wanted
// frame is in place and marked pending, so that the next next() reports it.
bool MediaDecoder::seek(double seconds)
{
    if (!d->format || !m_seekable)
        return false;
    // The thread stops; what it decoded is dropped once the seek is made (a
    // failed seek leaves it to be taken, as if nothing had happened).
    joinAhead();
    seconds = qBound(0.0, seconds, duration());
    // In microseconds on the container's own time line: 10 seconds with a start offset of 1.4
    // gives 11400000.
    const int64_t target = int64_t((seconds + d->startOffset) * AV_TIME_BASE);
    // The target is also the upper limit, because decoding forward cannot make up for landing
    // behind it.
    int rc = avformat_seek_file(d->format, -1, INT64_MIN, target, target, 0);
    if (rc < 0)
        rc = av_seek_frame(d->format, -1, target, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) {
        m_error = QStringLiteral("Seek failed: %1").arg(avErrorText(rc));
        return false;
    }
    stopAhead();
    // Drops the frames and references kept from the old position. It also ends draining, so that
    // decoding works again after the end was reached.
    if (d->video)
        avcodec_flush_buffers(d->video);
    if (d->audio)
        avcodec_flush_buffers(d->audio);
    d->clearReadAhead();
    m_bufferedMs = 0;
    d->inputEnded = d->videoDrained = d->audioDrained = false;
    d->pendingVideo = d->pendingAudio = false;
    d->decodeErrorsInRow = 0;
    d->nextAudioTimestamp = seconds;
    // One frame back, so that a first picture without a time of its own lands on the target: at 25
    // frames a second, 9.96 + 0.04 = 10.
    d->lastVideoTimestamp = seconds - frameDuration();

    // Decode from the key frame up to the picture shown at the target time.
    const double half = frameDuration() / 2;
    bool haveVideo = false;
    std::shared_ptr<AVFrame> lastVideo;
    for (;;) {
        const Result result = nextDirect();
        if (result == VideoReady) {
            if (m_videoTimestamp >= seconds - half) {
                d->pendingVideo = true;
                return true;
            }
            if (!lastVideo)
                lastVideo.reset(av_frame_alloc(), FrameDeleter());
            // The next decoding step empties d->videoFrame, so a reference to the latest picture
            // before the target is kept in case the medium ends first.
            av_frame_unref(lastVideo.get());
            av_frame_ref(lastVideo.get(), d->videoFrame);
            haveVideo = true;
        } else if (result == AudioReady) {
            // Without video, the first block that ends after the target is taken, which is the one
            // containing it. With video, sound blocks met on the way are dropped.
            if (!d->video && m_audioTimestamp + double(d->audioFrame->nb_samples) / qMax(1, d->audioFrame->sample_rate)
                                 > seconds) {
                d->pendingAudio = true;
                return true;
            }
        } else if (result == EndOfStream) {
            // Beyond the last picture: show the last one.
            if (haveVideo) {
                av_frame_unref(d->videoFrame);
                av_frame_move_ref(d->videoFrame, lastVideo.get());
                m_videoTimestamp = d->timestampOf(d->videoFrame, d->format->streams[d->videoIndex], seconds);
                d->pendingVideo = true;
            }
            // Succeeds even with nothing to show; next() then reports the end.
            return true;
        } else if (result == Again) {
            continue;
        } else {
            // After a failure or an abort here the demuxer has already moved, so playing does not
            // resume at the old position.
            return false;
        }
    }
}
