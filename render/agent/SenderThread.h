#pragma once

#include <QByteArray>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class QSharedMemory;
class SyncSupport;

// Writer side of the agent channel: copies one message at a time through the
// data window in chunks, handing the turn to the reader after each chunk.
// Payloads are handed over with offer(), which never waits: while a message is
// in flight the sender holds its mutex and new payloads are dropped.
class SenderThread : public QThread
{
    Q_OBJECT
public:
    SenderThread(SyncSupport *sync, QSharedMemory *dataWindow, QObject *parent = nullptr);
    ~SenderThread() override;

    // True when the payload was taken; false when the sender was busy.
    bool offer(const QByteArray &payload);
    void stop();

    bool isIdle() const { return m_idle.load(); }
    // Waits up to timeoutMs for the sender to finish its message; true when
    // it is idle. Does not poll: the sender wakes it when it goes idle.
    bool waitIdle(int timeoutMs);
    quint64 bytesSent() const { return m_bytesSent.load(); }

protected:
    void run() override;

private:
    SyncSupport *m_sync;         // not owned
    QSharedMemory *m_dataWindow; // not owned

    QMutex m_mutex; // guards m_payload; held by the thread while it sends
    QWaitCondition m_wake;
    QWaitCondition m_idleWake; // with m_mutex: the sender went idle
    QByteArray m_payload;
    bool m_hasPayload = false; // an empty message is still a message

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_idle{false};
    std::atomic<quint64> m_bytesSent{0};
};
