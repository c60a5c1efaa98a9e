#pragma once

#include <QString>

class QQmlEngine;

// The web engine's start-up and global settings. Chromium's sandbox refuses
// to start for the root user and ends the whole process when asked to, so the
// engine stays off there unless the operator turned the sandbox off himself.
namespace WebEngineSetup {

// The start-up step: starts the web engine when it can run. Logs why not
// otherwise. Runs once; later calls do nothing.
void initialize();

// The web engine was started and sketches may import it.
bool available();

// Why the web engine is off; empty while it is available or not yet asked.
QString unavailableReason();

// Turns on JavaScript, local storage and local content's access to remote
// addresses for every web view. Does nothing while the engine is off.
void applyGlobalSettings();

// Makes `engine` refuse imports of the web engine's QML module: sketches are
// made and rendered in their own thread, and a web view made outside the GUI
// thread brings the whole process down. The sketch gets a QML error and the
// log says why. The interceptor lives as long as the process.
void guardImports(QQmlEngine *engine);

// The text logged when a sketch's import of the web engine is refused.
QString refusedImportText();

// The decision itself, for a user id and the process environment's
// QTWEBENGINE_DISABLE_SANDBOX and QTWEBENGINE_CHROMIUM_FLAGS values.
bool sandboxAllows(unsigned userId, const QByteArray &disableSandbox, const QByteArray &chromiumFlags);

} // namespace WebEngineSetup
