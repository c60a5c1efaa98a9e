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

void RecieverThread::prepareFill(int size)
{
    QByteArray &fill = m_buffers[m_fillIndex.load()];
    // A buffer whose message someone still holds is set aside rather than
    // resized: resizing would copy its old bytes into a new allocation.
    if (!fill.isDetached()) {
        for (QByteArray &spare : m_spares) {
            if (spare.isDetached() && spare.capacity() >= size) {
                fill.swap(spare);
                break;
            }
        }
    }
    if (!fill.isDetached() && fill.capacity() > 0) {
        // Still held: the oldest spare makes room for it.
        m_spares[1].swap(m_spares[0]);
        m_spares[0].swap(fill);
    }
    // Reused while its memory fits; a buffer far larger than the message is
    // given back rather than kept for ever.
    const qint64 capacity = fill.isDetached() ? fill.capacity() : -1;
    if (capacity >= size && (capacity <= 4 * qint64(size) || capacity <= ReuseAnyUpTo))
        fill.resize(size);
    else
        fill = QByteArray(size, Qt::Uninitialized);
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
        prepareFill(int(h.messageSize));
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
            // Before its first chunk, a message comes when the program sends
            // one; later chunks follow at once.
            const SyncSupport::WaitFor what = expected == std::numeric_limits<qint32>::max()
                                                  ? SyncSupport::WaitFor::Message
                                                  : SyncSupport::WaitFor::Chunk;
            const bool ours = owesTurn ? m_sync->passTurn(&m_stop, what) : m_sync->waitTurn(&m_stop, what);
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
