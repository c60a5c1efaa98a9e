#pragma once

#include "platform/media/AudioOutput.h"

#include <QAudioFormat>
#include <QThread>

#include <atomic>

class QAudioOutput;
class AudioRingDevice;

// Plays through Qt Multimedia. The QAudioOutput lives in a thread of its own
// with an event loop and pulls from a ring buffer that the player fills.
class QtAudioOutput final : public AudioOutput
{
public:
    // Check isValid() afterwards: the device may refuse the format.
    explicit QtAudioOutput(const QAudioFormat &format);
    ~QtAudioOutput() override;

    bool isValid() const { return m_valid; }

    bool isNull() const override { return false; }
    void write(const QByteArray &samples) override;
    void setPaused(bool paused) override;
    void flush() override;
    void setVolume(double volume) override;
    double volume() const override { return m_volume; }

private:
    QThread m_thread;
    // Owned here, living in m_thread.
    QAudioOutput *m_output = nullptr;
    AudioRingDevice *m_device = nullptr;
    bool m_valid = false;
    std::atomic<double> m_volume{1.0};
};
