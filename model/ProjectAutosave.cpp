#include "model/ProjectAutosave.h"

#include "app/AskUser.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/AutosaveFiles.h"

#include "app/EditQuestion.h"
#include "model/Project.h"
#include "model/ProjectOutputsRecord.h"
#include "model/ProjectValueWatch.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>

void ProjectAutosave::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    Project::addConstructionHook(&ProjectAutosave::attach);
}

void ProjectAutosave::attach(Project *project)
{
    ProjectHooks &hooks = project->hooks();
    hooks.refreshAutosaveFileName = [project] { refreshAutosaveFileName(project); };
    hooks.checkAutosaveForFile = [project](const QString &file) { return checkAutosaveForFile(project, file); };
    hooks.writeAutosave = [project] { writeAutosave(project); };
    hooks.removeAutosave = [project] { removeAutosave(project); };
    // Changes no undo step records reach the backup through the watch.
    new ProjectValueWatch(project);
}

namespace {

const QString Suffix = QStringLiteral(".autosave");

// The project file whose hidden backup ("<folder>/.<name>.autosave") path
// is, or an empty string for any other path.
QString fileOfHiddenBackup(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(Suffix) || name.size() <= Suffix.size() + 1)
        return QString();
    return info.absolutePath() + QLatin1Char('/') + name.mid(1, name.size() - 1 - Suffix.size());
}

} // namespace

void ProjectAutosave::refreshAutosaveFileName(Project *project)
{
    if (project->context() && project->context()->agentLoadOnce())
        return;
    // The backup the project was just opened from (Load of the open file,
    // its backup taken) is the one copy of that work until it is saved or
    // discarded: it stays, and goes on as the project's backup below.
    const QString current = project->autosaveFileName();
    if (current.isEmpty() || QFileInfo(current) != QFileInfo(project->storedFileName()))
        removeAutosave(project);
    // A project opened from the hidden backup of show.kbo is show.kbo: its
    // name, caption and next save are those of the file, never of the
    // hidden copy (whose reader form ".show.kbo" has no caption at all).
    // Opened from it, that backup stays its one backup: the next edits go
    // into it, so that after another crash the open of show.kbo offers the
    // newest work, and no second copy of older work is left behind. A save
    // moves it as any project's backup moves. A project saved under such a
    // name (no backup of its own) keeps a copy in the autosave folder, so
    // that its end never removes the file it was saved to.
    const QString hidden = project->storedFileName();
    const QString original = fileOfHiddenBackup(hidden);
    if (!original.isEmpty()) {
        project->setLoadedFileName(original);
        project->setCaption(original);
        project->setAutosaveFileName(project->isLoading() ? hidden : AutosaveFiles::fileNameFor(QString(), true));
        return;
    }
    project->setAutosaveFileName(AutosaveFiles::fileNameFor(project->loadedFileName(), project->untitled()));
}

QString ProjectAutosave::checkAutosaveForFile(Project *project, const QString &file)
{
    if (project->restoreDisabled())
        return QString();
    const QString backup = AutosaveFiles::fileNameFor(file, false);
    if (!QFileInfo(backup).isFile())
        return QString();
    qCDebug(lcMsg).noquote() << "Found an auto-saved backup file:" << backup;
    QWidget *parent = project->context() ? project->context()->mainWindow() : nullptr;
    const QString title = QStringLiteral("KORBO 2 restore system");
    // The load has begun (the output waits for it) and goes on after the
    // answer: no other load, new project or save may run in between.
    const EditQuestion open(title);
    const QMessageBox::StandardButton answer =
        AskUser::question(parent, title, QStringLiteral("The selected file is not saved properly.\nLoad the backup?"),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer != QMessageBox::Yes)
        return QString();
    qCDebug(lcMsg) << "Use auto-saved the project file...";
    return backup;
}

bool ProjectAutosave::writeAutosave(Project *project)
{
    const QString path = project->autosaveFileName();
    if (path.isEmpty())
        return false;
    // A question asked in the middle of an edit leaves the project half
    // changed; the next state after the answer writes the copy.
    if (EditQuestion::isOpen())
        return false;
    // The copy a crash restores opens the outputs that are on, as a save
    // would. Not on a network node: a master's properties travel to its
    // slaves with every project body, and its outputs written into them at
    // each edit would switch the slaves' own outputs.
    if (!project->isNetworkEnabled())
        ProjectOutputsRecord::record(project);
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        project->store(out, Project::StoreFull);
    }
    // An unwritable place costs the copy, never the editing.
    const bool written = AutosaveFiles::write(path, body, FormatVersion);
    if (!written)
        qCDebug(lcMsg).noquote() << "The autosave file cannot be written:" << path;
    else if (ProjectValueWatch *watch = ProjectValueWatch::of(project))
        watch->noteBackupBody(body);
    return written;
}

void ProjectAutosave::removeAutosave(Project *project)
{
    const QString path = project->autosaveFileName();
    if (!path.isEmpty())
        QFile::remove(path);
}

bool ProjectAutosave::offerAutosaveRestore(Project *project)
{
    if (project->restoreDisabled())
        return false;
    const QFileInfoList backups = AutosaveFiles::backups();
    if (backups.isEmpty())
        return false;
    const QString chosen = AutosaveFiles::askRestore(backups);
    if (chosen.isEmpty())
        return false;
    // Restore without a chosen row names only the folder: nothing to load,
    // and the project made next stays as it would have been.
    if (!QFileInfo(chosen).isFile()) {
        qCWarning(lcMsg).noquote() << "No auto-saved backup was chosen:" << chosen;
        return false;
    }
    // A backup that does not load stays, so that it can be offered again or
    // deleted from the list; only a loaded one has done its work.
    if (!project->loadFromFile(chosen, false)) {
        qCWarning(lcMsg).noquote() << "The auto-saved backup could not be loaded:" << chosen;
        return false;
    }
    project->setUntitled(true);
    project->setLoadedFileName(project->projectFolder() + QStringLiteral("/"));
    project->setCaption(QStringLiteral("new"));
    refreshAutosaveFileName(project);
    // The restored work is saved nowhere: closing asks for it, and its own
    // backup is written before the one it came from goes, so that no moment
    // is without one.
    project->setSaved(false);
    const bool copied = writeAutosave(project);
    if (copied && QFileInfo(project->autosaveFileName()) != QFileInfo(chosen))
        QFile::remove(chosen);
    return true;
}
