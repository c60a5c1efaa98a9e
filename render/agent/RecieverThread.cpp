#include "render/agent/RecieverThread.h"

#include "render/agent/DataChunkHeader.h"
#include "render/agent/SyncSupport.h"

#include <QSharedMemory>
#include <QVariant>

#include <cstring>
#include <limits>

RecieverThread::RecieverThread(SyncSupport *sync, QSharedMemory *dataWindow, QObject *parent)
    : QThread(parent)
    , m_sync(sync)
    , m_dataWindow(dataWindow)
{
    setObjectName(QStringLiteral("AgentReceiver"));
}

RecieverThread::~RecieverThread()
{
    m_stop.store(true);
    // A receiver waiting for its turn sleeps on the shared turn word.
    m_sync->wakeWaiters();
    wait(10000);
}

QByteArray RecieverThread::lastComplete() const
{
    return m_buffers[m_completeIndex.load()];
}

RecieverThread::ChunkResult RecieverThread::readChunk(quint32 *expected, quint32 *received,
                                                      quint32 *chunksRead, qint64 *messageId)
{
    if (!m_dataWindow->isAttached() || m_dataWindow->size() < AgentChannel::dataWindowSize
        || !m_dataWindow->lock())
        return ChunkResult::NotRead;
    const char *window = static_cast<const char *>(m_dataWindow->constData());
    DataChunkHeader h;
    std::memcpy(&h, window, sizeof h);

    QByteArray &fill = m_buffers[m_fillIndex.load()];
    if (h.chunkIndex == 0) {
        if (h.messageSize > AgentChannel::maxMessageSize) {
            m_dataWindow->unlock();
            return ChunkResult::Failed;
        }
        fill.resize(int(h.messageSize));
        *expected = h.messageSize;
        *messageId = h.messageId;
        *received = 0;
        *chunksRead = 0;
    } else if (h.chunkIndex != *chunksRead || qint64(h.messageId) != *messageId) {
        m_dataWindow->unlock();
        return ChunkResult::Failed;
    }
    if (h.chunkLength > AgentChannel::maxChunkData || h.chunkLength > *expected - *received) {
        m_dataWindow->unlock();
        return ChunkResult::Failed;
    }
    std::memcpy(fill.data() + *received, window + sizeof h, h.chunkLength);
    m_dataWindow->unlock();
    *received += h.chunkLength;
    ++*chunksRead;
    m_bytesReceived.fetch_add(h.chunkLength);
    return ChunkResult::Read;
}

void RecieverThread::run()
{
    setProperty("log_thread_name", QStringLiteral("AgntRcv"));
    // Whether we owe the writer the hand-back of a chunk we read. Until we have
    // read from the present writer, a chunk it left for us is read first.
    bool owesTurn = false;
    while (!m_stop.load()) {
        quint32 received = 0;
        quint32 expected = std::numeric_limits<qint32>::max();
        quint32 chunksRead = 0;
        qint64 messageId = -1;
        bool failed = false;
        while (received < expected && !m_stop.load()) {
            const bool ours = owesTurn ? m_sync->passTurn(&m_stop) : m_sync->waitTurn(&m_stop);
            if (!ours) {
                owesTurn = false;
                QThread::msleep(100);
                continue;
            }
            owesTurn = true;
            if (m_stop.load())
                break;
            if (readChunk(&expected, &received, &chunksRead, &messageId) == ChunkResult::Failed) {
                emit readFailed();
                failed = true;
                break;
            }
        }
        // A message that failed half-way is dropped rather than handed on with
        // stale bytes in its tail.
        if (!m_stop.load() && !failed) {
            const int filled = m_fillIndex.load();
            m_completeIndex.store(filled);
            m_fillIndex.store(1 - filled);
            emit readComplete();
        }
    }
}
