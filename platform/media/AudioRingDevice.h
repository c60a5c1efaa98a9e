#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMutex>

// The buffer a QAudioOutput pulls from. Written by the player's thread, read by
// the audio thread; guarded by m_mutex. When it runs dry it gives silence, so
// that the output keeps running through a pause in the decoding.
class AudioRingDevice : public QIODevice
{
    Q_OBJECT
public:
    AudioRingDevice(qint64 capacityBytes, int frameBytes, QObject *parent = nullptr);

    void append(const QByteArray &samples);
    void clear();
    qint64 queuedBytes() const;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    const qint64 m_capacity;
    const int m_frameBytes;
    mutable QMutex m_mutex;
    QByteArray m_buffer; // Guarded by m_mutex.
};
