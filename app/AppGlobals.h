#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// Process-wide values that several layers share. Each exists before main()
// runs (function-local statics, so their use from other files' static
// initialisers is safe in any order); main fills the folders at start-up.
// GUI thread only unless stated otherwise.
namespace AppGlobals {

// The executable's folder with native separators; empty until the host
// registration step at start-up fills it. The sketch folder is built from it.
QString &applicationFolder();
// The application folder followed by the plug-in subfolder; filled in the same
// step.
QString &pluginFolder();

// Key of the last project folder in the start-parameter map.
inline constexpr const char *projectFolderKey = "projectfolder";

// (old path, new path) pairs chosen in the lost-media dialog and applied to the
// media paths that a loading project cannot find.
QList<QPair<QString, QString>> &mediaPathReplacements();

// 1970-01-01 00:00 local time: the default time tag of an OSC bundle.
QDateTime epochDateTime();

// Shown in place of the media information when the media-information library
// cannot be loaded.
inline constexpr const char *mediaInfoLoadError = "Unable to load libmediainfo.so.0";

} // namespace AppGlobals

// Type names of the processors, written into project files with each processor
// record and compared exactly when one is restored.
namespace ProcessorTypeNames {
inline constexpr const char *blend = "BLENDPROC";
inline constexpr const char *perspective = "PERSPCORR";
inline constexpr const char *splineEdges = "BEZIERROCESSOR";
inline constexpr const char *warp = "WARPRROCESSOR";
} // namespace ProcessorTypeNames
