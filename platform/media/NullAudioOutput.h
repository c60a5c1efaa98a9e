#pragma once

#include "platform/media/AudioOutput.h"

#include <atomic>

// Discards the sound; keeps the volume so that callers see what they set.
class NullAudioOutput final : public AudioOutput
{
public:
    bool isNull() const override { return true; }
    void write(const QByteArray &) override {}
    void setPaused(bool) override {}
    void flush() override {}
    void setVolume(double volume) override { m_volume = volume; }
    double volume() const override { return m_volume; }

private:
    std::atomic<double> m_volume{1.0};
};
