#include "render/agent/SenderThread.h"

#include "render/agent/DataChunkHeader.h"
#include "render/agent/SyncSupport.h"

#include <QElapsedTimer>
#include <QSharedMemory>
#include <QVariant>

#include <algorithm>
#include <cstring>

SenderThread::SenderThread(SyncSupport *sync, QSharedMemory *dataWindow, QObject *parent)
    : QThread(parent)
    , m_sync(sync)
    , m_dataWindow(dataWindow)
{
    setObjectName(QStringLiteral("AgentSender"));
    start(QThread::InheritPriority);
}

SenderThread::~SenderThread()
{
    stop();
}

void SenderThread::stop()
{
    m_stop.store(true);
    // A sender waiting for its turn back sleeps on the shared turn word.
    m_sync->wakeWaiters();
    m_mutex.lock();
    m_wake.wakeAll();
    m_mutex.unlock();
    wait(2000);
}

bool SenderThread::offer(const QByteArray &payload)
{
    if (!m_mutex.tryLock())
        return false;
    m_payload = payload;
    m_hasPayload = true;
    m_idle.store(false);
    m_wake.wakeAll();
    m_mutex.unlock();
    return true;
}

bool SenderThread::waitIdle(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The thread holds the mutex for a whole message and lets it go only to
    // wait for the next one, so the lock itself waits for the idle state.
    if (!m_mutex.tryLock(timeoutMs))
        return m_idle.load();
    while (!m_idle.load()) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !isRunning())
            break;
        m_idleWake.wait(&m_mutex, quint64(left));
    }
    const bool idle = m_idle.load();
    m_mutex.unlock();
    return idle;
}

void SenderThread::run()
{
    setProperty("log_thread_name", QStringLiteral("AgntSnd"));
    QMutexLocker lock(&m_mutex);
    while (!m_stop.load()) {
        const quint32 size = quint32(m_payload.size());
        quint32 sent = 0;
        quint32 chunk = 0;
        // An empty message still goes out as one header with no data, so the
        // reader sees it; the thread's first pass has nothing to send.
        bool pending = m_hasPayload;
        while (pending && !m_stop.load()) {
            if (!m_dataWindow->isAttached() || m_dataWindow->size() < AgentChannel::dataWindowSize
                || !m_dataWindow->lock()) {
                QThread::msleep(20);
                continue;
            }
            const quint32 len = std::min(size - sent, AgentChannel::maxChunkData);
            DataChunkHeader header{size, 0, chunk, len};
            char *window = static_cast<char *>(m_dataWindow->data());
            std::memcpy(window, &header, sizeof header);
            std::memcpy(window + sizeof header, m_payload.constData() + sent, len);
            m_dataWindow->unlock();
            if (m_sync->passTurn(&m_stop)) {
                sent += len;
                ++chunk;
                m_bytesSent.fetch_add(len);
                pending = sent < size;
            } else {
                // No reader to take the turn: the chunk is written again
                // after a pause rather than in a busy loop.
                QThread::msleep(2);
            }
        }
        m_payload.clear();
        m_hasPayload = false;
        m_idle.store(true);
        m_idleWake.wakeAll();
        if (m_stop.load())
            break;
        m_wake.wait(&m_mutex);
    }
}
