#pragma once

#include <QByteArray>
#include <QThread>

#include <atomic>

class QSharedMemory;
class SyncSupport;

// Reader side of the agent channel (the host plug-in): reassembles messages
// from the data window into one of two buffers and announces each complete one.
// Everything in the window comes from another process and is checked before use.
class RecieverThread : public QThread
{
    Q_OBJECT
public:
    RecieverThread(SyncSupport *sync, QSharedMemory *dataWindow, QObject *parent = nullptr);
    ~RecieverThread() override;

    void requestStop() { m_stop.store(true); }
    void clearStop() { m_stop.store(false); }

    // The last complete message; call from the readComplete handler.
    QByteArray lastComplete() const;
    quint64 bytesReceived() const { return m_bytesReceived.load(); }

signals:
    void readComplete();
    void readFailed();

protected:
    void run() override;

private:
    enum class ChunkResult { Read, NotRead, Failed };
    ChunkResult readChunk(quint32 *expected, quint32 *received, quint32 *chunksRead,
                          qint64 *messageId);
    // Makes the fill buffer hold size bytes, in memory no one else sees.
    void prepareFill(int size);
    // A buffer up to this size is filled again whatever the message's size.
    static constexpr qint64 ReuseAnyUpTo = 16 * 1024 * 1024;

    SyncSupport *m_sync;         // not owned
    QSharedMemory *m_dataWindow; // not owned

    // Receiver thread only, but for lastComplete(), which reads the buffer that
    // the thread just finished and will not touch until the next message.
    QByteArray m_buffers[2];
    // Buffers handed on earlier, kept to be filled again once their readers
    // let go of them, so that a message is not written into freshly
    // allocated (and page-faulting) memory every time.
    QByteArray m_spares[2];
    std::atomic<int> m_fillIndex{1};
    std::atomic<int> m_completeIndex{0};

    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_bytesReceived{0};
};
