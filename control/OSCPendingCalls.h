#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include <deque>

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
    // GUI thread: takes the oldest entry; false when none.
    bool takeFirst(QString *address, QPointer<OperatedItem> *item, QVariantList *args);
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
    bool m_overflowLogged = false; // guarded by controlMutex()
};
