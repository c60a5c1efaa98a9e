#include "control/OperatedItem.h"

#include "control/RemotePowerPolicy.h"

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
    static std::atomic<quint64> runs{0};
    m_lastRunOrder.store(runs.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    emit doSetWork(args);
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
