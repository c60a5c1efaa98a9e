#pragma once

#include <QString>

// Makes the FFGL host applications find the plug-in folders beside the
// program: the hosts' application search paths at every start, and the
// plug-in directory lists of the hosts' own configuration files when main
// asks (silently with --init, else with a question per host).
//
// The search paths the hosts' installers read from the system registry are
// kept here in an INI file of the user's configuration folder ("App Paths",
// keys "Arena.exe/Path" and "Avenue.exe/Path"). The configuration files are
// looked for under the user's Documents folder at the hosts' own paths. A
// file that is not well-formed XML is left as it is; rewrites go through a
// save file, so a failed write leaves the old file whole.
//
// GUI thread only.
namespace HostRegistration {

// The plug-in folder: the program's folder (native separators) followed by
// "/ffgl"; the 64-bit hosts read the same name followed by "64". Empty
// until registerFfglAppPaths has run.
QString ffglFolder();

// Fills the application and plug-in folders, writes the search paths and
// returns the plug-in folder.
QString registerFfglAppPaths();
// The INI file that holds the search paths.
QString appPathsFile();

// Registers the folder with every host whose configuration file exists.
void registerFfglInHostConfigs(const QString &folder, bool silent);

// One host file each; true when the file was written (and, for the
// parameter-string dialect, when it already listed the folder).
bool registerInPluginDirectories(const QString &host, const QString &path, const QString &folder, bool silent);
bool registerInParamStrings(const QString &host, const QString &path, const QString &folder, bool silent);

} // namespace HostRegistration
