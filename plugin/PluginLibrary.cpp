/*
 * Keeps one path for the whole process behind a mutex and derives the editor's folder from it.
 */
#include "plugin/PluginLibrary.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>

namespace PluginLibrary {

namespace {

QMutex &pathMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &storedPath()
{
    static QString path;
    return path;
}

} // namespace

QString pluginPath()
{
    QMutexLocker lock(&pathMutex());
    return storedPath();
}

void setPluginPath(const QString &path)
{
    QMutexLocker lock(&pathMutex());
    storedPath() = path;
}

QString editorFolder()
{
    const QString path = pluginPath();
    if (path.isEmpty())
        return QDir::currentPath();
    // The first step up drops the file name, the second its folder: /a/b/p.so gives /a.
    return QDir::cleanPath(QDir(path).absolutePath() + QStringLiteral("/../.."));
}

} // namespace PluginLibrary
