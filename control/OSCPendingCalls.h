#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include <deque>

class OSCListener;
class OperatedItem;

// Messages handed to the GUI thread and not yet run, in arrival order, one
// entry per posted call. Guarded by the control mutex (the reader offers
// while it holds it anyway).
//
// The queue stays bounded without changing what the messages mean: a
// value-setting message for the address of the newest entry, itself a value
// setting, only replaces that entry's arguments (the older value would be
// overwritten at once anyway); triggers, toggles and commands run once per
// message, and calls to different addresses keep their order. Beyond
// `maxCalls` waiting calls the newest message is dropped, with one log line
// per overflow.
//
// Modules rebuild their items at any time (the project's addresses 200 ms
// after every change of the project): a call whose item a rebuild replaced
// before the GUI thread got to it runs on the item that now holds its
// address in the same listener, so that a message is not lost because the
// GUI thread was busy (a large show) when the rebuild came. A call whose
// address no longer exists, or whose listener is gone, is not run.
class OSCPendingCalls
{
public:
    // Enough for a burst of every control of a large show; far below what
    // would make the GUI thread's queue a memory problem.
    static constexpr int maxCalls = 4096;

    enum Offer {
        Post,    // a new entry: post one call that takes it
        Merged,  // folded into the newest entry, whose call is already posted
        Dropped, // the queue is full
    };

    // Reader thread, control mutex held.
    Offer offer(const QString &address, OperatedItem *item, const QVector<QVariant> &args, bool setsValue);
    // GUI thread: takes the oldest entry; false when none. An item deleted
    // since the post is replaced by the owner's item under the address (null
    // when it has none).
    bool takeFirst(QString *address, QPointer<OperatedItem> *item, QVariantList *args);
    // The listener whose table names the items (control mutex held); null
    // once it is gone.
    void setOwner(const OSCListener *owner);
    // Undoes the offer just made when its post failed (control mutex held).
    void dropLast();
    int count() const;

private:
    struct Entry {
        QString address;
        QPointer<OperatedItem> item;
        QVector<QVariant> args; // shared with the message, converted when run
        bool setsValue = false;
    };
    std::deque<Entry> m_entries; // guarded by controlMutex()
    const OSCListener *m_owner = nullptr; // guarded by controlMutex()
    bool m_overflowLogged = false; // guarded by controlMutex()
};
