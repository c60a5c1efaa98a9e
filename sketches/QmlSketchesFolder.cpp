/*
 * Looks for the folder in all Documents locations first and creates it in the writable one only
 * when none has it.
 */
#include "sketches/QmlSketchesFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace {

const char FolderName[] = "Korbo QML sketches";

} // namespace

QString qmlSketchesFolder()
{
    const QString name = QString::fromLatin1(FolderName);
    QString found = QStandardPaths::locate(QStandardPaths::DocumentsLocation, name, QStandardPaths::LocateDirectory);
    if (!found.isEmpty())
        return found;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return QString();
    QDir(documents).mkpath(name);
    // Locating it again, whatever mkpath returned, turns a failed creation into an empty result.
    return QStandardPaths::locate(QStandardPaths::DocumentsLocation, name, QStandardPaths::LocateDirectory);
}
