#include "render/agent/SenderThread.h"

#include "render/agent/DataChunkHeader.h"
#include "render/agent/SyncSupport.h"

#include <QElapsedTimer>
#include <QSharedMemory>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Below this, a chunk is copied into the window the ordinary way.
constexpr quint32 StreamingCopyFrom = 256 * 1024;

// Copies a chunk into the data window. A large chunk is written with
// streaming stores, past this processor's caches: the window's lines sit in
// the reader's cache from its last read, and ordinary stores would first
// fetch each line back from there only to overwrite it whole. The reader
// then reads the chunk from memory, at about the speed of a local copy.
void copyIntoWindow(char *to, const char *from, quint32 length)
{
#if defined(__SSE2__)
    if (length >= StreamingCopyFrom) {
        // Whole 64-byte lines are streamed; the ragged ends go the ordinary way.
        const quint32 head = quint32((64 - (reinterpret_cast<std::uintptr_t>(to) & 63)) & 63);
        std::memcpy(to, from, head);
        to += head;
        from += head;
        length -= head;
        for (; length >= 64; length -= 64, to += 64, from += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 48));
            _mm_stream_si128(reinterpret_cast<__m128i *>(to), a);
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + 48), d);
        }
        // Streaming stores are not ordered with the ones that follow: the
        // chunk must be whole in memory before the turn says so.
        _mm_sfence();
    }
#endif
    std::memcpy(to, from, length);
}

} // namespace

SenderThread::SenderThread(SyncSupport *sync, QSharedMemory *dataWindow, QObject *parent)
    : QThread(parent)
    , m_sync(sync)
    , m_dataWindow(dataWindow)
{
    setObjectName(QStringLiteral("AgentSender"));
    start(QThread::InheritPriority);
    // offer() never waits, so it refuses a payload while the thread holds its
    // mutex; a thread just started holds it until it first waits for work.
    // The first frame's scene would be dropped on a busy machine: the sender
    // is handed out ready.
    waitIdle(2000);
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
            copyIntoWindow(window + sizeof header, m_payload.constData() + sent, len);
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
