#pragma once

#include <QDialog>
#include <QFileInfo>
#include <QList>
#include <QStringListModel>

class QLabel;
class QListView;
class QPushButton;

// "Autosave backup restoring": the backups of unsaved projects found at
// start-up, with Restore, Delete, "Delete all" and Skip. The dialog only lists
// the files and deletes them on request; loading the chosen one is the
// caller's. All files come from the one autosave folder.
class ProjectRestoreForm : public QDialog
{
    Q_OBJECT
public:
    explicit ProjectRestoreForm(const QList<QFileInfo> &files);

    // The autosave folder followed by "/" and the current row's name; with
    // no current row only the folder and "/", which names no backup.
    QString selectedFile() const;

    QListView *listViewFiles = nullptr;
    QPushButton *restoreBtn = nullptr;
    QPushButton *deleteBtn = nullptr;
    QPushButton *deleteAllBtn = nullptr;
    QPushButton *closeBtn = nullptr;
    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;

private:
    void setupUi();
    void deleteCurrent();
    void deleteAll();

    QStringListModel model;
    QString folder;
    QList<QFileInfo> m_files;
};
