/*
 * Looks up the setting behind the remote power rule, tests addresses by exact match and logs
 * refusals; OperatedItem takes its initial power mark from that test when it is constructed.
 */
#include "control/RemotePowerPolicy.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"

namespace RemotePowerPolicy {

bool allowed()
{
    return SettingsStore::instance()->value(QString::fromLatin1(SettingKey), false).toBool();
}

bool isPowerAddress(const QString &address)
{
    return address == QLatin1String("/korbo/system/restartserver")
           || address == QLatin1String("/korbo/system/shutdownserver");
}

void logRefused(const QString &address)
{
    qCWarning(lcMsg) << "Remote power command refused (setting" << SettingKey << "is off):" << address;
}

} // namespace RemotePowerPolicy
