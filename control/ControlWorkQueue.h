#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include <functional>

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
// gone, is dropped and the log says so. An item whose address names a thing
// of the project by its place (slice 2) binds the thing its address names
// once everything that came before the message has run (desk messages, and
// the operator's keys and clicks, which run what came before them first):
// as it arrives, and again when work that ran ahead of it in the queue
// changed what addresses name (an undo that brought a slice back). Its work
// then acts on that thing when it runs, wherever its place is then
// (OperatedItem::setBoundWork): a change the window makes after the message
// came (a slice deleted) does not hand its value to a neighbour.
//
// A value that the OSC port delivers again for an address whose value from
// the port still waits takes that one's place, by the rule of FoldingLine:
// never across a command. So a desk that moves every fader at once leaves
// one waiting value per fader, however fast it sends.
//
// The GUI thread takes what waits in passes: one pass is posted whenever
// work joins a queue that has none posted, and it runs everything asked
// before it began, oldest first, before the event loop paints again.
// runWaiting runs everything asked so far at once (a key that must act
// before the next key). Either way the work runs in the order it was asked.
//
// The port's messages are capped (MaxPortWaiting). Beyond the cap what goes
// is never the newest value of an address: first a value that a newer one
// of its address follows (behind a command), else a new command, each said
// once in the log per flood; a new value of an address that has none
// waiting is kept, so at most one such value per address exceeds the cap.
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
        // GUI thread: makes the due rebuild now (its timer stopped), for a
        // message that waits for an address while work asked after it is
        // due to run. Empty: the rebuild is waited for.
        std::function<void()> rebuildNow;
    };

    // How a work was asked.
    struct How
    {
        // Asked by a key of the key map, whose work belongs to the key's step.
        bool fromKeyMap = false;
        // A plain value setting: a newer one of the same address from the
        // port may take its place while no command was asked since. False
        // for a command, which the work asked after it never crosses.
        bool foldable = false;
        // A message of the OSC input port: the queue takes at most
        // MaxPortWaiting of them, so a flood cannot grow it without bound.
        bool fromPort = false;
        // The item only sets state: behind a question it waits, a command
        // is refused.
        bool setsValue = false;
        // For an item whose work acts on what its address named as the
        // message came (OperatedItem::setBoundWork): what it named, and the
        // work that takes it. A later value replaces a waiting one only when
        // both named the same thing.
        QVariant bound;
        std::shared_ptr<const std::function<void(const QVariant &bound, const QVariantList &args)>> boundWork;
        // Names again what the address names (the item's binder), for a
        // message that work ahead of it changed the names for.
        std::shared_ptr<const std::function<QVariant(const QVector<QVariant> &args)>> binder;
    };

    enum class Asked {
        Queued, // a new work, with its own posted run
        Folded, // took the place of the waiting value of its address
        Dropped, // the queue is full (a command of the port), or no module
    };

    // Enough for a burst of every control of a large show; far below what
    // would make the GUI thread's queue a memory problem.
    static constexpr int MaxPortWaiting = 4096;

    // Any thread. The work of the item under address (the item's registered
    // address, not an alias) in the module, with its arguments. item names
    // the item for folding only; it is never used as an object.
    // Inside a PortBatch of the asking thread, a message of the port
    // (how.fromPort) is gathered instead (Queued is returned): address and
    // args must then stay as they are until the batch ends.
    static Asked ask(const std::shared_ptr<ModuleToken> &module, const void *item, const QString &address,
                     const QVector<QVariant> &args, How &&how);
    static Asked ask(const std::shared_ptr<ModuleToken> &module, const void *item, const QString &address,
                     const QVector<QVariant> &args, const How &how)
    {
        return ask(module, item, address, args, How(how));
    }

    // The OSC reader thread's messages of one datagram, control mutex held:
    // while one lives, the port's messages that its thread asks gather, and
    // they join the queue together when it ends, under one taking of the
    // queue's lock, in the order they were asked, as if asked one by one at
    // that moment (they fold among themselves and into what waits alike).
    // Any other ask of the thread meanwhile (askUnknown, a work that is not
    // the port's) lets what gathered join first, so the order holds. The
    // module and item of what gathered must live until it ends: the control
    // mutex, held throughout, keeps them. Nested batches join at the end of
    // the outermost.
    class PortBatch
    {
    public:
        PortBatch();
        ~PortBatch();
        PortBatch(const PortBatch &) = delete;
        PortBatch &operator=(const PortBatch &) = delete;
    };
    // OSC reader thread, control mutex held: a message whose address no
    // listener holds now. While a module's rebuild is due (its timer runs)
    // or other work waits ahead of it (an undo that brings a slice back), it
    // waits in the queue like any work; when its turn comes the due
    // rebuilds that can be made at once are made (setRebuildDue), and once
    // no rebuild is due any more, the address is looked up again through
    // the port and the message runs there, or is dropped and the log says
    // so. While a rebuild it waits for is still due (a module that cannot
    // make it at once, or a work running an event loop of its own) the
    // work asked after it of the modules whose rebuild is due (its address
    // may be theirs) waits too, and so do other such messages, so that
    // none of it overtakes it; the work of every other module goes on.
    // False when it was not taken (nothing is due, nothing waits and no
    // work of the queue runs, which could bring the address: it does not
    // exist); the log says so, once per address and burst.
    static bool askUnknown(OSCPort *port, const QString &address, const QVector<QVariant> &args);
    // The same for keys, MIDI and a slave's relayed values, whose address
    // no item holds now (control mutex held, any thread): it waits for a
    // due rebuild as OSC does and is looked up again through the controller
    // when its turn comes; what still finds no item is logged.
    static bool askUnknownAddress(const QString &address, const QVector<QVariant> &args, bool fromKeyMap);
    // "<address>: not run, the address does not exist." once per address and
    // burst (a burst ends when the address has not come for a second).
    static void tellUnknown(const QString &address);
    // GUI thread: the module's items are about to be rebuilt (true, when its
    // rebuild timer starts) or have just been (false). Work held for an
    // address not yet known goes on once no rebuild is due. When the GUI
    // thread comes to such a message, the due rebuilds of the modules that
    // can make theirs at once (ModuleToken::rebuildNow) are made then, so
    // that the message and what came after it run in their turn, before
    // the operator's next key or click and before a desk's undo asked
    // after it; only a module that cannot is waited for.
    static void setRebuildDue(ModuleToken *module, bool due);
    // GUI thread: what the addresses of a module name has changed (the
    // project's items moved, came or went). Messages that wait behind the
    // work that made the change name again what their addresses name.
    static void namesChanged();

    // GUI thread: a project is about to be replaced (a load, a new project,
    // a restored backup, a received project body): the work that came
    // before runs now, on the project it was meant for. Nothing inside a
    // work of the queue: what waits then came after that work.
    static void projectReplacing();
    // GUI thread: the project has been replaced. What still waits from
    // before (held back, or asked while the project loaded) never reaches
    // the new project: it is dropped, and the log says so. Work that came
    // after the queue's work that replaced it stays.
    static void projectReplaced();

    // GUI thread: runs the work asked so far, oldest first, save what is
    // held back behind a message that waits for an address (askUnknown).
    static void runWaiting();
    // GUI thread, as the operator's own input arrives (a key, a click): the
    // work that came before it runs first, so that the operator's command
    // meets what the desk asked before it, as they arrived. Nothing while a
    // waiting work runs (its own undo, its window's event loop). True when
    // any work ran.
    static bool runArrivedBefore();
    // Work asked and not yet run: all of it, or that of one module.
    static int waitingCount();
    static int waitingCount(const ModuleToken *module);

private:
    // GUI thread: runs the oldest waiting work; false when none waits or
    // the oldest waits for a rebuild. pass: run by a posted pass, which is
    // owed again once the rebuild is done when it found the queue waiting
    // for one.
    static bool runNext(bool pass);
    // GUI thread: the posted pass over what waits.
    static void runPass();
    static void runUnknown(OSCPort *port, bool throughPort, const QString &address, const QVariantList &args,
                           bool fromKeyMap);
    static bool askUnknownLocked(OSCPort *port, const QString &address, const QVector<QVariant> &args,
                                 bool fromPort, bool fromKeyMap);
    static void rebindBehind(quint64 serial);
    // Posts a pass over what waits to the GUI thread.
    static void postPass();
    // What a PortBatch of this thread gathered joins the queue, in its
    // order, under one taking of the lock.
    static void joinGathered();
};
