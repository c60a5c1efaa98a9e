#pragma once

#include <QFileDialog>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// Every question for a file to open or a name to save under goes through these.
// They behave like QFileDialog's static helpers, but the dialog is modal to its
// parent window only and the start folder follows one rule: an existing folder
// is used as it is, a file (existing or not) gives its folder, anything else the
// current directory. No folder is remembered between calls. A save dialog
// started with a file in an existing folder offers that file's name (saving a
// project again under its own name is one key); an open dialog preselects
// nothing.
//
// selectedFilter may be null; when it holds a non-empty filter that filter is
// preselected, and after acceptance it receives the filter the user picked.
// Cancelling returns an empty result and leaves it alone.

QString askOpenFileName(QWidget *parent, const QString &caption, const QString &startPath,
                        const QString &filter, QString *selectedFilter = nullptr,
                        QFileDialog::Options options = QFileDialog::Options());
QUrl askOpenFileUrl(QWidget *parent, const QString &caption, const QUrl &startUrl,
                    const QString &filter, QString *selectedFilter = nullptr,
                    QFileDialog::Options options = QFileDialog::Options());
QString askSaveFileName(QWidget *parent, const QString &caption, const QString &startPath,
                        const QString &filter, QString *selectedFilter = nullptr,
                        QFileDialog::Options options = QFileDialog::Options());
QUrl askSaveFileUrl(QWidget *parent, const QString &caption, const QUrl &startUrl,
                    const QString &filter, QString *selectedFilter = nullptr,
                    QFileDialog::Options options = QFileDialog::Options());
// A folder chooser (folders only); an empty start path starts in the current
// directory. Empty when cancelled.
QString askExistingDirectory(QWidget *parent, const QString &caption, const QString &startPath,
                             QFileDialog::Options options = QFileDialog::ShowDirsOnly);

// A remote URL unchanged; a local path resolved against the current directory
// to itself when it is a folder, else to its parent folder when that exists,
// else an empty URL.
QUrl fileDialogDirectory(const QUrl &url);
// fileDialogDirectory of a non-empty URL when that is not empty, otherwise the
// current directory.
QUrl fileDialogWorkingDirectory(const QUrl &url);

// Runs the configured dialog in place of exec() and returns its result
// (QDialog::Accepted or QDialog::Rejected). Tests install one to inspect the
// dialog and answer it (selectFile, selectNameFilter) without showing it.
using FileDialogExecHook = std::function<int(QFileDialog &dialog)>;
// Installs the hook (an empty one restores exec()) and returns the previous one.
FileDialogExecHook setFileDialogExecHook(FileDialogExecHook hook);
// Runs a dialog its caller set up itself (suffix, accept mode) through the
// hook when one is installed, else exec().
int execFileDialog(QFileDialog &dialog);
