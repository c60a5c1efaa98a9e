#pragma once

#include <QString>

// Names that end up in file, lock or shared-memory segment names: only
// [A-Za-z0-9_-], not empty, at most maxLength characters. Header-only so the
// host plug-in can use it without the platform library.
inline bool isSafeName(const QString &name, int maxLength)
{
    if (name.isEmpty() || name.size() > maxLength)
        return false;
    for (QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}
