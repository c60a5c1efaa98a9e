#pragma once

#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QVariant>
#include <QtTest/QtTest>

#include "tests/support/ProgressWait.h"

#include <memory>
#include <type_traits>

// A spy for a signal that is emitted in another thread (a reader, decoder,
// network or input thread). QSignalSpy connects directly and appends to its
// own list in the emitting thread: the test's reads of that list race with
// the appends, and a spy that goes at the end of a test function can still
// be called by an emission under way in the other thread (Qt does not wait
// for a slot running in another thread when a connection goes), which then
// writes into freed memory. This spy keeps its records under a lock in
// memory that the connection itself co-owns, so an emission that outlives
// the spy writes into records no one reads any more. Each record holds the
// arguments whose types are known to QVariant (others as invalid QVariants).
class ThreadSignalSpy
{
public:
    template <typename Signal>
    ThreadSignalSpy(const typename QtPrivate::FunctionPointer<Signal>::Object *sender, Signal signal)
        : m_state(std::make_shared<State>())
    {
        std::shared_ptr<State> state = m_state;
        auto *context = const_cast<QObject *>(static_cast<const QObject *>(sender));
        m_connection = QObject::connect(
            sender, signal, context,
            [state](const auto &...args) {
                QList<QVariant> record{toVariant(args)...};
                QMutexLocker locker(&state->lock);
                state->records.append(record);
            },
            Qt::DirectConnection);
    }
    ~ThreadSignalSpy() { QObject::disconnect(m_connection); }
    ThreadSignalSpy(const ThreadSignalSpy &) = delete;
    ThreadSignalSpy &operator=(const ThreadSignalSpy &) = delete;

    bool isValid() const { return bool(m_connection); }
    int count() const
    {
        QMutexLocker locker(&m_state->lock);
        return m_state->records.size();
    }
    int size() const { return count(); }
    bool isEmpty() const { return count() == 0; }
    // Copies: the other thread may append meanwhile.
    QList<QList<QVariant>> records() const
    {
        QMutexLocker locker(&m_state->lock);
        return m_state->records;
    }
    QList<QVariant> at(int i) const
    {
        QMutexLocker locker(&m_state->lock);
        return m_state->records.value(i);
    }
    QList<QVariant> first() const { return at(0); }
    QList<QVariant> last() const
    {
        QMutexLocker locker(&m_state->lock);
        return m_state->records.isEmpty() ? QList<QVariant>() : m_state->records.last();
    }
    QList<QVariant> takeFirst()
    {
        QMutexLocker locker(&m_state->lock);
        return m_state->records.isEmpty() ? QList<QVariant>() : m_state->records.takeFirst();
    }
    void clear()
    {
        QMutexLocker locker(&m_state->lock);
        m_state->records.clear();
    }
    // True once a record more than there were at the call has come within
    // timeoutMs on a quiet machine, later on a busy one (ProgressWait); the
    // test's own events are processed meanwhile.
    bool wait(int timeoutMs = 5000)
    {
        const int before = count();
        return ProgressWait::waitFor([&] { return count() > before; }, timeoutMs);
    }

private:
    template <typename T>
    static QVariant toVariant(const T &value)
    {
        if constexpr (QMetaTypeId2<T>::Defined)
            return QVariant::fromValue(value);
        else
            return QVariant();
    }

    struct State {
        mutable QMutex lock;
        QList<QList<QVariant>> records;
    };
    std::shared_ptr<State> m_state;
    QMetaObject::Connection m_connection;
};
