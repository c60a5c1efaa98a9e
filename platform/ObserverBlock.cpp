#include "platform/ObserverBlock.h"

#include <QFileInfo>

#include <cstring>

QString observerKey(const QString &projectFile)
{
    const QString base = projectFile.isEmpty() ? QString() : QFileInfo(projectFile).baseName();
    return QStringLiteral("KORBO_OBSERVER_") + base;
}

void setObserverPath(ObserverBlock &block, const QString &path)
{
    const int length = path.size();
    const int units = length < ObserverBlock::PathUnits - 2 ? length + 1 : ObserverBlock::PathUnits - 1;
    // utf16() ends in a 0 unit, so a short path brings its terminator along.
    std::memcpy(block.projectPath, path.utf16(), size_t(units) * sizeof(char16_t));
}
