// Control input of a Parameter. These entry points are declared with the
// Parameter so that the control layer can bind them; until the control input
// is implemented here they change nothing and report no match.
#include "model/Parameter.h"
#include "model/SelectorParameter.h"

void Parameter::applyOSCValues(const QVariant &v, const QVariant &v2, const QVariant &v3,
                               const QVariant &v4)
{
    Q_UNUSED(v)
    Q_UNUSED(v2)
    Q_UNUSED(v3)
    Q_UNUSED(v4)
}

void Parameter::applyOSCValue(const QString &cmd, const QVariant &v)
{
    Q_UNUSED(cmd)
    Q_UNUSED(v)
}

bool Parameter::parseOSCCommand(const QString &command, const QVariantList &params)
{
    Q_UNUSED(command)
    Q_UNUSED(params)
    return false;
}

QString Parameter::oscHelp(const QString &sub, const QString &description) const
{
    Q_UNUSED(sub)
    Q_UNUSED(description)
    return QString();
}

QString SelectorParameter::casesOscHelp(const QString &sub) const
{
    return oscHelp(sub, QString());
}
