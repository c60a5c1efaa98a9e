#include "control/OSCPendingCalls.h"

#include "control/ControlMutex.h"
#include "control/OperatedItem.h"

#include <QMutexLocker>

bool OSCPendingCalls::offer(const QString &address, OperatedItem *item, const QVector<QVariant> &args)
{
    // The caller (OSCListener::handle) holds the control mutex.
    auto it = m_entries.find(address);
    if (it != m_entries.end()) {
        if (it->item.data() != item)
            it->item = item;
        it->args = args;
        return false;
    }
    m_entries.insert(address, Entry{QPointer<OperatedItem>(item), args});
    return true;
}

bool OSCPendingCalls::take(const QString &address, QPointer<OperatedItem> *item, QVariantList *args)
{
    QMutexLocker locker(controlMutex());
    auto it = m_entries.find(address);
    if (it == m_entries.end())
        return false;
    *item = it->item;
    *args = it->args.toList();
    m_entries.erase(it);
    return true;
}

void OSCPendingCalls::drop(const QString &address)
{
    QMutexLocker locker(controlMutex());
    m_entries.remove(address);
}

int OSCPendingCalls::count() const
{
    QMutexLocker locker(controlMutex());
    return m_entries.size();
}
