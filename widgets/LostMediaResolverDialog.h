#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "File not found": asks where a missing media file went.
//
// In folder mode the operator names a folder; OK looks for the file there,
// also under the trailing part of its old folder path, and when it is found
// records which old folder corresponds to the new one (recordMediaFolder), so
// that later missing files under that old folder are found without asking.
// In replace mode the operator edits a text to replace in the path and its
// replacement; the caller reads both. exec returns 1 after OK, found or not,
// and 0 after Cancel.
class LostMediaResolverDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LostMediaResolverDialog(QWidget *parent = nullptr);

    void setFileName(const QString &path);
    void setReplaceMode(bool replace);
    QString targetText() const;
    QString replacementText() const { return m_replacement; }

    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;
    QLineEdit *lineEditFile = nullptr;
    QLineEdit *lineEditNewFolder = nullptr;
    QPushButton *pushButton = nullptr;
    QCheckBox *checkBoxUseAgain = nullptr;
    QPushButton *pushButtonOk = nullptr;
    QPushButton *pushButtonCancel = nullptr;

private:
    void setupUi();
    void on_pushButton_clicked();
    void on_pushButtonOk_clicked();
    void on_pushButtonCancel_clicked();
    void searchFolder();

    QString m_fileName;
    QString m_replacement;
    bool m_replaceMode = false;
};
