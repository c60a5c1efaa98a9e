/*
 * Samples passed to write() go into a ring device, and a QAudioOutput started on that device pulls
 * them out at its own pace. The other methods use both objects without null checks, so they rely
 * on the constructor having made them.
 */
#include "platform/media/QtAudioOutput.h"

#include "platform/media/AudioRingDevice.h"
#include "platform/media/MediaLog.h"

#include <QAudioOutput>

namespace {
constexpr int BufferSeconds = 2;
}

QtAudioOutput::QtAudioOutput(const QAudioFormat &format)
{
    m_thread.setObjectName(QStringLiteral("Audio"));
    m_thread.start();
    QMetaObject::invokeMethod(
        &m_thread,
        [this, format] {
            const int frameBytes = format.bytesPerFrame();
            m_device = new AudioRingDevice(qint64(format.sampleRate()) * frameBytes * BufferSeconds, frameBytes);
            m_device->open(QIODevice::ReadOnly);
            m_output = new QAudioOutput(format);
            // The duration is in microseconds, so this asks for 200 ms: 38400 bytes at 48 kHz with
            // 4-byte frames.
            m_output->setBufferSize(format.bytesForDuration(200 * 1000));
            m_output->start(m_device);
            m_valid = m_output->error() == QAudio::NoError;
        },
        Qt::BlockingQueuedConnection);
}

QtAudioOutput::~QtAudioOutput()
{
    QMetaObject::invokeMethod(
        &m_thread,
        [this] {
            // The output reads from the device, so it is stopped and deleted first.
            m_output->stop();
            delete m_output;
            delete m_device;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void QtAudioOutput::write(const QByteArray &samples)
{
    m_device->append(samples);
}

void QtAudioOutput::setPaused(bool paused)
{
    QMetaObject::invokeMethod(&m_thread, [this, paused] {
        if (paused)
            m_output->suspend();
        else
            m_output->resume();
    });
}

void QtAudioOutput::flush()
{
    m_device->clear();
}

void QtAudioOutput::setVolume(double volume)
{
    // Kept as given, while the output gets a clamped value: 1.5 reads back as 1.5 but plays at
    // 1.0.
    m_volume = volume;
    QMetaObject::invokeMethod(&m_thread, [this, volume] { m_output->setVolume(qBound(0.0, volume, 1.0)); });
}
