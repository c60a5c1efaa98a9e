#include "model/AutosaveFiles.h"

#include "app/LogCategory.h"

#include <QCoreApplication>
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
    // The time stamp alone is shared by every instance started in the same
    // second, and the first of them to end cleanly would remove the others'
    // copies. The process id keeps each running instance's copy its own; a
    // count keeps apart the names one process hands out within a second.
    // Restore lists every "*.autosave" of the folder, so copies named by the
    // time stamp alone are still offered.
    static QString lastStamp;
    static int sameStamp = 0;
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    if (stamp == lastStamp) {
        ++sameStamp;
    } else {
        lastStamp = stamp;
        sameStamp = 0;
    }
    QString unique = QStringLiteral("-%1").arg(QCoreApplication::applicationPid());
    if (sameStamp > 0)
        unique += QStringLiteral("-%1").arg(sameStamp);
    return QStringLiteral("%1/%2%3.kbo.autosave").arg(dir, stamp, unique);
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
