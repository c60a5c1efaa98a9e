/*
 * Finds the control item behind an address across the registered modules, and runs it or reads its
 * value. Lookups use a cache from addresses and aliases to items, which invalidCache empties and
 * the next itemsFor rebuilds. The control mutex guards the module list and the cache; it has to be
 * recursive, because execute and value hold it while itemsFor locks it again. Changes also restart
 * a timer, so that a burst of them ends in one systemChanged.
 */
#include "control/OperateSystemController.h"

#include "control/ControlMutex.h"
#include "control/ControlSteps.h"
#include "control/ControlWorkQueue.h"
#include "control/OperateModule.h"
#include "control/OperatedItem.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

OperateSystemController *OperateSystemController::instance()
{
    // Nothing here deletes the object, so modules destroyed late in shutdown can still unregister.
    // The timer is its child and moves to the GUI thread with it.
    static OperateSystemController *controller = [] {
        auto *c = new OperateSystemController;
        // Its timer must run in the GUI thread whoever asks first.
        if (QCoreApplication *app = QCoreApplication::instance())
            c->moveToThread(app->thread());
        return c;
    }();
    return controller;
}

QRecursiveMutex *OperateSystemController::mutex()
{
    return controlMutex();
}

OperateSystemController::OperateSystemController()
    : m_changeTimer(new QTimer(this))
{
    m_changeTimer->setSingleShot(true);
    m_changeTimer->setInterval(ChangeDelayMs);
    connect(m_changeTimer, &QTimer::timeout, this, &OperateSystemController::systemChanged);
}

void OperateSystemController::registerModule(OperateModule *module)
{
    {
        QMutexLocker locker(controlMutex());
        m_modules.append(module);
    }
    invalidCache();
}

void OperateSystemController::unregisterModule(OperateModule *module)
{
    {
        QMutexLocker locker(controlMutex());
        m_modules.removeAll(module);
    }
    invalidCache();
}

QList<OperateModule *> OperateSystemController::modules() const
{
    // The caller gets a copy of the list, but the modules in it are not kept alive once the lock
    // is released.
    QMutexLocker locker(controlMutex());
    return m_modules;
}

void OperateSystemController::invalidCache()
{
    {
        QMutexLocker locker(controlMutex());
        m_cacheValid = false;
        m_cache.clear();
    }
    restartChangeTimer();
}

void OperateSystemController::restartChangeTimer()
{
    // A QTimer may be started only from its own thread, so other threads post the start to its
    // event loop. Each start begins the delay again.
    if (QThread::currentThread() == thread())
        m_changeTimer->start();
    else
        QMetaObject::invokeMethod(m_changeTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

// The caller holds the control mutex, which also guards the item maps read here. Where two modules
// share an address, the one registered later is found, as its entry goes in last.
void OperateSystemController::rebuildCache()
{
    m_cache.clear();
    for (OperateModule *module : qAsConst(m_modules)) {
        const QMap<QString, OperatedItem *> &items = module->operatedItems();
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            OperatedItem *item = it.value();
            m_cache.insert(item->address(), item);
            for (const QString &alias : item->aliases())
                m_cache.insert(alias, item);
        }
    }
    m_cacheValid = true;
}

QList<OperatedItem *> OperateSystemController::itemsFor(const QString &address)
{
    QMutexLocker locker(controlMutex());
    if (!m_cacheValid)
        rebuildCache();
    OperatedItem *item = m_cache.value(address);
    if (!item)
        return {};
    return {item};
}

bool OperateSystemController::execute(const QString &address, const QVariantList &args)
{
    // Held through run(), since modules delete their items under this same lock.
    QMutexLocker locker(controlMutex());
    const QList<OperatedItem *> items = itemsFor(address);
    for (OperatedItem *item : items)
        item->run(address, args);
    if (!items.isEmpty())
        return true;
    // No item holds it now: a due rebuild may bring it (a slice just
    // added), so it waits for that as a desk's OSC message does; what no
    // rebuild brings is said in the log.
    const bool fromKeyMap = QCoreApplication::instance() && QThread::currentThread() == qApp->thread()
        && ControlSteps::fromKeyMap();
    // The key-map state is asked for only in the application's thread; a call from any other
    // thread passes false.
    return ControlWorkQueue::askUnknownAddress(address, args.toVector(), fromKeyMap);
}

QVariant OperateSystemController::value(const QString &address)
{
    QMutexLocker locker(controlMutex());
    const QList<OperatedItem *> items = itemsFor(address);
    for (OperatedItem *item : items) {
        const QVariant v = item->value(address);
        if (v.isValid())
            return v;
    }
    // An invalid result means either that no item has the address or that its item gave no valid
    // value.
    return QVariant();
}
