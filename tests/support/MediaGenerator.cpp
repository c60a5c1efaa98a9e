/*
 * Encodes numbered test pictures and a sine tone with FFmpeg into one container, and reads the
 * number back out of a picture. write() sets up muxer and encoders in a Writer, then feeds frames
 * to encode(), which passes finished packets on to the muxer; both encoders are flushed before the
 * trailer is written. drawIndex() and frameIndexFromLuma() are two ends of one format, so bar
 * layout and brightness levels must change together.
 */
#include "tests/support/MediaGenerator.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

QString avText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Draws the low eight bits of the index, so picture 256 looks like picture 0. At width 160 a bar
// is 20 pixels wide: index 5 (00000101) lights x 100 to 119 and 140 to 159.
void drawIndex(AVFrame *frame, int index)
{
    const int w = frame->width;
    const int h = frame->height;
    for (int y = 0; y < h; ++y) {
        uchar *row = frame->data[0] + y * frame->linesize[0];
        for (int x = 0; x < w; ++x) {
            if (y < h / 2) {
                const int bit = 7 - (x * 8 / w);
                row[x] = (index >> bit) & 1 ? 235 : 16;
            } else {
                row[x] = 128;
            }
        }
    }
    // The chroma planes have half the size, rounded up, so their row h / 4 lies where the bars end
    // in luma. Neutral 128 keeps the bars grey; below them the values stay within 64 to 191.
    for (int y = 0; y < (h + 1) / 2; ++y) {
        uchar *u = frame->data[1] + y * frame->linesize[1];
        uchar *v = frame->data[2] + y * frame->linesize[2];
        for (int x = 0; x < (w + 1) / 2; ++x) {
            const bool lower = y >= h / 4;
            u[x] = lower ? uchar(64 + (index * 37) % 128) : 128;
            v[x] = lower ? uchar(64 + (index * 71) % 128) : 128;
        }
    }
}

// Owns the FFmpeg objects that outlive a single frame, so write() can return at any step and leave
// the cleanup to the destructor.
struct Writer
{
    AVFormatContext *format = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    AVStream *videoStream = nullptr;
    AVStream *audioStream = nullptr;
    AVPacket *packet = av_packet_alloc();
    QString error;

    ~Writer()
    {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            // Freeing the format context does not close its file, so that has to come first.
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
        av_packet_free(&packet);
    }

    // Moves packets to the muxer until the encoder wants more input (EAGAIN) or is flushed empty
    // (EOF); both count as success. The one packet can be reused because the muxer takes over its
    // reference and leaves it blank.
    bool drain(AVCodecContext *codec, AVStream *stream)
    {
        for (;;) {
            const int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                error = QStringLiteral("encode: ") + avText(rc);
                return false;
            }
            // The muxer may choose another time base when it writes the header: pts 3 in 1/25 s
            // becomes 120 in 1/1000 s.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(format, packet);
            if (written < 0) {
                error = QStringLiteral("write: ") + avText(written);
                return false;
            }
        }
    }

    // A null frame starts the flush, after which this encoder takes no further frames.
    bool encode(AVCodecContext *codec, AVStream *stream, AVFrame *frame)
    {
        const int rc = avcodec_send_frame(codec, frame);
        if (rc < 0) {
            error = QStringLiteral("send: ") + avText(rc);
            return false;
        }
        return drain(codec, stream);
    }
};

} // namespace

bool MediaGenerator::write(const QString &path, const Options &o, QString *errorOut)
{
    Writer w;
    auto fail = [&](const QString &why) {
        if (errorOut)
            *errorOut = why;
        return false;
    };
    const QByteArray file = path.toUtf8();
    int rc = avformat_alloc_output_context2(&w.format, nullptr, o.container.toUtf8().constData(), file.constData());
    if (rc < 0 || !w.format)
        return fail(QStringLiteral("container: ") + avText(rc));

    const AVCodec *videoCodec = nullptr;
    // A video encoder for pictures of that size.
    auto openVideo = [&](int width, int height) {
        avcodec_free_context(&w.video);
        const AVCodec *codec = videoCodec;
        w.video = avcodec_alloc_context3(codec);
        w.video->width = width;
        w.video->height = height;
        w.video->time_base = AVRational{1, o.frameRate};
        w.video->framerate = AVRational{o.frameRate, 1};
        w.video->pix_fmt = codec->id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
        w.video->gop_size = o.keyFrameInterval;
        w.video->max_b_frames = codec->id == AV_CODEC_ID_H264 ? o.bFrames : 0;
        // A quarter bit per pixel: 160 x 96 at 25 per second gives 96000 bit/s. The first size
        // counts here even for the second encoder.
        w.video->bit_rate = qint64(o.width) * o.height * o.frameRate / 4;
        if (codec->id == AV_CODEC_ID_H264) {
            av_opt_set(w.video->priv_data, "preset", "ultrafast", 0);
            // Low latency means no reordered pictures.
            if (o.bFrames == 0)
                av_opt_set(w.video->priv_data, "tune", "zerolatency", 0);
        }
        // Such containers keep the codec's setup data in their own header, so the flag must be set
        // before the encoder opens.
        if (w.format->oformat->flags & AVFMT_GLOBALHEADER)
            w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        return avcodec_open2(w.video, codec, nullptr);
    };
    if (o.video) {
        videoCodec = avcodec_find_encoder_by_name(o.videoEncoder.toUtf8().constData());
        if (!videoCodec)
            return fail(QStringLiteral("no encoder ") + o.videoEncoder);
        w.videoStream = avformat_new_stream(w.format, nullptr);
        rc = openVideo(o.width, o.height);
        if (rc < 0)
            return fail(QStringLiteral("open video encoder: ") + avText(rc));
        // Copied after opening, because the encoder fills in its setup data then.
        avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
        w.videoStream->time_base = w.video->time_base;
        w.videoStream->avg_frame_rate = w.video->framerate;
    }
    if (o.audio) {
        const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        w.audioStream = avformat_new_stream(w.format, nullptr);
        w.audio = avcodec_alloc_context3(codec);
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->sample_rate = o.sampleRate;
        av_channel_layout_default(&w.audio->ch_layout, o.channels);
        w.audio->time_base = AVRational{1, o.sampleRate};
        if (w.format->oformat->flags & AVFMT_GLOBALHEADER)
            w.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(w.audio, codec, nullptr);
        if (rc < 0)
            return fail(QStringLiteral("open audio encoder: ") + avText(rc));
        avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
        w.audioStream->time_base = w.audio->time_base;
    }
    if (!(w.format->oformat->flags & AVFMT_NOFILE)) {
        rc = avio_open(&w.format->pb, file.constData(), AVIO_FLAG_WRITE);
        if (rc < 0)
            return fail(QStringLiteral("create file: ") + avText(rc));
    }
    rc = avformat_write_header(w.format, nullptr);
    if (rc < 0)
        return fail(QStringLiteral("header: ") + avText(rc));

    const double seconds = double(o.frames) / o.frameRate;
    // 100 frames at 25 per second last 4 s, which is 176400 samples at 44100 Hz.
    const qint64 totalSamples = qint64(std::llround(seconds * o.sampleRate));
    const int samplesPerBlock = 1024;
    AVFrame *picture = av_frame_alloc();
    AVFrame *sound = av_frame_alloc();
    if (w.video) {
        picture->format = w.video->pix_fmt;
        picture->width = o.width;
        picture->height = o.height;
        av_frame_get_buffer(picture, 0);
    }
    int nextFrame = 0;
    qint64 nextSample = 0;
    bool ok = true;
    // Interleave by time: whichever stream is behind writes next.
    while (ok && ((w.video && nextFrame < o.frames) || (w.audio && nextSample < totalSamples))) {
        // 1e300 marks a finished or absent stream, so the other one goes next. Ties go to the
        // picture: with the defaults the order starts picture 0, sound 0, sound 1024, picture 1.
        const double videoTime = w.video && nextFrame < o.frames ? double(nextFrame) / o.frameRate : 1e300;
        const double audioTime = w.audio && nextSample < totalSamples ? double(nextSample) / o.sampleRate : 1e300;
        if (videoTime <= audioTime) {
            if (nextFrame == o.resizeAtFrame && nextFrame > 0) {
                // The first encoder's last pictures out, then one of the new size.
                ok = w.encode(w.video, w.videoStream, nullptr);
                // The container header is already written with the first size, so a reader learns
                // the new one from the pictures themselves.
                if (ok && openVideo(o.resizedWidth, o.resizedHeight) < 0) {
                    w.error = QStringLiteral("open the second video encoder");
                    ok = false;
                }
                if (!ok)
                    break;
                av_frame_free(&picture);
                picture = av_frame_alloc();
                picture->format = w.video->pix_fmt;
                picture->width = o.resizedWidth;
                picture->height = o.resizedHeight;
                av_frame_get_buffer(picture, 0);
            }
            // The encoder may still hold the previous picture's buffer; drawing into it unchecked
            // would alter a picture not yet encoded.
            av_frame_make_writable(picture);
            drawIndex(picture, nextFrame);
            // With a hole of 5 at frame 10, picture 9 gets pts 9 and picture 10 gets pts 15, while
            // the drawn index stays 10.
            picture->pts = nextFrame + (o.holeAtFrame >= 0 && nextFrame >= o.holeAtFrame ? o.holeFrames : 0);
            ok = w.encode(w.video, w.videoStream, picture);
            ++nextFrame;
        } else {
            // The last block is shorter: 176400 samples make 172 full blocks and one of 272.
            const int count = int(qMin<qint64>(samplesPerBlock, totalSamples - nextSample));
            // Unref also resets the frame's fields, so format, rate and layout are set anew for
            // each block.
            av_frame_unref(sound);
            sound->format = AV_SAMPLE_FMT_S16;
            sound->sample_rate = o.sampleRate;
            av_channel_layout_default(&sound->ch_layout, o.channels);
            sound->nb_samples = count;
            av_frame_get_buffer(sound, 0);
            auto *samples = reinterpret_cast<int16_t *>(sound->data[0]);
            for (int i = 0; i < count; ++i) {
                // Time counts from the start of the file, so the tone runs on without a jump
                // between blocks.
                const double t = double(nextSample + i) / o.sampleRate;
                const auto value = int16_t(8000 * std::sin(2 * M_PI * 440 * t));
                for (int c = 0; c < o.channels; ++c)
                    samples[i * o.channels + c] = value;
            }
            sound->pts = nextSample;
            ok = w.encode(w.audio, w.audioStream, sound);
            nextSample += count;
        }
    }
    av_frame_free(&picture);
    av_frame_free(&sound);
    // Encoders may hold back pictures, which must reach the muxer before the trailer.
    if (ok && w.video)
        ok = w.encode(w.video, w.videoStream, nullptr);
    if (ok && w.audio)
        ok = w.encode(w.audio, w.audioStream, nullptr);
    if (!ok)
        return fail(w.error);
    rc = av_write_trailer(w.format);
    if (rc < 0)
        return fail(QStringLiteral("trailer: ") + avText(rc));
    return true;
}

// Samples the middle of each bar, halfway down the top half: x 10, 30, up to 150 at width 160. The
// wide margins around 16 and 235 absorb compression loss.
int MediaGenerator::frameIndexFromLuma(const uchar *luma, int bytesPerLine, int width, int height)
{
    // Below 8 columns the bars would share pixels.
    if (!luma || width < 8 || height < 2)
        return -1;
    const int y = height / 4;
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int x = (2 * bit + 1) * width / 16;
        const int value = luma[y * bytesPerLine + x];
        if (value > 170)
            index |= 1 << (7 - bit);
        else if (value > 80)
            return -1; // neither black nor white: no index here
    }
    return index;
}

// Rows of a QImage may be padded, hence bytesPerLine rather than the width.
int MediaGenerator::frameIndex(const QImage &image)
{
    if (image.isNull())
        return -1;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    return frameIndexFromLuma(gray.constBits(), gray.bytesPerLine(), gray.width(), gray.height());
}
