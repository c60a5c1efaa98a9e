#pragma once

#include "render/RenderLockTurn.h"

#include <QMutex>

#include <atomic>
#include <optional>

// Taken by a player's thread around its GL work: the (re)creation of its
// source's textures, so that the render thread draws none of them meanwhile,
// and every upload, so that only one thread is inside the GL driver at a
// time (see WorkContext::renderLock). The GUI thread may hold the render lock
// while it waits for the player's thread to end, so the wait gives up once
// the source is being unloaded, or after maxWaitMs when that is not negative:
// isHeld() is then false and nothing must be touched. Without a lock (no
// host) it holds at once. A thread whose turn is asked for (ask raised) says
// while it tries that it is at the lock, so that the loop and the GUI's
// repaints leave it to this thread.
class PlayerRenderLock
{
public:
    static constexpr int PollMs = 20;

    PlayerRenderLock(QRecursiveMutex *lock, const std::atomic<bool> &unloading, int maxWaitMs = -1,
                     const RenderLockTurn::Ask *ask = nullptr)
    {
        if (!lock) {
            m_held = true;
            return;
        }
        // Said while waiting, so the output loop lets this thread have it
        // between two of its frames.
        const RenderLockTurn::Waiting waiting;
        std::optional<RenderLockTurn::Ask::Trying> asked;
        if (ask && ask->isRaised())
            asked.emplace();
        int waitedMs = 0;
        while (!lock->tryLock(PollMs)) {
            waitedMs += PollMs;
            if (unloading || (maxWaitMs >= 0 && waitedMs >= maxWaitMs))
                return;
        }
        m_lock = lock;
        m_held = true;
    }
    // For a thread without an unloading flag of its own: it gives up after
    // maxWaitMs only.
    PlayerRenderLock(QRecursiveMutex *lock, int maxWaitMs)
        : PlayerRenderLock(lock, neverUnloading(), maxWaitMs)
    {
    }
    ~PlayerRenderLock()
    {
        if (m_lock)
            m_lock->unlock();
    }
    PlayerRenderLock(const PlayerRenderLock &) = delete;
    PlayerRenderLock &operator=(const PlayerRenderLock &) = delete;

    bool isHeld() const { return m_held; }

private:
    static const std::atomic<bool> &neverUnloading()
    {
        static const std::atomic<bool> never{false};
        return never;
    }

    QRecursiveMutex *m_lock = nullptr;
    bool m_held = false;
};
