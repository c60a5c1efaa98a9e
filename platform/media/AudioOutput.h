#pragma once

#include <QByteArray>

#include <memory>

// Where a player's sound goes: signed 16-bit interleaved samples, written by
// the player's thread and played in real time. create() picks the system's
// default device through Qt Multimedia, or a null output that discards the
// sound when there is no device (as on build machines) or when the
// environment variable KORBO_AUDIO is "null".
class AudioOutput
{
public:
    static std::unique_ptr<AudioOutput> create(int sampleRate, int channels);

    virtual ~AudioOutput() = default;

    virtual bool isNull() const = 0;
    // Queues samples; what exceeds the buffer drops the oldest queued sound.
    virtual void write(const QByteArray &samples) = 0;
    virtual void setPaused(bool paused) = 0;
    // Drops what is queued (after a seek).
    virtual void flush() = 0;
    // 0..1.
    virtual void setVolume(double volume) = 0;
    virtual double volume() const = 0;
};
