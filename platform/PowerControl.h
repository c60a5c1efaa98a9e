#pragma once

#include <QString>

// Stands in for the Windows shutdown command. Restarts or powers off the
// machine through systemd with fixed arguments, never through a shell.
// Whether it may do so at all is the caller's decision (the setting
// "ALLOW_REMOTE_POWER").
namespace PowerControl {

enum class Action { Reboot, PowerOff };

// The fixed command; programPath defaults to systemctl's installed path.
// Returns whether the command could be started.
bool run(Action action, const QString &programPath = QString());
QString defaultProgram();

} // namespace PowerControl
