#pragma once

#include <QString>

// Restarting or powering off the machine from outside (OSC, the network) is
// refused unless the setting "ALLOW_REMOTE_POWER" is true (false by default).
// Operated items marked as power controls are checked here before an OSC
// message may run them; keys and MIDI on the machine itself are not.
namespace RemotePowerPolicy {

constexpr const char *SettingKey = "ALLOW_REMOTE_POWER";

// Reads the setting each time, so a change applies without a restart.
bool allowed();

// Addresses that are power controls whoever registers them.
bool isPowerAddress(const QString &address);

// Logs the refusal of a remote power command for that address.
void logRefused(const QString &address);

} // namespace RemotePowerPolicy
