#include "control/ControlWorkQueue.h"

#include "app/LogCategory.h"
#include "control/ControlMutex.h"
#include "control/OSCPort.h"
#include "control/OperateModule.h"
#include "control/OperatedItem.h"
#include "control/RemotePowerPolicy.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <deque>

namespace {

struct Waiting
{
    std::shared_ptr<ControlWorkQueue::ModuleToken> module;
    QString address;
    QVariantList args;
    bool fromKeyMap = false;
    bool foldable = false;
    bool fromPort = false;
    // A message whose address was not known when it came: looked up again
    // through the port when it runs.
    bool unknown = false;
    QPointer<OSCPort> port;
};

// The OSC reader and MIDI threads ask, the GUI thread asks and takes.
struct Queue
{
    QMutex mutex;
    std::deque<Waiting> waiting; // guarded by mutex
    bool overflowLogged = false; // guarded by mutex
    int rebuildsDue = 0;         // guarded by mutex
    // Posted runs that found the oldest work waiting for a rebuild; posted
    // again once none is due. Guarded by mutex.
    int owedRuns = 0;
};

// Queue lock held: the port's bound, logged once per overflow.
bool portQueueFull(Queue &q, const QString &address)
{
    if (int(q.waiting.size()) < ControlWorkQueue::MaxPortWaiting)
        return false;
    if (!q.overflowLogged) {
        q.overflowLogged = true;
        qCWarning(lcMsg).noquote() << QStringLiteral("OSC: %1 calls wait for the GUI thread; newer messages "
                                                     "are dropped until they ran (first dropped: %2)")
                                          .arg(ControlWorkQueue::MaxPortWaiting)
                                          .arg(address);
    }
    return true;
}

// Queue lock held: the oldest work that may run now. A message whose
// address a module's rebuild may bring waits while any rebuild is due, and
// holds back what came after it for the modules whose rebuild is due (its
// address may be theirs) and the other messages that wait like it; the work
// of every other module goes on in its order.
std::deque<Waiting>::iterator firstRunnable(Queue &q)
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

} // namespace

ControlWorkQueue::Asked ControlWorkQueue::ask(const std::shared_ptr<ModuleToken> &module, const QString &address,
                                              const QVariantList &args, const How &how)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !module)
        return Asked::Dropped;
    Queue &q = queue();
    {
        QMutexLocker locker(&q.mutex);
        // Only OSC folds: a MIDI note or a key may send the same -1 (flip)
        // twice to an item that otherwise takes values.
        if (how.foldable && how.fromPort && !q.waiting.empty()) {
            Waiting &newest = q.waiting.back();
            if (newest.foldable && newest.fromPort && newest.module == module && newest.address == address) {
                newest.args = args;
                return Asked::Folded;
            }
        }
        if (how.fromPort && portQueueFull(q, address))
            return Asked::Dropped;
        Waiting work;
        work.module = module;
        work.address = address;
        work.args = args;
        work.fromKeyMap = how.fromKeyMap;
        work.foldable = how.foldable;
        work.fromPort = how.fromPort;
        q.waiting.push_back(std::move(work));
    }
    // One run per work queued: there are never fewer runs posted than works
    // waiting, and a run that finds none (runWaiting came first) does nothing.
    postRuns(1);
    return Asked::Queued;
}

void ControlWorkQueue::postRuns(int runs)
{
    QCoreApplication *app = QCoreApplication::instance();
    for (int i = 0; app && i < runs; ++i)
        QMetaObject::invokeMethod(app, [] { runNext(true); }, Qt::QueuedConnection);
}

bool ControlWorkQueue::askUnknown(OSCPort *port, const QString &address, const QVariantList &args)
{
    if (!QCoreApplication::instance() || !port)
        return false;
    Queue &q = queue();
    {
        QMutexLocker locker(&q.mutex);
        if (q.rebuildsDue == 0 && q.waiting.empty())
            return false;
        if (portQueueFull(q, address))
            return true;
        Waiting unknown;
        unknown.address = address;
        unknown.args = args;
        unknown.fromPort = true;
        unknown.unknown = true;
        unknown.port = port;
        q.waiting.push_back(std::move(unknown));
    }
    postRuns(1);
    return true;
}

void ControlWorkQueue::setRebuildDue(ModuleToken *module, bool due)
{
    if (!module)
        return;
    Queue &q = queue();
    int owed = 0;
    {
        QMutexLocker locker(&q.mutex);
        if (module->rebuildDue == due)
            return;
        module->rebuildDue = due;
        q.rebuildsDue += due ? 1 : -1;
        // The work of this module held back behind a message that waits
        // for an address may go on now; a run that still finds all of it
        // held is owed again.
        if (!due) {
            owed = q.owedRuns;
            q.owedRuns = 0;
        }
    }
    postRuns(owed);
}

void ControlWorkQueue::runWaiting()
{
    // What the work asks in turn was asked after this call: its own runs
    // take it. A work that opens a window of its own lets the posted runs
    // take the rest, still oldest first.
    int asked = waitingCount();
    while (asked-- > 0 && runNext(false)) {
    }
}

int ControlWorkQueue::waitingCount()
{
    Queue &q = queue();
    QMutexLocker locker(&q.mutex);
    return int(q.waiting.size());
}

int ControlWorkQueue::waitingCount(const ModuleToken *module)
{
    Queue &q = queue();
    QMutexLocker locker(&q.mutex);
    return int(std::count_if(q.waiting.cbegin(), q.waiting.cend(),
                             [module](const Waiting &w) { return w.module.get() == module; }));
}

bool ControlWorkQueue::runNext(bool posted)
{
    Queue &q = queue();
    Waiting next;
    {
        QMutexLocker locker(&q.mutex);
        if (q.waiting.empty())
            return false;
        const auto runnable = firstRunnable(q);
        if (runnable == q.waiting.end()) {
            if (posted)
                ++q.owedRuns;
            return false;
        }
        next = std::move(*runnable);
        q.waiting.erase(runnable);
        if (q.waiting.empty())
            q.overflowLogged = false;
    }
    if (next.unknown) {
        runUnknown(next.port, next.address, next.args);
        return true;
    }
    OperateModule *module = next.module->module;
    if (!module) {
        qCInfo(lcMsg).noquote() << QStringLiteral("%1: not run, what it was asked of is gone.").arg(next.address);
        return true;
    }
    module->runWork(next.address, next.args, next.fromKeyMap);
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
