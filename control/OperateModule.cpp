#include "control/OperateModule.h"

#include "app/EditQuestion.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "control/ControlMutex.h"
#include "control/ControlSteps.h"
#include "control/OSCPort.h"
#include "control/OperateSystemController.h"
#include "control/OperatedItem.h"

#include <QMutexLocker>
#include <QPointer>

OperateModule::OperateModule(WorkContext *context)
    : OSCListener(context)
    , m_token(std::make_shared<ControlWorkQueue::ModuleToken>())
{
    m_token->module = this;
    OperateSystemController::instance()->registerModule(this);
}

OperateModule::~OperateModule()
{
    m_token->module = nullptr;
    m_token->rebuildNow = nullptr;
    // No rebuild of this module will come to free what waits for one.
    setRebuildDue(false);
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
    // What run() asks waits in the one queue of control work, under this
    // module and the address (runWork).
    item->m_work = work;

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
    ControlWorkQueue::runWaiting();
}

namespace {

void tellDropped(const QString &address)
{
    qCWarning(lcMsg).noquote() << QStringLiteral("%1: not run, the address no longer exists.").arg(address);
}

} // namespace

void OperateModule::runWork(const QString &address, const QVariantList &args, bool fromKeyMap)
{
    OperatedItem *item = operatedItem(address);
    if (!item) {
        tellDropped(address);
        return;
    }
    if (item->m_boundWork) {
        // Looked up only now (it waited for its address): it names what its
        // address names now.
        QVariant bound;
        {
            QMutexLocker locker(controlMutex());
            bound = item->bindNow(args.toVector());
        }
        runBoundWork(address, bound, item->m_boundWork, args, fromKeyMap, item->setsValue(), item->foldable());
        return;
    }
    if (!item->m_work)
        return;
    // While a question asked in the middle of an edit is open, a value
    // setting waits for the answer and a command is refused: the code that
    // asked still holds the items it was changing. The history learns where
    // the message's step begins before its work runs, so that what the
    // message changes is never taken into the step before.
    const bool setsValue = item->setsValue();
    if (!setsValue && EditQuestion::refuses(address))
        return;
    const QPointer<WorkContext> owner(context());
    const std::shared_ptr<ControlWorkQueue::ModuleToken> token = m_token;
    // At once, unless a question is open or what waited for one has still
    // to run before it. The items may be rebuilt while the question is open
    // (the edit that asked changed the project): what waited runs on the
    // item under its address then.
    EditQuestion::runWhenAnswered(address, item->foldable(), [token, address, args, owner, setsValue, fromKeyMap] {
        OperateModule *module = token->module;
        OperatedItem *target = module ? module->operatedItem(address) : nullptr;
        if (!target || !target->m_work) {
            tellDropped(address);
            return;
        }
        const OperatedItem::Work work = target->m_work;
        const ControlSteps::AskedWork asked(fromKeyMap);
        ControlSteps::beforeWork(owner, address, setsValue);
        work(args);
        ControlSteps::afterWork(owner, address, setsValue);
    });
}

void OperateModule::runBoundWork(const QString &address, const QVariant &bound,
                                 const OperatedItem::SharedBoundWork &work, const QVariantList &args, bool fromKeyMap,
                                 bool setsValue, bool foldable)
{
    if (!work || (!setsValue && EditQuestion::refuses(address)))
        return;
    const QPointer<WorkContext> owner(context());
    const std::shared_ptr<ControlWorkQueue::ModuleToken> token = m_token;
    // Behind a question a newer value takes the place of the held one only
    // when both name the same thing.
    const QString key = bound.isValid() ? QStringLiteral("%1 [%2]").arg(address, bound.toString()) : address;
    EditQuestion::runWhenAnswered(key, foldable, [token, address, bound, work, args, owner, setsValue, fromKeyMap] {
        if (!token->module) {
            qCInfo(lcMsg).noquote() << QStringLiteral("%1: not run, what it was asked of is gone.").arg(address);
            return;
        }
        const ControlSteps::AskedWork asked(fromKeyMap);
        ControlSteps::beforeWork(owner, address, setsValue);
        (*work)(bound, args);
        ControlSteps::afterWork(owner, address, setsValue);
    });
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
