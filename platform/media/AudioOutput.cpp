/*
 * Chooses what plays a player's sound: a QtAudioOutput on the default device, or a NullAudioOutput
 * when the request or a step on the way fails. Each path returns an object, so playback goes on
 * without sound instead of failing.
 */
#include "platform/media/AudioOutput.h"

#include "platform/media/MediaLog.h"
#include "platform/media/NullAudioOutput.h"
#include "platform/media/QtAudioOutput.h"

#include <QAudioDeviceInfo>

std::unique_ptr<AudioOutput> AudioOutput::create(int sampleRate, int channels)
{
    if (qgetenv("KORBO_AUDIO") == "null" || sampleRate <= 0 || channels <= 0)
        return std::make_unique<NullAudioOutput>();
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    if (device.isNull()) {
        qCDebug(lcMedia) << "No audio output device: sound is discarded";
        return std::make_unique<NullAudioOutput>();
    }
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec(QStringLiteral("audio/pcm"));
    // The format is not negotiated: a device that refuses this exact rate and channel count is
    // given up, not offered a near match.
    if (!device.isFormatSupported(format)) {
        qCWarning(lcMedia) << "Audio device" << device.deviceName() << "refuses" << sampleRate << "Hz"
                           << channels << "channels: sound is discarded";
        return std::make_unique<NullAudioOutput>();
    }
    auto output = std::make_unique<QtAudioOutput>(format);
    // A supported format does not settle it, so the finished output is asked too.
    if (!output->isValid()) {
        qCWarning(lcMedia) << "Audio device" << device.deviceName() << "cannot play: sound is discarded";
        return std::make_unique<NullAudioOutput>();
    }
    return output;
}
