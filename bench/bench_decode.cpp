// Decoding speed of the media layer: a generated 1080p H.264 clip decoded
// through MediaPlayer into RGBA frames as fast as it goes, against the ffmpeg
// command line decoding the same file into its null output in the same run.
// Prints the ratio of the two frame rates (1.0 = as fast as ffmpeg).

#include "platform/media/MediaPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>

namespace {

// Sets both the length of the generated clip and the count the layer must deliver, and both rates
// are computed from it. At 30 frames/s, 300 frames make a clip of 10 s.
constexpr int Frames = 300;

// Blocks for at most five minutes. A program that cannot be started also makes waitForFinished()
// return false, so a missing ffmpeg ends up in the same failure path as a failed encode.
bool generateClip(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=1920x1080:rate=30"), QStringLiteral("-frames:v"),
                  QString::number(Frames), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                  QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"), QStringLiteral("-y"), path});
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0;
}

double referenceSeconds(const QString &path)
{
    QProcess ffmpeg;
    QElapsedTimer timer;
    // Started before the process is, so the reference time includes the start-up of ffmpeg as well
    // as the decoding.
    timer.start();
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                            QStringLiteral("error"), QStringLiteral("-i"), path,
                                            QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// Returns the seconds taken, or -1; frames receives the frame count.
double layerSeconds(const QString &path, int *frames)
{
    MediaPlayer player;
    std::atomic<int> count{0};
    // The count is atomic so that the handler may run on another thread than the one reading it.
    // Only RGBA frames count: one in another format is missing from the total that main() compares
    // with Frames.
    player.setFrameHandler([&count](const VideoFrame &frame) {
        if (frame.format() == VideoFrame::Rgba)
            ++count;
    });
    player.setVideoOutput(MediaPlayer::OutputRgba);
    player.setTimingEnabled(false);
    player.setAudioEnabled(false);
    player.setRepeat(0);
    if (!player.setFile(path))
        return -1;
    QEventLoop loop;
    bool failed = false;
    // The loop is the context object of both connections, so a signal from another thread is
    // queued to this one and `failed` can be a plain bool.
    QObject::connect(&player, &MediaPlayer::stopped, &loop, &QEventLoop::quit);
    QObject::connect(&player, &MediaPlayer::loadFailed, &loop, [&] {
        failed = true;
        loop.quit();
    });
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    // The clock starts after setFile(), so the time spent inside that call is left out.
    QElapsedTimer timer;
    timer.start();
    player.play();
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    *frames = count;
    return failed ? -1 : seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qputenv("KORBO_AUDIO", "null");
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("bench_1080p.mp4"));
    if (!dir.isValid() || !generateClip(clip)) {
        std::fprintf(stderr, "could not generate the 1080p clip with ffmpeg\n");
        return 1;
    }

    // Best of three for both, run alternately so that neither gets a warmer cache.
    double reference = 1e9;
    // Larger than any run can take, as the waits are bounded at 300 s, so the first run replaces
    // both start values.
    double layer = 1e9;
    int frames = 0;
    for (int run = 0; run < 3; ++run) {
        const double r = referenceSeconds(clip);
        int n = 0;
        const double l = layerSeconds(clip, &n);
        // Zero is refused along with -1, which keeps the divisions below free of a zero divisor.
        if (r <= 0 || l <= 0) {
            std::fprintf(stderr, "decoding failed\n");
            return 1;
        }
        reference = qMin(reference, r);
        layer = qMin(layer, l);
        frames = n;
    }
    if (frames != Frames) {
        std::fprintf(stderr, "the layer delivered %d of %d frames\n", frames, Frames);
        return 1;
    }
    // The frame count cancels out of the ratio. With 2.0 s for the layer and 1.8 s for ffmpeg the
    // rates are 150.0 and 166.7 frames/s, which gives 0.90x.
    const double layerFps = Frames / layer;
    const double referenceFps = Frames / reference;
    std::printf("decode 1920x1080 H.264, %d frames\n", Frames);
    std::printf("  media layer to RGBA : %8.1f frames/s\n", layerFps);
    std::printf("  ffmpeg -f null      : %8.1f frames/s\n", referenceFps);
    std::printf("  ratio               : %.2fx (target >= 0.90x)\n", layerFps / referenceFps);
    return 0;
}
