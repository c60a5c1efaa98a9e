#pragma once

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

#include <atomic>
#include <chrono>

// Turns at the render lock. The output loop takes the lock for every frame,
// one frame right after the other when drawing takes the whole period, and a
// mutex hands itself to nobody in particular: the thread that lets it go
// takes it again at once. The other threads that do GL work (the GUI
// thread's repaint, the sketch render thread, the movie players) say here
// while they wait for it, and the loop, between two frames, lets them have
// their turn before it takes the lock again. Any thread.
//
// A thread that waits is counted only while it tries the lock. A movie's
// player, paused on a picture that no other follows, cannot try it all the
// time: it must still take its commands, so it tries for a while once per
// idle turn. Two threads that pass the lock between themselves (the loop
// for its frames, the GUI thread for its repaints) take it again whenever it
// is free, often before such a thread is woken or comes back for it, and a
// frame under load may outlast its whole try; it may then be left out for
// seconds. So such a thread asks for its turn (Ask) until it has had it, and
// the loop and the GUI's repaints do not take the lock while it tries, nor
// in the short gap before its next try (giveAskedTurns): the lock is then
// its own as soon as the holder lets go.
namespace RenderLockTurn {

// How long after an asking thread's try ended its next try is still awaited:
// a paused player looks for commands at least every 50 ms between its tries.
constexpr int AskGapMs = 100;
// The longest the loop or a repaint holds back for asked turns at a time:
// reached only when one holder keeps the lock that long, or when the asking
// thread cannot have it at all (this thread holds it further up its stack).
constexpr int AskedTurnMaxWaitMs = 500;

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

inline qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Asked turns, those of them whose thread tries the lock now, and when one
// last stopped trying.
inline std::atomic<int> &asked()
{
    static std::atomic<int> count{0};
    return count;
}
inline std::atomic<int> &askedAtLock()
{
    static std::atomic<int> count{0};
    return count;
}
inline std::atomic<qint64> &askLeftLockMs()
{
    static std::atomic<qint64> at{0};
    return at;
}

// A thread's asked turn, counted in asked() while raised. Raising or
// lowering it again changes nothing; any thread may lower it (a source that
// is being unloaded lowers its player's ask). Lowered when destroyed.
class Ask
{
public:
    Ask() = default;
    ~Ask() { lower(); }
    Ask(const Ask &) = delete;
    Ask &operator=(const Ask &) = delete;

    void raise()
    {
        if (!m_raised.exchange(true))
            asked().fetch_add(1);
    }
    void lower()
    {
        if (m_raised.exchange(false))
            asked().fetch_sub(1);
    }
    bool isRaised() const { return m_raised.load(); }

    // For the lifetime of one try of the lock by the asking thread.
    class Trying
    {
    public:
        Trying() { askedAtLock().fetch_add(1); }
        ~Trying()
        {
            askLeftLockMs().store(monotonicMs());
            askedAtLock().fetch_sub(1);
        }
        Trying(const Trying &) = delete;
        Trying &operator=(const Trying &) = delete;
    };

private:
    std::atomic<bool> m_raised{false};
};

// Before the loop or the GUI thread takes the lock: returns once no turn is
// asked for, or no asking thread tries the lock and none stopped trying
// within AskGapMs, or after maxWaitMs. While an asking thread tries, the
// lock is held by another thread (holding back costs the caller nothing) or
// is about to be the asking thread's.
inline void giveAskedTurns(int maxWaitMs = AskedTurnMaxWaitMs)
{
    if (asked().load() == 0)
        return;
    const QDeadlineTimer deadline(maxWaitMs);
    while (asked().load() > 0 && !deadline.hasExpired()) {
        if (askedAtLock().load() == 0 && monotonicMs() - askLeftLockMs().load() > AskGapMs)
            return;
        QThread::usleep(200);
    }
}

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

// Holds the render lock for its lifetime, saying while it waits that this
// thread wants a turn. A null lock holds nothing. For the GUI thread's
// window repaints, which must not wait behind frame after frame; a repaint
// (AfterAskedTurns) also lets asked turns go first, unless this thread
// already holds the lock through a Turn further up its stack.
class Turn
{
public:
    enum Order { InOrder, AfterAskedTurns };

    explicit Turn(QRecursiveMutex *lock, Order order = InOrder)
        : m_lock(lock)
    {
        if (!m_lock)
            return;
        if (order == AfterAskedTurns && depth() == 0)
            giveAskedTurns();
        const Waiting waiting;
        m_lock->lock();
        ++depth();
    }
    ~Turn()
    {
        if (!m_lock)
            return;
        --depth();
        m_lock->unlock();
    }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

private:
    // Turns this thread holds.
    static int &depth()
    {
        static thread_local int held = 0;
        return held;
    }

    QRecursiveMutex *m_lock;
};

} // namespace RenderLockTurn
