#include "widgets/LostMediaResolverDialog.h"

#include "app/FileDialogs.h"
#include "app/LogCategory.h"
#include "model/MissingMedia.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr int ControlHeight = 32;
constexpr int LabelMaxHeight = 24;

} // namespace

LostMediaResolverDialog::LostMediaResolverDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setupUi();
    connect(pushButton, &QPushButton::clicked, this, &LostMediaResolverDialog::on_pushButton_clicked);
    connect(pushButtonOk, &QPushButton::clicked, this, &LostMediaResolverDialog::on_pushButtonOk_clicked);
    connect(pushButtonCancel, &QPushButton::clicked, this, &LostMediaResolverDialog::on_pushButtonCancel_clicked);
}

void LostMediaResolverDialog::setFileName(const QString &path)
{
    m_fileName = path;
    lineEditFile->setText(path);
}

void LostMediaResolverDialog::setReplaceMode(bool replace)
{
    m_replaceMode = replace;
    pushButton->setVisible(!replace);
    checkBoxUseAgain->setVisible(!replace);
    lineEditNewFolder->setReadOnly(!replace);
    lineEditFile->setReadOnly(!replace);
    label->setText(replace ? tr("The target string to replace:") : tr("It is not found file:"));
    label_2->setText(replace ? tr("Use this string to replace:") : tr("Try to find the file in this folder:"));
}

QString LostMediaResolverDialog::targetText() const
{
    return lineEditFile->text();
}

void LostMediaResolverDialog::on_pushButton_clicked()
{
    m_replacement = askExistingDirectory(this, tr("Target Directory"), QString(),
                                         QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    lineEditNewFolder->setText(m_replacement);
}

void LostMediaResolverDialog::on_pushButtonOk_clicked()
{
    if (m_replaceMode) {
        m_replacement = lineEditNewFolder->text();
        accept();
        return;
    }
    searchFolder();
    // Found or not: the caller looks again through the recorded folders and
    // asks once more when the file is still missing.
    accept();
}

void LostMediaResolverDialog::on_pushButtonCancel_clicked()
{
    reject();
}

// Tries the file name in the chosen folder, then moves the old folder's
// components one by one from its end to the front of the name, so that a
// copy of a whole folder tree is found wherever its top landed.
void LostMediaResolverDialog::searchFolder()
{
    qCDebug(lcMsg).noquote() << QStringLiteral("Searching for:") << m_fileName;
    const QDir target(lineEditNewFolder->text().trimmed());
    const QChar separator = QDir::separator();
    const QFileInfo missing(m_fileName);
    QString folder = QDir::toNativeSeparators(missing.path());
    QString name = missing.fileName();
    QFileInfo candidate(target, name);
    while (!candidate.exists()) {
        const int cut = folder.lastIndexOf(separator);
        if (cut < 0)
            break;
        QString rest = folder.left(cut);
        while (rest.endsWith(separator))
            rest.chop(1);
        // The root stays in the old folder, as a drive would: a pair whose
        // old folder is empty would match every path.
        if (rest.isEmpty())
            break;
        name = folder.mid(cut + 1) + separator + name;
        folder = rest;
        candidate = QFileInfo(target, name);
        qCDebug(lcMsg).noquote() << QStringLiteral("fileName:") << name;
        qCDebug(lcMsg).noquote() << QStringLiteral("fileDir:") << folder;
        qCDebug(lcMsg).noquote() << QStringLiteral("fileTry:") << candidate.absoluteFilePath();
    }
    if (!candidate.exists())
        return;
    qCDebug(lcMsg).noquote() << QStringLiteral("Found:") << candidate.absoluteFilePath();
    recordMediaFolder(folder, target.path());
}

void LostMediaResolverDialog::setupUi()
{
    setObjectName(QStringLiteral("LostMediaResolverDialog"));
    setWindowTitle(tr("File not found"));
    setModal(true);
    resize(532, 255);

    auto *layout = new QVBoxLayout(this);
    label = new QLabel(tr("It is not found file:"), this);
    label->setObjectName(QStringLiteral("label"));
    label->setMaximumHeight(LabelMaxHeight);
    lineEditFile = new QLineEdit(this);
    lineEditFile->setObjectName(QStringLiteral("lineEditFile"));
    lineEditFile->setMinimumHeight(ControlHeight);
    lineEditFile->setReadOnly(true);
    layout->addWidget(label);
    layout->addWidget(lineEditFile);
    layout->addItem(new QSpacerItem(20, 8, QSizePolicy::Minimum, QSizePolicy::Expanding));

    label_2 = new QLabel(tr("Try to find the file in this folder:"), this);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setMaximumHeight(LabelMaxHeight);
    layout->addWidget(label_2);
    auto *folderRow = new QHBoxLayout;
    lineEditNewFolder = new QLineEdit(this);
    lineEditNewFolder->setObjectName(QStringLiteral("lineEditNewFolder"));
    lineEditNewFolder->setMinimumHeight(ControlHeight);
    pushButton = new QPushButton(tr("Select folder"), this);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setMinimumHeight(ControlHeight);
    folderRow->addWidget(lineEditNewFolder);
    folderRow->addWidget(pushButton);
    layout->addLayout(folderRow);
    checkBoxUseAgain = new QCheckBox(tr("Use this folder for the following files are not found."), this);
    checkBoxUseAgain->setObjectName(QStringLiteral("checkBoxUseAgain"));
    layout->addWidget(checkBoxUseAgain);
    layout->addItem(new QSpacerItem(20, 8, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    pushButtonOk = new QPushButton(tr("OK"), this);
    pushButtonOk->setObjectName(QStringLiteral("pushButtonOk"));
    pushButtonOk->setMinimumSize(120, 46);
    pushButtonOk->setDefault(true);
    pushButtonCancel = new QPushButton(tr("Cancel"), this);
    pushButtonCancel->setObjectName(QStringLiteral("pushButtonCancel"));
    pushButtonCancel->setMinimumSize(120, 46);
    pushButtonCancel->setAutoDefault(false);
    buttons->addWidget(pushButtonOk);
    buttons->addWidget(pushButtonCancel);
    layout->addLayout(buttons);
}
