#include "control/OperatedItem.h"

#include "control/ControlMutex.h"
#include "control/ControlSteps.h"
#include "control/ControlWorkQueue.h"
#include "control/OperateModule.h"
#include "control/RemotePowerPolicy.h"

#include <QCoreApplication>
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
    askWork(args, false);
}

void OperatedItem::runFromPort(const QVariantList &args)
{
    emit doSetWork(args);
    askWork(args, true);
}

void OperatedItem::setBoundWork(Binder binder, BoundWork work)
{
    m_binder = std::move(binder);
    m_boundWork = work ? std::make_shared<const BoundWork>(std::move(work)) : nullptr;
}

QVariant OperatedItem::bindNow() const
{
    return m_binder ? m_binder() : QVariant();
}

void OperatedItem::askWork(const QVariantList &args, bool fromPort)
{
    if (!m_work && !m_boundWork)
        return;
    // The key map runs its addresses on the GUI thread; MIDI's and the OSC
    // reader's threads are never the key map's.
    const bool guiThread = QCoreApplication::instance() && QThread::currentThread() == qApp->thread();
    ControlWorkQueue::How how;
    how.fromKeyMap = !fromPort && guiThread && ControlSteps::fromKeyMap();
    how.foldable = foldable();
    how.fromPort = fromPort;
    how.setsValue = m_setsValue;
    if (m_boundWork) {
        // What the address names now, at the message's arrival.
        QMutexLocker locker(controlMutex());
        how.bound = bindNow();
        how.boundWork = m_boundWork;
    }
    ControlWorkQueue::ask(m_module->workToken(), m_address, args, how);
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
