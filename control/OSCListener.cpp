/*
 * Routes an OSC message to the operated item registered under its exact address. handle takes the
 * control mutex, handleLocked looks the item up, and deliverLocked declines the message, refuses
 * it by policy or passes its arguments to the item. The handler table and the version counter
 * shared by all listeners change under that mutex, and each table change raises the counter so
 * that remembered lookups can be recognised as stale.
 */
#include "control/OSCListener.h"

#include "app/WorkContext.h"
#include "control/ControlMutex.h"
#include "control/OSCMessage.h"
#include "control/OSCPort.h"
#include "control/OperatedItem.h"
#include "control/RemotePowerPolicy.h"

#include <QMutexLocker>

#include <atomic>

namespace {

std::atomic<OSCListener::LoadingProbe> loadingProbe{nullptr};

// Guarded by controlMutex().
quint64 tablesVersion = 0;

bool projectIsLoading(WorkContext *context)
{
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // stores a new one in between. Without a probe no project counts as loading.
    const OSCListener::LoadingProbe probe = loadingProbe.load();
    return probe && probe(context);
}

} // namespace

void OSCListener::setProjectLoadingProbe(LoadingProbe probe)
{
    loadingProbe.store(probe);
}

OSCListener::OSCListener(WorkContext *context)
    : m_context(context)
{
}

OSCListener::~OSCListener()
{
    if (OSCPort *port = inputPort())
        port->removeOSCListener(this);
    // The table holds plain pointers, so emptying it deletes no item.
    clearHandlers();
}

OSCPort *OSCListener::inputPort() const
{
    return m_context ? m_context->oscInputPort() : nullptr;
}

bool OSCListener::handle(const QDateTime &, OSCMessage *message)
{
    QMutexLocker locker(controlMutex());
    return handleLocked(message);
}

quint64 OSCListener::handlerTablesVersion()
{
    return tablesVersion;
}

bool OSCListener::handleLocked(OSCMessage *message)
{
    // An unknown address yields a null item, which deliverLocked answers with false.
    return deliverLocked(m_exactHandlers.value(message->address()), message);
}

bool OSCListener::declinesAll() const
{
    return !m_context || projectIsLoading(m_context);
}

bool OSCListener::deliverLocked(OperatedItem *item, OSCMessage *message)
{
    if (!item || declinesAll())
        return false;

    const QString &address = message->address();

    if (item->isPowerControl() && !RemotePowerPolicy::allowed()) {
        RemotePowerPolicy::logRefused(address);
        // True although nothing runs: a refused power command counts as taken, not as an unknown
        // address.
        return true;
    }

    // The message joins the one queue of control work now, in the order it
    // arrived among the work of every source, naming its module and the
    // item's address: the item itself may be rebuilt before it runs.
    item->runFromPort(message->argumentVector());
    return true;
}

void OSCListener::clearHandlers()
{
    QMutexLocker locker(controlMutex());
    m_exactHandlers.clear();
    ++tablesVersion;
}

void OSCListener::addExactHandler(const QString &address, OperatedItem *item)
{
    QMutexLocker locker(controlMutex());
    m_exactHandlers.insert(address, item);
    ++tablesVersion;
}

void OSCListener::removeHandlersOf(OperatedItem *item)
{
    QMutexLocker locker(controlMutex());
    // The whole table is walked because one item may stand under several addresses. erase returns
    // the next position, so the iterator advances by hand only when the entry stays.
    for (auto it = m_exactHandlers.begin(); it != m_exactHandlers.end();) {
        if (it.value() == item)
            it = m_exactHandlers.erase(it);
        else
            ++it;
    }
    ++tablesVersion;
}
