/*
 * Keeps a bounded first-in, first-out queue of calls to operated items. offer merges a call into
 * the newest entry, drops it or appends it, and tells the caller which; takeFirst hands out the
 * oldest. offer relies on its caller holding the control mutex, while the other methods lock it
 * themselves.
 */
#include "control/OSCPendingCalls.h"

#include "app/LogCategory.h"
#include "control/ControlMutex.h"
#include "control/OSCListener.h"
#include "control/OperatedItem.h"

#include <QMutexLocker>

#include <algorithm>

OSCPendingCalls::Offer OSCPendingCalls::offer(const QString &address, OperatedItem *item,
                                              const QVector<QVariant> &args, bool setsValue)
{
    // The caller (OSCListener::handle) holds the control mutex.
    if (setsValue && !m_entries.empty()) {
        // Only the newest entry is compared, so a value never moves across another call. With A=1,
        // B=2 waiting, B=5 overwrites B=2, but A=3 is appended behind them.
        Entry &newest = m_entries.back();
        if (newest.setsValue && newest.address == address) {
            if (newest.item.data() != item)
                newest.item = item;
            // Copied value by value into an array of its own: sharing the
            // message's would make the reader's reused message allocate anew.
            if (newest.args.size() == args.size() && newest.args.isDetached())
                std::copy(args.cbegin(), args.cend(), newest.args.begin());
            else
                newest.args = args;
            return Merged;
        }
    }
    // Tested after the merge, so a full queue still accepts a newer value for its last address.
    if (int(m_entries.size()) >= maxCalls) {
        // One warning per flood: the flag stays set until takeFirst empties the queue.
        if (!m_overflowLogged) {
            qCWarning(lcMsg).noquote() << QStringLiteral("OSC: %1 calls wait for the GUI thread; newer messages "
                                                         "are dropped until they ran (first dropped: %2)")
                                              .arg(maxCalls)
                                              .arg(address);
            m_overflowLogged = true;
        }
        return Dropped;
    }
    m_entries.push_back(Entry{address, QPointer<OperatedItem>(item), args, setsValue});
    return Post;
}

bool OSCPendingCalls::takeFirst(QString *address, QPointer<OperatedItem> *item, QVariantList *args)
{
    QMutexLocker locker(controlMutex());
    // On an empty queue the output arguments stay untouched.
    if (m_entries.empty())
        return false;
    // Everything is copied out through this reference before pop_front destroys the entry.
    Entry &oldest = m_entries.front();
    *address = oldest.address;
    *item = oldest.item;
    // Replaced by a rebuild since the post: the item that holds the address now.
    if (!*item && m_owner)
        *item = m_owner->exactHandler(oldest.address);
    *args = oldest.args.toList();
    m_entries.pop_front();
    if (m_entries.empty())
        m_overflowLogged = false;
    return true;
}

void OSCPendingCalls::setOwner(const OSCListener *owner)
{
    QMutexLocker locker(controlMutex());
    // A null owner turns off the lookup by address in takeFirst, which then may hand out a null
    // item.
    m_owner = owner;
}

void OSCPendingCalls::dropLast()
{
    QMutexLocker locker(controlMutex());
    if (!m_entries.empty())
        m_entries.pop_back();
}

int OSCPendingCalls::count() const
{
    QMutexLocker locker(controlMutex());
    return int(m_entries.size());
}
