#pragma once

#include <QImage>
#include <QString>

// Writes small media files for tests with FFmpeg's own encoders, so that no
// media file is kept in the repository. Each picture carries its frame index:
// the top half is eight vertical bars, white for a set bit (most significant
// bit on the left), black for a clear one; the bottom half is a colour that
// changes with the index. The sound is a 440 Hz tone in 16-bit PCM.
class MediaGenerator
{
public:
    struct Options
    {
        int width = 160;
        int height = 96;
        int frameRate = 25;
        int frames = 100;        // 4 s at 25 per second
        bool video = true;
        bool audio = true;
        int sampleRate = 44100;
        int channels = 2;
        QString videoEncoder = QStringLiteral("mpeg4"); // or "libx264", "mjpeg"
        int keyFrameInterval = 12;
        // Pictures between reference pictures: with some, the pictures are
        // stored out of their display order, as an encoder's defaults make
        // them ("libx264" only).
        int bFrames = 0;
        // From this frame on (when >= 0) the pictures are stamped this many
        // frame periods later: a hole in the media's time where no picture
        // is. Only for video without sound.
        int holeAtFrame = -1;
        int holeFrames = 0;
        QString container = QStringLiteral("matroska");
        // From this frame on (when >= 0) the pictures have the second size.
        // Only for encoders whose every picture carries its size ("mjpeg").
        int resizeAtFrame = -1;
        int resizedWidth = 96;
        int resizedHeight = 64;
    };

    // Writes the file; false with the reason in error.
    static bool write(const QString &path, const Options &options, QString *error = nullptr);

    // Reads the frame index back; -1 when the picture shows none.
    static int frameIndex(const QImage &image);
    static int frameIndexFromLuma(const uchar *luma, int bytesPerLine, int width, int height);
};
