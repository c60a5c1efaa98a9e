#include "control/ControlWorkQueue.h"

#include "app/LogCategory.h"
#include "control/ControlMutex.h"
#include "control/OSCPort.h"
#include "control/OperateModule.h"
#include "control/OperatedItem.h"
#include "control/RemotePowerPolicy.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutexLocker>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <list>
#include <vector>

namespace {

struct Waiting
{
    std::shared_ptr<ControlWorkQueue::ModuleToken> module;
    const void *item = nullptr;
    QString address;
    QVector<QVariant> args;
    // Order of asking: a value folds into an older one only when no command
    // was asked after that one.
    quint64 serial = 0;
    bool fromKeyMap = false;
    bool foldable = false;
    bool fromPort = false;
    // A value of the port that a newer work of its address follows: the
    // first to go when the port's cap is met.
    bool superseded = false;
    bool setsValue = false;
    QVariant bound;
    std::shared_ptr<const std::function<void(const QVariant &, const QVariantList &)>> boundWork;
    // A message whose address was not known when it came: looked up again
    // through the port when it runs.
    bool unknown = false;
    QPointer<OSCPort> port;
};

using WaitingList = std::list<Waiting>;

// The queue's lock. The OSC reader takes it for every datagram, and everyone
// holds it only for a few steps on the list (the longest: a full bundle's
// messages joining, some microseconds), so it is a light one: taking it is
// one atomic exchange and letting go a plain store, where a mutex spends an
// atomic operation on each. A thread that finds it held waits spinning for
// about as long as the longest hold, then gives up its time slice between
// tries.
class QueueLock
{
public:
    void lock()
    {
        if (!m_held.exchange(true, std::memory_order_acquire))
            return;
        for (int tries = 0;; ++tries) {
            if (tries < SpinTries)
                pause();
            else
                QThread::yieldCurrentThread();
            if (!m_held.load(std::memory_order_relaxed) && !m_held.exchange(true, std::memory_order_acquire))
                return;
        }
    }
    void unlock() { m_held.store(false, std::memory_order_release); }

private:
    static void pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    static constexpr int SpinTries = 1000;
    std::atomic<bool> m_held{false};
};

class QueueLocker
{
public:
    explicit QueueLocker(QueueLock &lock)
        : m_lock(lock)
    {
        m_lock.lock();
    }
    ~QueueLocker()
    {
        if (m_held)
            m_lock.unlock();
    }
    // Let go for a call that may ask work of its own, taken again after it.
    void unlock()
    {
        m_lock.unlock();
        m_held = false;
    }
    void relock()
    {
        m_lock.lock();
        m_held = true;
    }
    QueueLocker(const QueueLocker &) = delete;
    QueueLocker &operator=(const QueueLocker &) = delete;

private:
    QueueLock &m_lock;
    bool m_held = true;
};

// The OSC reader and MIDI threads ask, the GUI thread asks and takes.
struct Queue
{
    QueueLock mutex;
    // All guarded by mutex.
    WaitingList waiting;
    // The newest waiting work asked of each item. By the item, not its
    // address: the reader thread then hashes no text. An item rebuilt under
    // its address is another item (its newer values do not fold into what
    // the old one left), and an item made anew where a deleted one was is
    // told apart by its module and address.
    QHash<const void *, WaitingList::iterator> newest;
    quint64 serial = 0;
    // The serial of the newest command asked (a work that is no value, or
    // a message whose address is not known yet): no value folds across it.
    quint64 lastCommand = 0;
    // Values of the port that a newer work of their address follows.
    int superseded = 0;
    bool evictionLogged = false;
    bool dropLogged = false;
    int rebuildsDue = 0;
    // The modules whose rebuild is due (cleared by a module's destructor).
    QVector<ControlWorkQueue::ModuleToken *> due;
    bool passPosted = false;
    // A pass found the oldest work waiting for a rebuild: posted again once
    // none is due.
    bool passOwed = false;
    // Works taken from the queue and not yet done. One may change the
    // project (an undo, a delete) before it says a rebuild is due: a message
    // for an address not known meanwhile waits for it to end.
    int running = 0;
};

// Queue lock held: the oldest work that may run now. A message whose
// address a module's rebuild may bring waits while any rebuild is due, and
// holds back what came after it for the modules whose rebuild is due (its
// address may be theirs) and the other messages that wait like it; the work
// of every other module goes on in its order.
WaitingList::iterator firstRunnable(Queue &q)
{
    bool addressAwaited = false;
    for (auto it = q.waiting.begin(); it != q.waiting.end(); ++it) {
        if (it->unknown) {
            if (q.rebuildsDue == 0)
                return it;
            addressAwaited = true;
            continue;
        }
        if (!addressAwaited || !it->module->rebuildDue)
            return it;
    }
    return q.waiting.end();
}

Queue &queue()
{
    static Queue q;
    return q;
}

// Copies value by value into the waiting array: sharing the message's would
// make the reader's reused message allocate anew for the next datagram.
void assignArgs(QVector<QVariant> &to, const QVector<QVariant> &from)
{
    if (to.size() == from.size() && to.isDetached())
        std::copy(from.cbegin(), from.cend(), to.begin());
    else
        to = from;
}

// Queue lock held: room for one more message of the port. At the cap the
// oldest value that a newer one of its address follows goes, with one log
// line per flood; when there is none, a command is refused (false, logged
// once per flood) and a value is taken all the same: it is the newest of
// its address, and there is at most one such per address.
bool portRoom(Queue &q, const QString &address, bool value)
{
    if (int(q.waiting.size()) < ControlWorkQueue::MaxPortWaiting)
        return true;
    if (q.superseded > 0) {
        for (auto it = q.waiting.begin(); it != q.waiting.end(); ++it) {
            if (!it->superseded)
                continue;
            if (!q.evictionLogged) {
                q.evictionLogged = true;
                qCWarning(lcMsg).noquote()
                    << QStringLiteral("OSC: %1 calls wait for the GUI thread; values that a newer value of their "
                                      "address follows are dropped (first: %2)")
                           .arg(ControlWorkQueue::MaxPortWaiting)
                           .arg(it->address);
            }
            --q.superseded;
            q.waiting.erase(it);
            return true;
        }
    }
    if (value)
        return true;
    if (!q.dropLogged) {
        q.dropLogged = true;
        qCWarning(lcMsg).noquote() << QStringLiteral("OSC: %1 calls wait for the GUI thread; commands are dropped "
                                                     "until they ran (first dropped: %2)")
                                          .arg(ControlWorkQueue::MaxPortWaiting)
                                          .arg(address);
    }
    return false;
}

// Queue lock held: the work leaves the queue (run or dropped).
void forget(Queue &q, WaitingList::iterator it)
{
    if (it->superseded)
        --q.superseded;
    if (it->item) {
        const auto newest = q.newest.find(it->item);
        if (newest != q.newest.end() && newest.value() == it)
            q.newest.erase(newest);
    }
    q.waiting.erase(it);
    if (q.waiting.empty()) {
        q.evictionLogged = false;
        q.dropLogged = false;
    }
}

// Two targets are the same thing when they named the same (most items name
// nothing: no comparison of variants for them).
bool sameBound(const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    return a == b;
}

// Queue lock held: one work joins the queue; post tells whether a pass is to
// be posted.
ControlWorkQueue::Asked askLocked(Queue &q, const std::shared_ptr<ControlWorkQueue::ModuleToken> &module,
                                  const void *item, const QString &address, const QVector<QVariant> &args,
                                  ControlWorkQueue::How &how, bool &post)
{
    const auto older = item ? q.newest.find(item) : q.newest.end();
    // The same address naming another thing (a slice deleted before the
    // older value came, another one after) is another target.
    const bool same = older != q.newest.end() && older.value()->module == module &&
                      (older.value()->address.isSharedWith(address) || older.value()->address == address) &&
                      sameBound(older.value()->bound, how.bound);
    // Only OSC folds: a MIDI note or a key may send the same -1 (flip)
    // twice to an item that otherwise takes values.
    if (how.foldable && how.fromPort && same) {
        Waiting &waiting = *older.value();
        if (waiting.foldable && waiting.fromPort && waiting.serial > q.lastCommand) {
            assignArgs(waiting.args, args);
            return ControlWorkQueue::Asked::Folded;
        }
    }
    if (how.fromPort && !portRoom(q, address, how.foldable))
        return ControlWorkQueue::Asked::Dropped;
    Waiting work;
    work.module = module;
    work.item = item;
    work.address = address;
    work.args = args;
    work.serial = ++q.serial;
    work.fromKeyMap = how.fromKeyMap;
    work.foldable = how.foldable;
    work.fromPort = how.fromPort;
    work.setsValue = how.setsValue;
    work.bound = std::move(how.bound);
    work.boundWork = std::move(how.boundWork);
    q.waiting.push_back(std::move(work));
    if (!how.foldable)
        q.lastCommand = q.serial;
    const auto added = std::prev(q.waiting.end());
    if (same) {
        Waiting &before = *older.value();
        if (before.fromPort && before.foldable && !before.superseded) {
            before.superseded = true;
            ++q.superseded;
        }
        older.value() = added;
    } else if (item) {
        // A stale entry (another item made where a deleted one was)
        // loses its place: that work is no newer one's older value.
        if (older != q.newest.end())
            older.value()->item = nullptr;
        q.newest.insert(item, added);
    }
    if (!q.passPosted) {
        q.passPosted = true;
        post = true;
    }
    return ControlWorkQueue::Asked::Queued;
}

// A message of the port gathered by a PortBatch: where its module, address
// and arguments are (the caller keeps them until the batch ends).
struct Gathered
{
    const std::shared_ptr<ControlWorkQueue::ModuleToken> *module = nullptr;
    const void *item = nullptr;
    const QString *address = nullptr;
    const QVector<QVariant> *args = nullptr;
    ControlWorkQueue::How how;
};

// Per thread: the batch open on it. The entries are kept from datagram to
// datagram, so gathering allocates nothing once they are there.
struct Gathering
{
    int used = 0;
    std::vector<Gathered> asks;
};

thread_local Gathering gathering;
// How many batches are open on the thread: a plain value, which every ask
// reads without the first-use check that the entries' storage costs.
thread_local int gatheringDepth = 0;

// GUI thread only: works of the queue running now, nested included.
int workRunning = 0;

} // namespace

void ControlWorkQueue::joinGathered()
{
    Gathering &g = gathering;
    if (g.used == 0)
        return;
    Queue &q = queue();
    bool post = false;
    {
        const QueueLocker locker(q.mutex);
        for (int i = 0; i < g.used; ++i) {
            Gathered &each = g.asks[size_t(i)];
            askLocked(q, *each.module, each.item, *each.address, *each.args, each.how, post);
        }
    }
    // What a bound work holds is not kept alive by an old entry.
    for (int i = 0; i < g.used; ++i) {
        ControlWorkQueue::How &how = g.asks[size_t(i)].how;
        if (how.boundWork || how.bound.isValid()) {
            how.bound = QVariant();
            how.boundWork.reset();
        }
    }
    g.used = 0;
    if (post)
        postPass();
}

ControlWorkQueue::PortBatch::PortBatch()
{
    ++gatheringDepth;
}

ControlWorkQueue::PortBatch::~PortBatch()
{
    if (--gatheringDepth == 0)
        joinGathered();
}

ControlWorkQueue::Asked ControlWorkQueue::ask(const std::shared_ptr<ModuleToken> &module, const void *item,
                                              const QString &address, const QVector<QVariant> &args, How &&how)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !module)
        return Asked::Dropped;
    if (gatheringDepth > 0) {
        Gathering &g = gathering;
        if (how.fromPort) {
            if (g.used == int(g.asks.size()))
                g.asks.emplace_back();
            Gathered &each = g.asks[size_t(g.used++)];
            each.module = &module;
            each.item = item;
            each.address = &address;
            each.args = &args;
            each.how.fromKeyMap = how.fromKeyMap;
            each.how.foldable = how.foldable;
            each.how.fromPort = how.fromPort;
            each.how.setsValue = how.setsValue;
            // Entries of earlier datagrams hold no bound (joinGathered).
            if (how.boundWork || how.bound.isValid()) {
                each.how.bound = std::move(how.bound);
                each.how.boundWork = std::move(how.boundWork);
            }
            return Asked::Queued;
        }
        joinGathered();
    }
    Queue &q = queue();
    bool post = false;
    Asked asked;
    {
        const QueueLocker locker(q.mutex);
        asked = askLocked(q, module, item, address, args, how, post);
    }
    if (post)
        postPass();
    return asked;
}

void ControlWorkQueue::postPass()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { runPass(); }, Qt::QueuedConnection);
}

bool ControlWorkQueue::askUnknown(OSCPort *port, const QString &address, const QVector<QVariant> &args)
{
    if (!QCoreApplication::instance() || !port)
        return false;
    // The messages of the datagram before it go first.
    if (gatheringDepth > 0)
        joinGathered();
    Queue &q = queue();
    bool post = false;
    {
        const QueueLocker locker(q.mutex);
        if (q.rebuildsDue == 0 && q.waiting.empty() && q.running == 0)
            return false;
        // What it is (a value or a command) is known only once it runs: it
        // counts as a command, and at the cap it goes like one.
        if (!portRoom(q, address, false))
            return true;
        Waiting unknown;
        unknown.address = address;
        unknown.args = args;
        unknown.serial = ++q.serial;
        unknown.fromPort = true;
        unknown.unknown = true;
        unknown.port = port;
        q.waiting.push_back(std::move(unknown));
        q.lastCommand = q.serial;
        post = !q.passPosted;
        q.passPosted = true;
    }
    if (post)
        postPass();
    return true;
}

void ControlWorkQueue::setRebuildDue(ModuleToken *module, bool due)
{
    if (!module)
        return;
    Queue &q = queue();
    bool post = false;
    {
        const QueueLocker locker(q.mutex);
        if (module->rebuildDue == due)
            return;
        module->rebuildDue = due;
        q.rebuildsDue += due ? 1 : -1;
        if (due)
            q.due.append(module);
        else
            q.due.removeAll(module);
        // The work of this module held back behind a message that waits
        // for an address may go on now; a pass that still finds all of it
        // held is owed again.
        if (!due && q.passOwed) {
            q.passOwed = false;
            post = !q.passPosted;
            q.passPosted = true;
        }
    }
    if (post)
        postPass();
}

void ControlWorkQueue::runWaiting()
{
    // What the work asks in turn was asked after this call: a pass takes
    // it. A work that opens a window of its own lets a pass take the rest,
    // still oldest first.
    int asked = waitingCount();
    while (asked-- > 0 && runNext(false)) {
    }
}

void ControlWorkQueue::runPass()
{
    Queue &q = queue();
    int asked = 0;
    {
        const QueueLocker locker(q.mutex);
        // Work asked from now on posts the next pass: it runs after this
        // one, and after the event loop has painted what this one changed.
        // A work that runs an event loop of its own lets that pass take the
        // rest meanwhile.
        q.passPosted = false;
        asked = int(q.waiting.size());
    }
    while (asked-- > 0 && runNext(true)) {
    }
}

bool ControlWorkQueue::runArrivedBefore()
{
    if (workRunning > 0 || waitingCount() == 0)
        return false;
    runWaiting();
    return true;
}

int ControlWorkQueue::waitingCount()
{
    Queue &q = queue();
    const QueueLocker locker(q.mutex);
    return int(q.waiting.size());
}

int ControlWorkQueue::waitingCount(const ModuleToken *module)
{
    Queue &q = queue();
    const QueueLocker locker(q.mutex);
    return int(std::count_if(q.waiting.cbegin(), q.waiting.cend(),
                             [module](const Waiting &w) { return w.module.get() == module; }));
}

bool ControlWorkQueue::runNext(bool pass)
{
    Queue &q = queue();
    Waiting next;
    // The rebuilds made for a message that waits for its address, each at
    // most once here: one that leaves its rebuild due is waited for.
    QVector<ModuleToken *> rebuilt;
    {
        QueueLocker locker(q.mutex);
        if (q.waiting.empty())
            return false;
        auto runnable = firstRunnable(q);
        // The oldest work waits for an address a due rebuild may bring
        // (firstRunnable passes over only such messages): rather than let
        // what came after it go first, or wait for the modules' timers, the
        // rebuilds are made now and it runs in its turn. Not inside a work
        // that runs an event loop of its own: a rebuild deletes the items,
        // that work's own among them.
        while (runnable != q.waiting.begin() && workRunning == 0) {
            ModuleToken *module = nullptr;
            for (ModuleToken *due : qAsConst(q.due)) {
                if (due->rebuildNow && !rebuilt.contains(due)) {
                    module = due;
                    break;
                }
            }
            if (!module)
                break;
            rebuilt.append(module);
            const std::function<void()> rebuild = module->rebuildNow;
            locker.unlock();
            rebuild();
            locker.relock();
            if (q.waiting.empty())
                return false;
            runnable = firstRunnable(q);
        }
        if (runnable == q.waiting.end()) {
            if (pass)
                q.passOwed = true;
            return false;
        }
        next = *runnable;
        forget(q, runnable);
        ++q.running;
    }
    ++workRunning;
    const auto ran = qScopeGuard([&q] {
        --workRunning;
        const QueueLocker locker(q.mutex);
        --q.running;
    });
    if (next.unknown) {
        runUnknown(next.port, next.address, next.args.toList());
        return true;
    }
    OperateModule *module = next.module->module;
    if (!module) {
        qCInfo(lcMsg).noquote() << QStringLiteral("%1: not run, what it was asked of is gone.").arg(next.address);
        return true;
    }
    if (next.boundWork) {
        module->runBoundWork(next.address, next.bound, next.boundWork, next.args.toList(), next.fromKeyMap,
                             next.setsValue, next.foldable);
        return true;
    }
    module->runWork(next.address, next.args.toList(), next.fromKeyMap);
    return true;
}

void ControlWorkQueue::runUnknown(OSCPort *port, const QString &address, const QVariantList &args)
{
    OperateModule *module = nullptr;
    QString registered;
    {
        QMutexLocker locker(controlMutex());
        OperatedItem *item = port ? port->itemFor(address) : nullptr;
        if (item && item->isPowerControl() && !RemotePowerPolicy::allowed()) {
            RemotePowerPolicy::logRefused(address);
            return;
        }
        if (item) {
            module = item->module();
            registered = item->address();
        }
    }
    if (!module) {
        qCWarning(lcMsg).noquote() << QStringLiteral("%1: not run, the address does not exist.").arg(address);
        return;
    }
    module->runWork(registered, args, false);
}
