#include "control/ControlWorkQueue.h"

#include "app/FoldingLine.h"
#include "app/LogCategory.h"
#include "control/ControlMutex.h"
#include "control/OSCPort.h"
#include "control/OperateModule.h"
#include "control/OperateSystemController.h"
#include "control/OperatedItem.h"
#include "control/RemotePowerPolicy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

namespace {

struct Waiting
{
    std::shared_ptr<ControlWorkQueue::ModuleToken> module;
    // Names the item for folding only (the line's key).
    const void *item = nullptr;
    QString address;
    QVector<QVariant> args;
    bool fromKeyMap = false;
    bool foldable = false;
    bool fromPort = false;
    bool setsValue = false;
    QVariant bound;
    std::shared_ptr<const std::function<void(const QVariant &, const QVariantList &)>> boundWork;
    // Names again what the address names, when work that ran ahead of this
    // one changed what addresses name (an undo that brought a slice back).
    std::shared_ptr<const std::function<QVariant(const QVector<QVariant> &)>> binder;
    // A message whose address was not known when it came: looked up again
    // when it runs, through the port it came from, or (no port) through the
    // controller as keys, MIDI and relayed values are.
    bool unknown = false;
    bool throughPort = false;
    QPointer<OSCPort> port;
};

using Line = FoldingLine<Waiting, const void *>;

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
    // All guarded by mutex. What waits, by the rule of the line: by the
    // item, not its address, so the reader thread hashes no text. An item
    // rebuilt under its address is another item (its newer values do not
    // fold into what the old one left), and an item made anew where a
    // deleted one was is told apart by its module and address.
    Line waiting;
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

Queue &queue()
{
    static Queue q;
    return q;
}

// Queue lock held: the oldest work that may run now. A message whose
// address a module's rebuild may bring waits while any rebuild is due, and
// holds back what came after it for the modules whose rebuild is due (its
// address may be theirs) and the other messages that wait like it; the work
// of every other module goes on in its order.
Line::iterator firstRunnable(Queue &q)
{
    bool addressAwaited = false;
    for (auto it = q.waiting.begin(); it != q.waiting.end(); ++it) {
        const Waiting &w = it->entry;
        if (w.unknown) {
            if (q.rebuildsDue == 0)
                return it;
            addressAwaited = true;
            continue;
        }
        if (!addressAwaited || !w.module->rebuildDue)
            return it;
    }
    return q.waiting.end();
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

// Queue lock held: whether the port's cap leaves no room.
bool portFull(Queue &q)
{
    return q.waiting.size() >= ControlWorkQueue::MaxPortWaiting;
}

// Queue lock held: a value of the port that a newer one of its address
// follows went to make room; the log says so once per flood.
void tellEvicted(Queue &q, const Line::Node &gone)
{
    if (!q.waiting.firstEvictionNote())
        return;
    qCWarning(lcMsg).noquote() << QStringLiteral("OSC: %1 calls wait for the GUI thread; values that a newer value "
                                                 "of their address follows are dropped (first: %2)")
                                      .arg(ControlWorkQueue::MaxPortWaiting)
                                      .arg(gone.entry.address);
}

// Queue lock held: a command of the port refused at the cap.
void tellRefused(Queue &q, const QString &address)
{
    if (!q.waiting.firstDropNote())
        return;
    qCWarning(lcMsg).noquote() << QStringLiteral("OSC: %1 calls wait for the GUI thread; commands are dropped "
                                                 "until they ran (first dropped: %2)")
                                      .arg(ControlWorkQueue::MaxPortWaiting)
                                      .arg(address);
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
    Line::Ask ask;
    ask.key = item ? &item : nullptr;
    ask.value = how.foldable;
    // Only OSC folds: a MIDI note or a key may send the same -1 (flip)
    // twice to an item that otherwise takes values.
    ask.folds = how.foldable && how.fromPort;
    ask.capped = how.fromPort;
    Waiting work;
    work.module = module;
    work.item = item;
    work.address = address;
    work.args = args;
    work.fromKeyMap = how.fromKeyMap;
    work.foldable = how.foldable;
    work.fromPort = how.fromPort;
    work.setsValue = how.setsValue;
    work.bound = std::move(how.bound);
    work.boundWork = std::move(how.boundWork);
    work.binder = std::move(how.binder);
    const Line::Added added = q.waiting.add(
        ask, std::move(work),
        // The same address naming another thing (a slice deleted before
        // the older value came, another one after) is another target.
        [](const Waiting &older, const Waiting &newer) {
            return older.module == newer.module
                && (older.address.isSharedWith(newer.address) || older.address == newer.address)
                && sameBound(older.bound, newer.bound);
        },
        [](Waiting &older, Waiting &newer) { assignArgs(older.args, newer.args); }, [&q] { return portFull(q); },
        [&q](const Line::Node &gone) { tellEvicted(q, gone); });
    switch (added) {
    case Line::Added::Folded:
        return ControlWorkQueue::Asked::Folded;
    case Line::Added::Dropped:
        tellRefused(q, address);
        return ControlWorkQueue::Asked::Dropped;
    case Line::Added::Queued:
        break;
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

// GUI thread only: works of the queue running now, nested included, with
// their serials (innermost last).
int workRunning = 0;
std::vector<quint64> runningSerials;
// GUI thread only: changes whenever what addresses name changes
// (ControlWorkQueue::namesChanged).
quint64 namesEpoch = 0;

// Unknown addresses said in the log: each once per burst, a burst ending
// when the address has not come for BurstGapMs. Any thread.
class UnknownNotes
{
public:
    static constexpr qint64 BurstGapMs = 1000;
    // Distinct addresses said per burst at most; a flood of made-up
    // addresses then says so once.
    static constexpr int MaxAddresses = 256;

    void tell(const QString &address, const QString &text)
    {
        {
            QMutexLocker locker(&m_mutex);
            if (!m_clock.isValid())
                m_clock.start();
            const qint64 now = m_clock.elapsed();
            auto it = m_lastSeen.find(address);
            if (it != m_lastSeen.end()) {
                const bool sameBurst = now - it.value() < BurstGapMs;
                it.value() = now;
                if (sameBurst)
                    return;
            } else {
                if (m_lastSeen.size() >= MaxAddresses) {
                    for (auto old = m_lastSeen.begin(); old != m_lastSeen.end();) {
                        if (now - old.value() >= BurstGapMs)
                            old = m_lastSeen.erase(old);
                        else
                            ++old;
                    }
                }
                if (m_lastSeen.size() >= MaxAddresses) {
                    if (!m_floodTold) {
                        m_floodTold = true;
                        qCWarning(lcMsg).noquote()
                            << QStringLiteral("Messages for %1 addresses that do not exist came at once; the further "
                                              "ones are not said one by one.")
                                   .arg(MaxAddresses);
                    }
                    return;
                }
                m_floodTold = false;
                m_lastSeen.insert(address, now);
            }
        }
        qCWarning(lcMsg).noquote() << text;
    }

private:
    QMutex m_mutex;
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_lastSeen;
    bool m_floodTold = false;
};

UnknownNotes &unknownNotes()
{
    static UnknownNotes notes;
    return notes;
}

} // namespace

void ControlWorkQueue::tellUnknown(const QString &address)
{
    unknownNotes().tell(address, QStringLiteral("%1: not run, the address does not exist.").arg(address));
}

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
        if (how.boundWork || how.bound.isValid() || how.binder) {
            how.bound = QVariant();
            how.boundWork.reset();
            how.binder.reset();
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
            if (how.boundWork || how.bound.isValid() || how.binder) {
                each.how.bound = std::move(how.bound);
                each.how.boundWork = std::move(how.boundWork);
                each.how.binder = std::move(how.binder);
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
    return askUnknownLocked(port, address, args, true, false);
}

bool ControlWorkQueue::askUnknownAddress(const QString &address, const QVector<QVariant> &args, bool fromKeyMap)
{
    if (!QCoreApplication::instance())
        return false;
    if (gatheringDepth > 0)
        joinGathered();
    return askUnknownLocked(nullptr, address, args, false, fromKeyMap);
}

bool ControlWorkQueue::askUnknownLocked(OSCPort *port, const QString &address, const QVector<QVariant> &args,
                                        bool fromPort, bool fromKeyMap)
{
    Queue &q = queue();
    bool post = false;
    bool taken = true;
    {
        const QueueLocker locker(q.mutex);
        if (q.rebuildsDue == 0 && q.waiting.isEmpty() && q.running == 0) {
            // Nothing due, nothing waits and nothing runs that could bring
            // it: it does not exist.
            taken = false;
        } else {
            // What it is (a value or a command) is known only once it runs:
            // it counts as a command, and at the port's cap it goes like one.
            Line::Ask ask;
            ask.capped = fromPort;
            Waiting unknown;
            unknown.address = address;
            unknown.args = args;
            unknown.fromPort = fromPort;
            unknown.fromKeyMap = fromKeyMap;
            unknown.unknown = true;
            unknown.throughPort = port != nullptr;
            unknown.port = port;
            const Line::Added added = q.waiting.add(
                ask, std::move(unknown), [](const Waiting &, const Waiting &) { return false; },
                [](Waiting &, Waiting &) {},
                [&q] { return portFull(q); }, [&q](const Line::Node &gone) { tellEvicted(q, gone); });
            if (added == Line::Added::Dropped) {
                tellRefused(q, address);
            } else {
                post = !q.passPosted;
                q.passPosted = true;
            }
        }
    }
    if (!taken) {
        tellUnknown(address);
        return false;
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

void ControlWorkQueue::namesChanged()
{
    ++namesEpoch;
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
        asked = q.waiting.size();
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
    return q.waiting.size();
}

int ControlWorkQueue::waitingCount(const ModuleToken *module)
{
    Queue &q = queue();
    const QueueLocker locker(q.mutex);
    return int(std::count_if(q.waiting.begin(), q.waiting.end(),
                             [module](const Line::Node &w) { return w.entry.module.get() == module; }));
}

void ControlWorkQueue::projectReplacing()
{
    // Inside a work of the queue (a desk's command that replaces the
    // project) what waits came after it: it is for the new project.
    if (workRunning > 0)
        return;
    runWaiting();
}

void ControlWorkQueue::projectReplaced()
{
    Queue &q = queue();
    // What came after the running work that replaced the project is meant
    // for the new one; everything else was asked of the project that is
    // gone.
    const quint64 before = runningSerials.empty() ? std::numeric_limits<quint64>::max() : runningSerials.back();
    int dropped = 0;
    QString first;
    {
        const QueueLocker locker(q.mutex);
        for (auto it = q.waiting.begin(); it != q.waiting.end();) {
            const auto next = std::next(it);
            if (it->serial < before) {
                if (first.isEmpty())
                    first = it->entry.address;
                q.waiting.erase(it);
                ++dropped;
            }
            it = next;
        }
    }
    if (dropped > 0) {
        qCWarning(lcMsg).noquote()
            << QStringLiteral("%1 desk messages that came before the project was replaced were dropped (first: %2).")
                   .arg(dropped)
                   .arg(first);
    }
}

// GUI thread: work that ran ahead of the waiting messages changed what
// addresses name (an undo brought a slice back, a delete took one away):
// each message that came after it names what its address names now, that
// is once everything that came before it has run. Messages that came before
// that work keep what they named.
void ControlWorkQueue::rebindBehind(quint64 serial)
{
    QMutexLocker control(controlMutex());
    Queue &q = queue();
    const QueueLocker locker(q.mutex);
    for (auto it = q.waiting.begin(); it != q.waiting.end(); ++it) {
        Waiting &w = it->entry;
        if (it->serial <= serial || !w.binder || !w.module->module)
            continue;
        w.bound = (*w.binder)(w.args);
    }
}

bool ControlWorkQueue::runNext(bool pass)
{
    Queue &q = queue();
    Waiting next;
    quint64 serial = 0;
    // The rebuilds made for a message that waits for its address, each at
    // most once here: one that leaves its rebuild due is waited for.
    QVector<ModuleToken *> rebuilt;
    {
        QueueLocker locker(q.mutex);
        if (q.waiting.isEmpty())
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
            if (q.waiting.isEmpty())
                return false;
            runnable = firstRunnable(q);
        }
        if (runnable == q.waiting.end()) {
            if (pass)
                q.passOwed = true;
            return false;
        }
        next = std::move(runnable->entry);
        serial = runnable->serial;
        q.waiting.erase(runnable);
        ++q.running;
    }
    ++workRunning;
    runningSerials.push_back(serial);
    const quint64 epoch = namesEpoch;
    const auto ran = qScopeGuard([&q, serial, epoch] {
        --workRunning;
        runningSerials.pop_back();
        {
            const QueueLocker locker(q.mutex);
            --q.running;
        }
        if (namesEpoch != epoch)
            rebindBehind(serial);
    });
    if (next.unknown) {
        runUnknown(next.throughPort ? next.port.data() : nullptr, next.throughPort, next.address,
                   next.args.toList(), next.fromKeyMap);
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

void ControlWorkQueue::runUnknown(OSCPort *port, bool throughPort, const QString &address, const QVariantList &args,
                                  bool fromKeyMap)
{
    OperateModule *module = nullptr;
    QString registered;
    {
        QMutexLocker locker(controlMutex());
        OperatedItem *item = nullptr;
        if (throughPort) {
            item = port ? port->itemFor(address) : nullptr;
            if (item && item->isPowerControl() && !RemotePowerPolicy::allowed()) {
                RemotePowerPolicy::logRefused(address);
                return;
            }
        } else {
            const QList<OperatedItem *> items = OperateSystemController::instance()->itemsFor(address);
            item = items.value(0);
        }
        if (item) {
            module = item->module();
            registered = item->address();
        }
    }
    if (!module) {
        tellUnknown(address);
        return;
    }
    module->runWork(registered, args, fromKeyMap);
}
