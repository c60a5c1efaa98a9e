#include "app/FileDialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

namespace {

// Installed at start-up or by tests, before dialogs are used; GUI thread only.
FileDialogExecHook &execHook()
{
    static FileDialogExecHook hook;
    return hook;
}

// The name a save dialog starting in startFolder offers: the start
// location's file name when it names a file (existing or not) in that very
// folder; empty for a folder, a remote URL or a file elsewhere.
QString saveNameIn(const QUrl &startUrl, const QString &startFolder)
{
    if (startUrl.isEmpty() || !startUrl.isLocalFile())
        return QString();
    const QFileInfo info(QDir::current(), startUrl.toLocalFile());
    if (info.fileName().isEmpty() || info.isDir())
        return QString();
    return QFileInfo(info.absolutePath()) == QFileInfo(startFolder) ? info.fileName() : QString();
}

QUrl askFileUrl(QWidget *parent, const QString &caption, const QUrl &startUrl,
                const QString &filter, QString *selectedFilter, QFileDialog::Options options,
                QFileDialog::AcceptMode acceptMode, QFileDialog::FileMode fileMode)
{
    const QString startFolder = fileDialogWorkingDirectory(startUrl).toLocalFile();
    // The show goes on behind the dialog: the widget that asked (its
    // parent) may be deleted meanwhile, by a project its master sends or an
    // undo, and the dialog with it. Never on the stack, then: a gone dialog
    // is a cancelled one.
    const QPointer<QFileDialog> dialog = new QFileDialog(parent, caption, startFolder, filter);
    const auto dropDialog = qScopeGuard([&dialog] { delete dialog.data(); });
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(acceptMode);
    dialog->setFileMode(fileMode);
    dialog->setOptions(options);
    const QString startName = saveNameIn(startUrl, startFolder);
    if (acceptMode == QFileDialog::AcceptSave && !startName.isEmpty())
        dialog->selectFile(startName);
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog->selectNameFilter(*selectedFilter);

    const FileDialogExecHook &hook = execHook();
    const int result = hook ? hook(*dialog) : dialog->exec();
    if (!dialog || result != QDialog::Accepted)
        return QUrl();
    if (selectedFilter)
        *selectedFilter = dialog->selectedNameFilter();
    const QList<QUrl> urls = dialog->selectedUrls();
    return urls.isEmpty() ? QUrl() : urls.first();
}

QString localPathOf(const QUrl &url)
{
    return url.isValid() && url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

QUrl fileDialogDirectory(const QUrl &url)
{
    if (!url.isLocalFile())
        return url;
    const QFileInfo info(QDir::current(), url.toLocalFile());
    if (info.exists() && info.isDir())
        return QUrl::fromLocalFile(QDir::cleanPath(info.absoluteFilePath()));
    const QFileInfo parentInfo(info.absolutePath());
    if (parentInfo.exists() && parentInfo.isDir())
        return QUrl::fromLocalFile(QDir::cleanPath(parentInfo.absoluteFilePath()));
    return QUrl();
}

QUrl fileDialogWorkingDirectory(const QUrl &url)
{
    if (!url.isEmpty()) {
        const QUrl directory = fileDialogDirectory(url);
        if (!directory.isEmpty())
            return directory;
    }
    return QUrl::fromLocalFile(QDir::currentPath());
}

QUrl askOpenFileUrl(QWidget *parent, const QString &caption, const QUrl &startUrl,
                    const QString &filter, QString *selectedFilter, QFileDialog::Options options)
{
    return askFileUrl(parent, caption, startUrl, filter, selectedFilter, options,
                      QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
}

QUrl askSaveFileUrl(QWidget *parent, const QString &caption, const QUrl &startUrl,
                    const QString &filter, QString *selectedFilter, QFileDialog::Options options)
{
    return askFileUrl(parent, caption, startUrl, filter, selectedFilter, options,
                      QFileDialog::AcceptSave, QFileDialog::AnyFile);
}

QString askOpenFileName(QWidget *parent, const QString &caption, const QString &startPath,
                        const QString &filter, QString *selectedFilter, QFileDialog::Options options)
{
    return localPathOf(askOpenFileUrl(parent, caption, QUrl::fromLocalFile(startPath), filter,
                                      selectedFilter, options));
}

QString askSaveFileName(QWidget *parent, const QString &caption, const QString &startPath,
                        const QString &filter, QString *selectedFilter, QFileDialog::Options options)
{
    return localPathOf(askSaveFileUrl(parent, caption, QUrl::fromLocalFile(startPath), filter,
                                      selectedFilter, options));
}

QString askExistingDirectory(QWidget *parent, const QString &caption, const QString &startPath,
                             QFileDialog::Options options)
{
    const QUrl start = startPath.isEmpty() ? QUrl() : QUrl::fromLocalFile(startPath);
    return localPathOf(askFileUrl(parent, caption, start, QString(), nullptr, options | QFileDialog::ShowDirsOnly,
                                  QFileDialog::AcceptOpen, QFileDialog::Directory));
}

FileDialogExecHook setFileDialogExecHook(FileDialogExecHook hook)
{
    FileDialogExecHook previous = std::move(execHook());
    execHook() = std::move(hook);
    return previous;
}

int execFileDialog(QFileDialog &dialog)
{
    const FileDialogExecHook &hook = execHook();
    return hook ? hook(dialog) : dialog.exec();
}
