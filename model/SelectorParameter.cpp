/*
 * Keeps a list of case names beside the integer value held by the base Parameter. The name is
 * looked up on request, so list and value may change independently.
 */
#include "model/SelectorParameter.h"

SelectorParameter::SelectorParameter(const QString &name, bool visible, int defaultCase,
                                     const QStringList &cases, ChangeCallback onChange)
    : Parameter(name, TYPE_SELECTOR, visible, QVariant(defaultCase), std::move(onChange))
    , m_cases(cases)
{
    emit caseListChanged();
}

int SelectorParameter::type() const
{
    return TYPE_SELECTOR;
}

QString SelectorParameter::toString() const
{
    const int index = toInt();
    // A shortened list can leave the value behind: index 2 with two cases ends here.
    if (index < 0 || index >= m_cases.size())
        return QStringLiteral("Unknow");
    return m_cases.at(index);
}

void SelectorParameter::setCases(const QStringList &cases)
{
    m_cases = cases;
    emit caseListChanged();
}
