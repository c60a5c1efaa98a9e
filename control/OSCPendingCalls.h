#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVector>

class OperatedItem;

// Messages handed to the GUI thread and not yet run, one entry per address.
// Guarded by the control mutex (the reader offers while it holds it anyway).
// While an address has a call pending, a newer message only replaces the
// entry's arguments (and item), so a flood of OSC input keeps at most one
// queued call per address instead of growing the GUI thread's queue.
class OSCPendingCalls
{
public:
    // Reader thread, control mutex held. Returns true when a new call must be posted, false when
    // one is already pending for the address (its entry was updated).
    bool offer(const QString &address, OperatedItem *item, const QVector<QVariant> &args);
    // GUI thread: takes the latest entry for the address; false when none.
    bool take(const QString &address, QPointer<OperatedItem> *item, QVariantList *args);
    // Undoes an offer whose post failed.
    void drop(const QString &address);
    int count() const;

private:
    struct Entry {
        QPointer<OperatedItem> item;
        QVector<QVariant> args; // shared with the message, converted when run
    };
    QHash<QString, Entry> m_entries; // guarded by controlMutex()
};
