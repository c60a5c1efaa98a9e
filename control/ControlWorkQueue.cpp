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
#include <QScopeGuard>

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
    bool setsValue = false;
    QVariant bound;
    std::shared_ptr<const std::function<void(const QVariant &, const QVariantList &)>> boundWork;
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
            if (newest.foldable && newest.fromPort && newest.module == module && newest.address == address
                && newest.bound == how.bound) {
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
        work.setsValue = how.setsValue;
        work.bound = how.bound;
        work.boundWork = how.boundWork;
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
        if (q.rebuildsDue == 0) {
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

namespace {
// GUI thread only: works of the queue running now, nested included.
int workRunning = 0;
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
        // Its address may come with the rebuild: it, and all behind it,
        // wait for that.
        if (q.waiting.front().unknown && q.rebuildsDue > 0) {
            if (posted)
                ++q.owedRuns;
            return false;
        }
        next = std::move(q.waiting.front());
        q.waiting.pop_front();
        if (q.waiting.empty())
            q.overflowLogged = false;
    }
    ++workRunning;
    const auto ran = qScopeGuard([] { --workRunning; });
    if (next.unknown) {
        runUnknown(next.port, next.address, next.args);
        return true;
    }
    OperateModule *module = next.module->module;
    if (!module) {
        qCInfo(lcMsg).noquote() << QStringLiteral("%1: not run, what it was asked of is gone.").arg(next.address);
        return true;
    }
    if (next.boundWork) {
        module->runBoundWork(next.address, next.bound, next.boundWork, next.args, next.fromKeyMap, next.setsValue,
                             next.foldable);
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
