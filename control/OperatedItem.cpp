#include "control/OperatedItem.h"

#include "control/ControlMutex.h"
#include "control/ControlSteps.h"
#include "control/ControlWorkQueue.h"
#include "control/OperateModule.h"
#include "control/RemotePowerPolicy.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QThread>

OperatedItem::OperatedItem(OperateModule *module, const QString &address,
                           const QList<ControlArgKind> &argKinds, const QString &description)
    : m_module(module)
    , m_address(address)
    , m_displayAddress(address)
    , m_description(description)
    , m_argKinds(argKinds)
    , m_powerControl(RemotePowerPolicy::isPowerAddress(address))
    , m_setsValue(!argKinds.isEmpty() && !argKinds.contains(ControlArgKind::Toggle) && !m_powerControl)
{
}

OperatedItem::~OperatedItem() = default;

void OperatedItem::run(const QString &, const QVariantList &args)
{
    emit doSetWork(args);
    askWork(args.toVector(), false);
}

void OperatedItem::runFromPort(const QVector<QVariant> &args)
{
    // The reader thread's own path: the argument list is made only for a
    // receiver that listens.
    if (m_workWatched.load(std::memory_order_relaxed))
        emit doSetWork(args.toList());
    askWork(args, true);
}

void OperatedItem::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&OperatedItem::doSetWork))
        m_workWatched.store(true);
    QObject::connectNotify(signal);
}

void OperatedItem::setBoundWork(Binder binder, BoundWork work)
{
    m_binder = binder ? std::make_shared<const Binder>(std::move(binder)) : nullptr;
    m_boundWork = work ? std::make_shared<const BoundWork>(std::move(work)) : nullptr;
}

QVariant OperatedItem::bindNow(const QVector<QVariant> &args) const
{
    return m_binder ? (*m_binder)(args) : QVariant();
}

void OperatedItem::askWork(const QVector<QVariant> &args, bool fromPort)
{
    if (!m_work && !m_boundWork)
        return;
    ControlWorkQueue::How how;
    // The key map runs its addresses on the GUI thread; MIDI's and the OSC
    // reader's threads are never the key map's.
    how.fromKeyMap = !fromPort && QCoreApplication::instance() && QThread::currentThread() == qApp->thread() &&
                     ControlSteps::fromKeyMap();
    how.foldable = foldable();
    how.fromPort = fromPort;
    how.setsValue = m_setsValue;
    if (!m_boundWork) {
        ControlWorkQueue::ask(m_module->workToken(), this, m_address, args, std::move(how));
        return;
    }
    // What the address names now, at the message's arrival. Held until the
    // message has joined the queue: work ahead of it that changes what the
    // addresses name then names it again (ControlWorkQueue::namesChanged),
    // and that takes the same lock first.
    QMutexLocker locker(controlMutex());
    how.bound = bindNow(args);
    how.boundWork = m_boundWork;
    how.binder = m_binder;
    ControlWorkQueue::ask(m_module->workToken(), this, m_address, args, std::move(how));
}

QVariant OperatedItem::value(const QString &address) const
{
    return m_getter ? m_getter(address) : QVariant();
}

QString OperatedItem::displayDescription() const
{
    QString text = m_description;
    return text.replace(QLatin1String("%ADDR%"), m_address, Qt::CaseSensitive);
}
