#pragma once

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

#include <atomic>

// Turns at the render lock. The output loop takes the lock for every frame,
// one frame right after the other when drawing takes the whole period, and a
// mutex hands itself to nobody in particular: the thread that lets it go
// takes it again at once. The other threads that do GL work (the GUI
// thread's repaint, the sketch render thread, the movie players) say here
// while they wait for it, and the loop, between two frames, lets them have
// their turn before it takes the lock again. Any thread.
namespace RenderLockTurn {

inline std::atomic<int> &waiting()
{
    static std::atomic<int> count{0};
    return count;
}

// Marks the calling thread as waiting for the render lock for its lifetime:
// made before the lock is tried, destroyed once it is held or given up.
class Waiting
{
public:
    Waiting() { waiting().fetch_add(1); }
    ~Waiting() { waiting().fetch_sub(1); }
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;
};

// Holds the render lock for its lifetime, saying while it waits that this
// thread wants a turn. A null lock holds nothing. For the GUI thread's
// window repaints, which must not wait behind frame after frame.
class Turn
{
public:
    explicit Turn(QRecursiveMutex *lock)
        : m_lock(lock)
    {
        if (!m_lock)
            return;
        const Waiting waiting;
        m_lock->lock();
    }
    ~Turn()
    {
        if (m_lock)
            m_lock->unlock();
    }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

private:
    QRecursiveMutex *m_lock;
};

// The output loop, with the lock let go: returns once no thread waits any
// more, or after maxWaitMs.
inline void letWaitersIn(int maxWaitMs)
{
    if (waiting().load() == 0)
        return;
    const QDeadlineTimer deadline(maxWaitMs);
    while (waiting().load() > 0 && !deadline.hasExpired())
        QThread::usleep(200);
}

} // namespace RenderLockTurn
