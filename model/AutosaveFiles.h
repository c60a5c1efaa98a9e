#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFileInfoList>
#include <QString>

#include <functional>

// Where a project's autosave copy lies and how it is written.
//
// A project with a file of its own keeps a hidden copy beside it
// ("<folder>/.<name>.autosave"); an untitled one keeps a time-stamped copy in
// the per-user autosave folder ("<folder>/<yyyy-MM-dd-hh-mm-ss>-<pid>.kbo.autosave",
// with a further "-<n>" for a second name of the same process in the same
// second), so that instances started together never share a copy.
// The copy is a complete project file. A copy that survives means the program
// ended without saving, and it is offered back at the next open or start.
class AutosaveFiles
{
public:
    // The first AppLocalData location followed by "/autosave/".
    static QString folder();

    // The autosave name for a project file: beside it when untitled is false
    // and the file exists, else in the autosave folder under the time stamp
    // and this process's mark (the folder is created when missing). Not
    // thread-safe: GUI thread only.
    static QString fileNameFor(const QString &projectFile, bool untitled,
                               const QDateTime &now = QDateTime::currentDateTime());

    // Writes "SKRB2", the format version and the full project body through a
    // save file, so that a crash while writing leaves the previous copy whole.
    static bool write(const QString &path, const QByteArray &body, qint32 formatVersion);

    // The files in the autosave folder (backups of untitled projects).
    static QFileInfoList backups();

    // Shows the list of untitled backups (restore, delete, delete all, skip)
    // modally and returns the full path of the one chosen for restore, or an
    // empty string. The dialog deletes files itself on delete. Installed by the
    // main window's layer; without it nothing is offered.
    using RestoreDialogHook = std::function<QString(const QFileInfoList &backups)>;
    static RestoreDialogHook setRestoreDialogHook(RestoreDialogHook hook);
    static QString askRestore(const QFileInfoList &backups);
};
