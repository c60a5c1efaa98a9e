#include "control/OperateModule.h"

#include "app/EditQuestion.h"
#include "app/WorkContext.h"
#include "control/ControlMutex.h"
#include "control/ControlSteps.h"
#include "control/OSCPort.h"
#include "control/OperateSystemController.h"
#include "control/OperatedItem.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QPointer>

#include <algorithm>

OperateModule::OperateModule(WorkContext *context)
    : OSCListener(context)
{
    OperateSystemController::instance()->registerModule(this);
}

OperateModule::~OperateModule()
{
    // The port must stop offering messages to this listener before its items
    // go: removeOSCListener waits for any routing in progress.
    if (OSCPort *port = inputPort())
        port->removeOSCListener(this);
    OperateSystemController::instance()->unregisterModule(this);
    clearOperatedItems();
    clearHandlers();
}

OperatedItem *OperateModule::addOperatedItem(const QString &address, const QList<ControlArgKind> &argKinds,
                                             const Work &work, const QString &description)
{
    auto *item = new OperatedItem(this, address, argKinds, description);
    if (work) {
        // While a question asked in the middle of an edit is open, a value
        // setting waits for the answer and a command is refused: the code
        // that asked still holds the items it was changing. The history
        // learns where the message's step begins before its work runs, so
        // that what the message changes is never taken into the step before.
        const QPointer<WorkContext> owner(context());
        QObject::connect(item, &OperatedItem::doSetWork, item,
                         [work, item, address, owner](const QVariantList &args) {
                             const bool setsValue = item->setsValue();
                             if (!setsValue && EditQuestion::refuses(address))
                                 return;
                             // At once, unless a question is open or what
                             // waited for one has still to run before it.
                             const QPointer<OperatedItem> target(item);
                             EditQuestion::runWhenAnswered(
                                 address, setsValue, [target, work, args, address, owner, setsValue] {
                                     if (!target)
                                         return;
                                     ControlSteps::beforeWork(owner, address, setsValue);
                                     work(args);
                                     ControlSteps::afterWork(owner, address, setsValue);
                                 });
                         },
                         Qt::QueuedConnection);
    }

    OperatedItem *previous = nullptr;
    {
        QMutexLocker locker(controlMutex());
        previous = m_items.value(address);
        if (previous)
            removeHandlersOf(previous);
        m_items.insert(address, item);
        addExactHandler(address, item);
        // The replaced item goes while the lock keeps OSC lookups out.
        delete previous;
    }
    registerItemKey(address);

    OperateSystemController *controller = OperateSystemController::instance();
    QObject::connect(item, &OperatedItem::changing, controller,
                     [controller, address] { emit controller->operatedItemChanged(address); });
    controller->invalidCache();
    return item;
}

void OperateModule::addAlias(const QString &address, const QString &alias)
{
    {
        QMutexLocker locker(controlMutex());
        OperatedItem *item = m_items.value(address);
        if (!item)
            return;
        item->m_aliases.append(alias);
        addExactHandler(alias, item);
    }
    registerItemKey(alias);
    OperateSystemController::instance()->invalidCache();
}

void OperateModule::addDisplayAlias(const QString &address, const QString &displayAddress)
{
    QMutexLocker locker(controlMutex());
    if (OperatedItem *item = m_items.value(address))
        item->m_displayAddress = displayAddress;
}

OperatedItem *OperateModule::operatedItem(const QString &address) const
{
    QMutexLocker locker(controlMutex());
    return m_items.value(address);
}

void OperateModule::registerDispatchKey(const QString &key)
{
    if (OSCPort *port = inputPort())
        port->registerDispatchKey(key, this);
}

void OperateModule::registerItemKey(const QString &key)
{
    m_itemKeys.insert(key);
    registerDispatchKey(key);
}

void OperateModule::setOSCPrefix(const QString &prefix)
{
    // A prefix is not an item key: it stays across clearOperatedItems.
    m_itemKeys.remove(prefix);
    registerDispatchKey(prefix);
}

void OperateModule::runWaitingWork()
{
    QList<OperatedItem *> asked;
    for (OperatedItem *item : qAsConst(m_items)) {
        if (item->lastRunOrder() > 0)
            asked << item;
    }
    std::sort(asked.begin(), asked.end(),
              [](const OperatedItem *a, const OperatedItem *b) { return a->lastRunOrder() < b->lastRunOrder(); });
    // The work may change what this module holds: each item is looked at again.
    const QList<QPointer<OperatedItem>> guarded(asked.cbegin(), asked.cend());
    for (const QPointer<OperatedItem> &item : guarded) {
        if (item)
            QCoreApplication::sendPostedEvents(item, QEvent::MetaCall);
    }
}

void OperateModule::clearOperatedItems()
{
    QMutexLocker locker(controlMutex());
    if (OSCPort *port = inputPort()) {
        for (const QString &key : qAsConst(m_itemKeys))
            port->removeDispatchKey(key, this);
    }
    m_itemKeys.clear();
    clearHandlers();
    const QMap<QString, OperatedItem *> items = m_items;
    m_items.clear();
    qDeleteAll(items);
    OperateSystemController::instance()->invalidCache();
}
