#pragma once

#include <QString>

// What the media layer knows of an open medium.
struct MediaStatistics
{
    QString videoCodecName;     // short FFmpeg name, e.g. "h264"
    QString videoCodecLongName;
    QString videoDecoderName;   // "FFmpeg": every frame is decoded on the CPU
    int videoWidth = 0;
    int videoHeight = 0;
    double videoFrameRate = 0.0; // the stream's average rate
    bool videoHasAlpha = false;

    QString audioCodecName;
    QString audioCodecLongName;
    int audioSampleRate = 0;
    int audioChannels = 0;

    QString formatName;
    qint64 durationMs = 0; // 0 when unknown (live inputs)
};
