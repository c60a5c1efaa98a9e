#include "model/AutosaveFiles.h"

#include "app/LogCategory.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

AutosaveFiles::RestoreDialogHook &restoreHook()
{
    static AutosaveFiles::RestoreDialogHook hook;
    return hook;
}

} // namespace

QString AutosaveFiles::folder()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppLocalDataLocation);
    const QString base = locations.isEmpty() ? QDir::homePath() : locations.first();
    return base + QStringLiteral("/autosave/");
}

QString AutosaveFiles::fileNameFor(const QString &projectFile, bool untitled, const QDateTime &now)
{
    const QFileInfo info(projectFile);
    if (!untitled && !projectFile.isEmpty() && info.isFile())
        return QStringLiteral("%1/.%2.autosave").arg(info.absolutePath(), info.fileName());

    const QString dir = folder();
    if (!QDir(dir).exists() && !QDir().mkpath(dir))
        qCWarning(lcMsg).noquote() << QStringLiteral("Cannot create the autosave folder ") + dir;
    return QStringLiteral("%1/%2.kbo.autosave").arg(dir, now.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")));
}

bool AutosaveFiles::write(const QString &path, const QByteArray &body, qint32 formatVersion)
{
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_5_9);
    out << QStringLiteral("SKRB2") << formatVersion;
    out.writeRawData(body.constData(), body.size());
    if (out.status() != QDataStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QFileInfoList AutosaveFiles::backups()
{
    // Only finished copies: a save file interrupted by a crash leaves its
    // temporary file (another suffix) behind.
    return QDir(folder()).entryInfoList({QStringLiteral("*.autosave")}, QDir::Files, QDir::Unsorted);
}

AutosaveFiles::RestoreDialogHook AutosaveFiles::setRestoreDialogHook(RestoreDialogHook hook)
{
    RestoreDialogHook previous = std::move(restoreHook());
    restoreHook() = std::move(hook);
    return previous;
}

QString AutosaveFiles::askRestore(const QFileInfoList &backups)
{
    const RestoreDialogHook &hook = restoreHook();
    return hook ? hook(backups) : QString();
}
