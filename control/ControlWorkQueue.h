#pragma once

#include <QString>
#include <QVariantList>

#include <memory>

class OSCPort;
class OperateModule;

// The one queue of the work that OSC, MIDI and the key map ask of operated
// items and that waits for the GUI thread. Every source joins it when its
// message arrives (the OSC reader thread as it routes a datagram, MIDI's
// input thread, the key map on the GUI thread), so the work runs in the
// order it was asked, across sources, items and modules.
//
// What waits names its item by the module and the item's address, never by
// the item object: modules rebuild their items at any time (the project's
// addresses 200 ms after every change of the project, a mixer's when the
// sources change), and the work then runs on the item that holds the address
// when it runs. Work whose address no longer exists, or whose module is
// gone, is dropped and the log says so.
//
// A value that the OSC port delivers again for the same address may take
// the place of the one that waits only when that one is the newest work
// asked and came from the port too: the older value would be overwritten
// at once anyway. Anything asked in between (another address, another
// source's work, a command) keeps both, and a command (a trigger, a toggle,
// a snapshot switch) is never folded.
//
// Each work queued posts one run to the GUI thread's event loop, which runs
// the oldest waiting work; runWaiting runs everything asked so far at once
// (a key that must act before the next key). Either way the work runs in the
// order it was asked.
class ControlWorkQueue
{
public:
    // Names a module for work that waits: cleared by the module's destructor
    // (GUI thread) and read only on the GUI thread.
    struct ModuleToken
    {
        OperateModule *module = nullptr;
        // Guarded by the queue's own lock: its items are to be rebuilt.
        bool rebuildDue = false;
    };

    // How a work was asked.
    struct How
    {
        // Asked by a key of the key map, whose work belongs to the key's step.
        bool fromKeyMap = false;
        // A plain value setting: a newer one of the same address from the
        // port may replace it while it is the newest waiting work.
        bool foldable = false;
        // A message of the OSC input port: the queue takes at most
        // MaxPortWaiting of them, so a flood cannot grow it without bound.
        bool fromPort = false;
    };

    enum class Asked {
        Queued, // a new work, with its own posted run
        Folded, // took the place of the newest waiting work's value
        Dropped, // the queue is full (OSC only)
    };

    // Enough for a burst of every control of a large show; far below what
    // would make the GUI thread's queue a memory problem.
    static constexpr int MaxPortWaiting = 4096;

    // Any thread. The work of the item under address (the item's registered
    // address, not an alias) in the module, with its arguments.
    static Asked ask(const std::shared_ptr<ModuleToken> &module, const QString &address, const QVariantList &args,
                     const How &how);
    // OSC reader thread, control mutex held: a message whose address no
    // listener holds now. While a module's rebuild is due (its timer runs)
    // or other work waits ahead of it (an undo that brings a slice back), it
    // waits in the queue like any work; when its turn comes and no rebuild
    // is due any more, the address is looked up again through the port and
    // the message runs there, or is dropped and the log says so. Until the
    // rebuilds are done the work asked after it of the modules whose
    // rebuild is due (its address may be theirs) waits too, and so do other
    // such messages, so that none of it overtakes it; the work of every
    // other module goes on. False when it was not taken (nothing is due and
    // nothing waits: the address does not exist).
    static bool askUnknown(OSCPort *port, const QString &address, const QVariantList &args);
    // GUI thread: the module's items are about to be rebuilt (true, when its
    // rebuild timer starts) or have just been (false). Work held for an
    // address not yet known goes on once no rebuild is due.
    static void setRebuildDue(ModuleToken *module, bool due);

    // GUI thread: runs the work asked so far, oldest first, save what is
    // held back behind a message that waits for an address (askUnknown).
    static void runWaiting();
    // Work asked and not yet run: all of it, or that of one module.
    static int waitingCount();
    static int waitingCount(const ModuleToken *module);

private:
    // GUI thread: runs the oldest waiting work that may run; false when
    // none waits or all of it waits for a rebuild. posted: one of the runs
    // that asking posted, owed again once a rebuild is done when it found
    // all the work waiting for one.
    static bool runNext(bool posted);
    static void runUnknown(OSCPort *port, const QString &address, const QVariantList &args);
    // Posts runs of the oldest waiting work to the GUI thread.
    static void postRuns(int runs);
};
