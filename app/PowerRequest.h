#pragma once

#include <QString>

class SettingsStore;

// Restart or power-off of the machine, asked for by a control or network
// command and run after the event loop ends. Runs only when the setting
// "ALLOW_REMOTE_POWER" is true; otherwise the request is logged and refused.
// Returns whether the system command was started.
bool runRequestedPowerAction(bool restart, bool powerOff, SettingsStore &store,
                             const QString &programPath = QString());
