#include "control/ControlWorkQueue.h"

#include "app/LogCategory.h"
#include "control/OperateModule.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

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
};

// The OSC reader and MIDI threads ask, the GUI thread asks and takes.
struct Queue
{
    QMutex mutex;
    std::deque<Waiting> waiting; // guarded by mutex
    bool overflowLogged = false; // guarded by mutex
};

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
        if (how.fromPort && int(q.waiting.size()) >= MaxPortWaiting) {
            if (!q.overflowLogged) {
                q.overflowLogged = true;
                qCWarning(lcMsg).noquote() << QStringLiteral("OSC: %1 calls wait for the GUI thread; newer messages "
                                                             "are dropped until they ran (first dropped: %2)")
                                                  .arg(MaxPortWaiting)
                                                  .arg(address);
            }
            return Asked::Dropped;
        }
        q.waiting.push_back(Waiting{module, address, args, how.fromKeyMap, how.foldable, how.fromPort});
    }
    // One run per work queued: there are never fewer runs posted than works
    // waiting, and a run that finds none (runWaiting came first) does nothing.
    QMetaObject::invokeMethod(app, [] { runNext(); }, Qt::QueuedConnection);
    return Asked::Queued;
}

void ControlWorkQueue::runWaiting()
{
    // What the work asks in turn was asked after this call: its own runs
    // take it. A work that opens a window of its own lets the posted runs
    // take the rest, still oldest first.
    int asked = waitingCount();
    while (asked-- > 0 && runNext()) {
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

bool ControlWorkQueue::runNext()
{
    Queue &q = queue();
    Waiting next;
    {
        QMutexLocker locker(&q.mutex);
        if (q.waiting.empty())
            return false;
        next = std::move(q.waiting.front());
        q.waiting.pop_front();
        if (q.waiting.empty())
            q.overflowLogged = false;
    }
    OperateModule *module = next.module->module;
    if (!module) {
        qCInfo(lcMsg).noquote() << QStringLiteral("%1: not run, what it was asked of is gone.").arg(next.address);
        return true;
    }
    module->runWork(next.address, next.args, next.fromKeyMap);
    return true;
}
