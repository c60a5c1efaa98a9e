#pragma once

#include "render/RenderLockTurn.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

#include <atomic>

// The end of a thread that does its GL work under the render lock: its last
// GL work (deleting what it made, letting its context go and deleting it)
// runs under that lock too. The thread that ends it may itself hold the lock,
// further up its stack, while it waits for the end; so an ending thread that
// cannot take the lock gets it lent: once the ending thread says it waits
// for it, the waiting thread makes sure it holds the lock (taking it when it
// does not) and lets the ending thread work under its hold while it does
// nothing but wait. Either way no other thread is in the GL driver meanwhile.
//
// One object per thread: the ending thread makes a Hold, the thread that
// ends it calls waitForEnd.
class RenderLockHandOver
{
public:
    static constexpr int PollMs = 20;

    // The ending thread: the render lock for its lifetime, taken or lent.
    // A null lock holds nothing.
    class Hold
    {
    public:
        Hold(RenderLockHandOver &handOver, QRecursiveMutex *lock)
        {
            if (!lock)
                return;
            const RenderLockTurn::Waiting waiting;
            handOver.m_ending.store(true);
            while (!handOver.m_lent.load()) {
                if (lock->tryLock(PollMs)) {
                    m_lock = lock;
                    break;
                }
            }
        }
        ~Hold()
        {
            if (m_lock)
                m_lock->unlock();
        }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        QRecursiveMutex *m_lock = nullptr;
    };

    // Waits until the thread has ended, lending it the lock once it waits
    // for it; says `warning` each logEveryMs while the thread goes on. Not
    // from the thread itself.
    template <typename Warn>
    void waitForEnd(QThread *thread, QRecursiveMutex *lock, unsigned long logEveryMs, Warn warning)
    {
        QElapsedTimer since;
        since.start();
        qint64 nextWarning = qint64(logEveryMs);
        while (!thread->wait(PollMs)) {
            if (lock && m_ending.load()) {
                const RenderLockTurn::Turn turn(lock);
                m_lent.store(true);
                while (!thread->wait(logEveryMs))
                    warning();
                m_lent.store(false);
                m_ending.store(false);
                return;
            }
            if (since.elapsed() >= nextWarning) {
                warning();
                nextWarning += qint64(logEveryMs);
            }
        }
        m_ending.store(false);
    }

private:
    std::atomic<bool> m_ending{false}; // the ending thread waits for the lock
    std::atomic<bool> m_lent{false};   // and may do its GL work without it
};
