#pragma once

#include <QMutex>

#include <atomic>

// Taken by a player's thread around the (re)creation of its source's
// textures, so that the render thread draws none of them meanwhile. The GUI
// thread may hold the render lock while it waits for the player's thread to
// end, so the wait gives up once the source is being unloaded: isHeld() is
// then false and nothing must be touched. Without a lock (no host) it holds
// at once.
class PlayerRenderLock
{
public:
    static constexpr int PollMs = 20;

    PlayerRenderLock(QRecursiveMutex *lock, const std::atomic<bool> &unloading)
    {
        if (!lock) {
            m_held = true;
            return;
        }
        while (!lock->tryLock(PollMs)) {
            if (unloading)
                return;
        }
        m_lock = lock;
        m_held = true;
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
    QRecursiveMutex *m_lock = nullptr;
    bool m_held = false;
};
