#include "control/ControlWorkQueue.h"

#include "app/LogCategory.h"
#include "control/OperateModule.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

#include <deque>

namespace {

struct Waiting
{
    std::shared_ptr<ControlWorkQueue::ModuleToken> module;
    QString address;
    QVariantList args;
    bool fromKeyMap = false;
};

// Guarded by queueMutex(): the OSC reader and MIDI threads ask, the GUI
// thread takes.
QMutex &queueMutex()
{
    static QMutex mutex;
    return mutex;
}

std::deque<Waiting> &queue()
{
    static std::deque<Waiting> waiting;
    return waiting;
}

} // namespace

void ControlWorkQueue::ask(const std::shared_ptr<ModuleToken> &module, const QString &address,
                           const QVariantList &args, bool fromKeyMap)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !module)
        return;
    {
        QMutexLocker locker(&queueMutex());
        queue().push_back(Waiting{module, address, args, fromKeyMap});
    }
    // One run per call asked: there are never fewer runs posted than calls
    // waiting, and a run that finds none (runWaiting came first) does nothing.
    QMetaObject::invokeMethod(app, [] { runNext(); }, Qt::QueuedConnection);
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
    QMutexLocker locker(&queueMutex());
    return int(queue().size());
}

bool ControlWorkQueue::runNext()
{
    Waiting next;
    {
        QMutexLocker locker(&queueMutex());
        if (queue().empty())
            return false;
        next = std::move(queue().front());
        queue().pop_front();
    }
    OperateModule *module = next.module->module;
    if (!module) {
        qCInfo(lcMsg).noquote() << QStringLiteral("%1: not run, what it was asked of is gone.").arg(next.address);
        return true;
    }
    module->runWork(next.address, next.args, next.fromKeyMap);
    return true;
}
