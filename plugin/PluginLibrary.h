#pragma once

#include <QString>

// Library-wide facts of the loaded plug-in.
namespace PluginLibrary {

// The full file name of the loaded library; empty when the code does not
// run from the library (tests link it statically and may set one).
QString pluginPath();
void setPluginPath(const QString &path);

// The folder that holds the plug-in's folder: where the editor is looked for
// and the core application's paths point.
QString editorFolder();

} // namespace PluginLibrary
