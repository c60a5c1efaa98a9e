#include "render/agent/SenderThread.h"

#include "render/agent/DataChunkHeader.h"
#include "render/agent/SyncSupport.h"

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
            }
            QThread::msleep(2);
        }
        m_payload.clear();
        m_hasPayload = false;
        m_idle.store(true);
        if (m_stop.load())
            break;
        m_wake.wait(&m_mutex);
    }
}
