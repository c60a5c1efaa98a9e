#pragma once

#include <QString>

// Agent keys arrive from the command line and from the host plug-in's
// "Project name" parameter and end up in shared-memory segment names. A key made
// only of [A-Za-z0-9_-] (at most 64 characters) is used as it is; any other key
// is replaced by "k" and a hash of its UTF-8 bytes, the same on both sides.
namespace AgentKey {

bool isPlain(const QString &key);
QString segmentSafe(const QString &key);

} // namespace AgentKey
