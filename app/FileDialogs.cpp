#include "app/FileDialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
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

// The dialog keeps its list's choice in line with the name typed into its
// field only while the field has the program's focus: each folder on a
// typed path is chosen in the list while its name is complete and let go at
// the next key, and a file chosen while the field has no focus has its bare
// name written over the typed path. A busy program may read a focus change
// of the completer's popup, which opens and closes as a path is typed, late
// enough to find no window of its own active for a moment, while the keys
// still reach the field: a folder on the way then stays chosen, and Return
// enters it instead of answering with the typed file. The window that gets
// the keys is the one the window system gave the keyboard: a key for the
// field (or for its popup, which hands keys on to it) makes its dialog the
// active window again first.
class KeysKeepTheFocus : public QObject
{
public:
    KeysKeepTheFocus(QFileDialog *dialog, QLineEdit *field) : QObject(dialog), m_dialog(dialog), m_field(field) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && m_dialog->isVisible()
            && !m_field->hasFocus() && QApplication::activeModalWidget() == m_dialog) {
            QApplication::setActiveWindow(m_dialog);
            m_field->setFocus(Qt::OtherFocusReason);
        }
        return false;
    }

private:
    QFileDialog *m_dialog;
    QLineEdit *m_field;
};

void keysKeepTheFocus(QFileDialog &dialog)
{
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!field)
        return; // a dialog of the platform's own
    auto *filter = new KeysKeepTheFocus(&dialog, field);
    field->installEventFilter(filter);
    if (field->completer() && field->completer()->popup())
        field->completer()->popup()->installEventFilter(filter);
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
    keysKeepTheFocus(*dialog);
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
    keysKeepTheFocus(dialog);
    const FileDialogExecHook &hook = execHook();
    return hook ? hook(dialog) : dialog.exec();
}
