#pragma once

#include <QSharedMemory>
#include <QString>

#include <atomic>

class DataStreamSupport;

// The two small segments by which the writer (program) and the reader (host
// plug-in) take turns on the data window. "SWITCH_<name>" is used only for its
// lock; "STATE_<name>" holds three int32: turn (1 writer, 0 reader),
// writerPresent, readerPresent. Every change of the state takes the switch lock
// first and the state lock second. A present side's field holds its process
// id; a side waiting for the turn checks now and then that the other side's
// process still exists, and clears the field of one that died.
//
// The turn field is also the wake-up word between the two processes: a side
// that waits sleeps on it (CrossProcessWake) until it changes, and every
// change of the state wakes the sleepers, so a hand-over costs one wake-up
// instead of a polling period. Before it sleeps, a side watches the word for
// a short while when its recent waits of the same kind were short and the
// machine has a processor to spare: a chunk is copied in tens of
// microseconds, about what a sleep and a wake-up cost.
class SyncSupport
{
public:
    enum Side { Unset = -1, Reader = 0, Writer = 1 };

    static constexpr int StateSize = 12;
    static constexpr int SwitchSize = 4;
    // How often a waiting side checks that the peer's process still exists.
    static constexpr int PeerCheckIntervalMs = 100;
    // Longest single sleep on the turn word: a stop asked in this process is
    // seen within this time even if nothing wakes the sleeper.
    static constexpr int WaitSliceMs = 20;
    // Longest watch of the turn word before sleeping: the other side copying
    // a full chunk and handing the turn back, on an unloaded machine.
    static constexpr int MaxSpinUs = 200;

    // What a side waits for: the other side's work on a chunk of the message
    // in progress (short), or the start of the next message (as long as the
    // program's frame).
    enum class WaitFor { Chunk, Message };

    SyncSupport(const QString &name, DataStreamSupport *owner);
    ~SyncSupport();
    SyncSupport(const SyncSupport &) = delete;
    SyncSupport &operator=(const SyncSupport &) = delete;

    QString name() const { return m_name; }
    int side() const { return m_side; }

    // Marks this side present; the writer also takes the turn.
    bool start(Side side);

    // Hands the turn to the other side and waits until it comes back (true),
    // *stop is set (true), the other side leaves (true for the writer, false
    // for the reader, which has nothing new to read) or its process turns out
    // to have died (false). False at once when a lock fails or a side is
    // absent; the turn is then left as it was, except that a writer without a
    // reader keeps it (a reader that died: the writer takes it back).
    bool passTurn(const std::atomic<bool> *stop, WaitFor what = WaitFor::Chunk);

    // Waits, without handing anything over, until it is this side's turn. False
    // at once when a lock fails or the other side is absent. A reader that has
    // not yet read from the current writer starts here, so that a chunk already
    // waiting for it is read rather than acknowledged unread.
    bool waitTurn(const std::atomic<bool> *stop, WaitFor what = WaitFor::Message);

    // Clears this side's presence field (nothing before a side has started).
    void leave();

    // Wakes every side sleeping on this channel's turn, in any process, so
    // that it looks at its stop flag and the state again.
    void wakeWaiters();

    // Reads the three state fields under the locks, for diagnostics and tests.
    bool readState(int *turn, int *writerPresent, int *readerPresent);

private:
    bool lockBoth();
    bool waitUntilTurn(const std::atomic<bool> *stop, WaitFor what);
    void clearDeadPeer(int field, qint32 processId);
    void unlockBoth();
    qint32 *state();

    // Recent waits of each kind, in microseconds (a running average, each
    // wait counted at most 2 * MaxSpinUs). Only the side's own thread waits.
    qint64 m_averageWaitUs[2] = {MaxSpinUs / 2, MaxSpinUs / 2};

    int m_side = Unset;
    QString m_name;
    DataStreamSupport *m_owner;
    QSharedMemory m_switch;
    QSharedMemory m_state;
};
