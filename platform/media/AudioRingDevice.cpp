/*
 * A byte queue between append() and an audio output's reads, both under one mutex. Reads take from
 * the front, and append() drops the oldest bytes beyond the capacity.
 */
#include "platform/media/AudioRingDevice.h"

#include <cstring>

AudioRingDevice::AudioRingDevice(qint64 capacityBytes, int frameBytes, QObject *parent)
    : QIODevice(parent)
    , m_capacity(capacityBytes)
    , m_frameBytes(qMax(1, frameBytes))
{
}

void AudioRingDevice::append(const QByteArray &samples)
{
    QMutexLocker lock(&m_mutex);
    m_buffer.append(samples);
    const qint64 excess = m_buffer.size() - m_capacity;
    // The cut is rounded up to whole frames, so that the channels stay in step: 10 bytes over with
    // 4-byte frames removes 12.
    if (excess > 0)
        m_buffer.remove(0, int(excess - excess % m_frameBytes + (excess % m_frameBytes ? m_frameBytes : 0)));
}

void AudioRingDevice::clear()
{
    QMutexLocker lock(&m_mutex);
    m_buffer.clear();
}

qint64 AudioRingDevice::queuedBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_buffer.size();
}

qint64 AudioRingDevice::bytesAvailable() const
{
    // Reports at least 4096 bytes even when empty, so that the reader keeps asking and readData()
    // can give silence.
    return QIODevice::bytesAvailable() + qMax<qint64>(queuedBytes(), 4096);
}

qint64 AudioRingDevice::readData(char *data, qint64 maxSize)
{
    QMutexLocker lock(&m_mutex);
    const qint64 fromBuffer = qMin<qint64>(maxSize, m_buffer.size());
    std::memcpy(data, m_buffer.constData(), size_t(fromBuffer));
    m_buffer.remove(0, int(fromBuffer));
    qint64 total = fromBuffer;
    // Silence keeps the output pulling while nothing is queued.
    if (total == 0) {
        total = qMin<qint64>(maxSize, 4096);
        total -= total % m_frameBytes;
        std::memset(data, 0, size_t(total));
    }
    return total;
}

qint64 AudioRingDevice::writeData(const char *, qint64)
{
    return -1;
}
