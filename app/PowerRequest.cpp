/*
 * Turns a restart or power-off request into a system command through three checks in order: a
 * request was made, the setting allows it, the command starts. False therefore covers no request,
 * a refusal and a failed start; only the log tells them apart.
 */
#include "app/PowerRequest.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"
#include "platform/PowerControl.h"

bool runRequestedPowerAction(bool restart, bool powerOff, SettingsStore &store,
                             const QString &programPath)
{
    if (!restart && !powerOff)
        return false;
    // An absent setting reads as false, so the action has to be enabled explicitly.
    if (!store.value(QStringLiteral("ALLOW_REMOTE_POWER"), false).toBool()) {
        qCWarning(lcMsg) << (restart ? "Restart" : "Power-off")
                         << "of the machine refused: the setting ALLOW_REMOTE_POWER is not true";
        return false;
    }
    qCDebug(lcMsg) << "Restarting the operations system...";
    // A restart request wins over a power-off request.
    const auto action = restart ? PowerControl::Action::Reboot : PowerControl::Action::PowerOff;
    const bool started = PowerControl::run(action, programPath);
    if (!started)
        qCWarning(lcMsg) << "The system command for" << (restart ? "restart" : "power-off")
                         << "could not be started";
    return started;
}
