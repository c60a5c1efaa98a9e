#pragma once

#include "sources/ThreadGLContext.h"

#include <QByteArray>
#include <QThread>

#include <atomic>
#include <memory>

class NDISource;
class QOpenGLContext;

namespace NdiLink {
class Receiver;
}

// The receive thread of an NDI source ("NDIRv"). It connects a receiver to
// the sender that selectSource found, captures frames while not paused and
// uploads each into the source's texture ring through an OpenGL context of
// its own, shared with the canvas context. It stops when running is cleared:
// a pass takes at most one capture (1000 ms) and one sleep (200 ms).
//
// The thread makes, fills and deletes the ring's textures itself, and every
// GL call of it runs under the render lock (see ThreadGLContext).
//
// Threads: selectSource, pause and stop are called from the GUI thread; the
// flags below are atomic. The found name and address are written by
// selectSource before it sets connectPending and read by the thread after.
class ReadNDIFrameThread : public QThread
{
    Q_OBJECT
public:
    static constexpr int CaptureTimeoutMs = 1000;
    static constexpr int IdleDelayMs = 200;
    static constexpr int FrameDelayMs = 5;
    // How long one frame waits for the render lock before it is dropped.
    static constexpr int UploadWaitMs = 200;
    static constexpr int MaxNameBytes = 999;
    static constexpr int MaxAddressBytes = 63;

    ReadNDIFrameThread(QOpenGLContext *shareContext, NDISource *source);
    // Stops the thread and waits for its end (finish).
    ~ReadNDIFrameThread() override;

    // GUI thread, right after construction: looks the sender up by name.
    void selectSource(const QString &name);

    void setPaused(bool paused) { m_paused.store(paused); }
    bool isPaused() const { return m_paused.load(); }
    void stopRunning()
    {
        m_stopping.store(true);
        m_running.store(false);
    }
    // Stops the thread and waits until it has ended, saying so each
    // waitLogMs while it goes on; the source lets go of the thread's
    // textures first. Not from the thread itself.
    void finish(unsigned long waitLogMs);
    bool isSenderFound() const { return m_senderFound.load(); }
    quint32 senderCount() const { return m_senderCount.load(); }
    QByteArray foundName() const { return m_foundName; }
    QByteArray foundAddress() const { return m_foundAddress; }
    int frameWidth() const { return m_frameWidth.load(); }
    int frameHeight() const { return m_frameHeight.load(); }

    // For the statistics and tests.
    bool hasReceiver() const { return m_hasReceiver.load(); }
    quint64 capturesStarted() const { return m_captures.load(); }
    quint64 framesUploaded() const { return m_uploads.load(); }
    // Rounds of the thread's loop completed (each ends with its sleep): a
    // test waits for rounds to know the thread has seen what it changed.
    quint64 roundsDone() const { return m_rounds.load(); }

protected:
    void run() override;

private:
    void upload(const uchar *pixels, int width, int height, int stride);

    NDISource *const m_source;
    ThreadGLContext m_gl;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_paused{true};
    std::atomic<bool> m_connectPending{false};
    std::atomic<bool> m_senderFound{false};
    std::atomic<quint32> m_senderCount{0};
    std::atomic<int> m_frameWidth{1};
    std::atomic<int> m_frameHeight{1};
    std::atomic<bool> m_hasReceiver{false};
    std::atomic<quint64> m_captures{0};
    std::atomic<quint64> m_uploads{0};
    std::atomic<quint64> m_rounds{0};
    QByteArray m_foundName;    // at most MaxNameBytes
    QByteArray m_foundAddress; // at most MaxAddressBytes
    std::unique_ptr<NdiLink::Receiver> m_receiver; // thread only
};
