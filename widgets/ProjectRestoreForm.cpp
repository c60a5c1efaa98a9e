/*
 * Shows a list of files by name and lets the user pick one, delete one or all of them, or leave.
 * The constructor builds the widgets through setupUi, then splits the given files into a shared
 * folder and a string list model of bare names; selectedFile joins the two again. Restore ends the
 * dialog with accept, Skip and "Delete all" with reject, so the caller tells from the result
 * whether selectedFile is wanted.
 */
#include "widgets/ProjectRestoreForm.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr int ButtonHeight = 32;

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumHeight(ButtonHeight);
    return button;
}

} // namespace

ProjectRestoreForm::ProjectRestoreForm(const QList<QFileInfo> &files)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_files(files)
{
    // Must come first: the label and the list view filled below are created here.
    setupUi();
    QStringList names;
    for (const QFileInfo &file : files) {
        names.append(file.fileName());
        // Overwritten on each pass, so the last file's folder stands for all of them; an empty
        // list leaves it empty.
        folder = file.absolutePath();
    }
    label->setText(tr("Autosave folder: ") + folder);
    model.setStringList(names);
    listViewFiles->setModel(&model);

    connect(restoreBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(deleteBtn, &QPushButton::clicked, this, &ProjectRestoreForm::deleteCurrent);
    connect(deleteAllBtn, &QPushButton::clicked, this, &ProjectRestoreForm::deleteAll);
    connect(closeBtn, &QPushButton::clicked, this, &QDialog::reject);
}

QString ProjectRestoreForm::selectedFile() const
{
    const QModelIndex current = listViewFiles->currentIndex();
    // Without a valid index the name stays empty and the result ends in "/".
    const QString name = current.isValid() ? model.data(current, Qt::DisplayRole).toString() : QString();
    return folder + QStringLiteral("/") + name;
}

void ProjectRestoreForm::deleteCurrent()
{
    // A failed removal is not reported: the row goes all the same, and the
    // file is offered again at the next start.
    QFile::remove(selectedFile());
    // Only the row goes; m_files keeps its entry.
    const QModelIndex current = listViewFiles->currentIndex();
    if (current.isValid())
        model.removeRow(current.row());
}

void ProjectRestoreForm::deleteAll()
{
    // Walks the constructor's list, not the model, so files already deleted singly are tried again
    // and that removal simply fails.
    for (const QFileInfo &file : qAsConst(m_files))
        QFile::remove(file.absoluteFilePath());
    reject();
}

void ProjectRestoreForm::setupUi()
{
    setObjectName(QStringLiteral("ProjectRestoreForm"));
    setWindowTitle(tr("Autosave backup restoring"));
    resize(561, 309);

    auto *mainLayout = new QVBoxLayout(this);
    label_2 = new QLabel(tr("Found backups of unsaved projects:"), this);
    label_2->setObjectName(QStringLiteral("label_2"));
    mainLayout->addWidget(label_2);

    auto *row = new QHBoxLayout;
    listViewFiles = new QListView(this);
    listViewFiles->setObjectName(QStringLiteral("listViewFiles"));
    listViewFiles->setFrameShape(QFrame::StyledPanel);
    listViewFiles->setFrameShadow(QFrame::Plain);
    // String list items are editable by default, and a renamed row would make selectedFile point
    // at a file that does not exist.
    listViewFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    row->addWidget(listViewFiles);

    auto *side = new QWidget(this);
    side->setFixedWidth(200);
    auto *column = new QVBoxLayout(side);
    column->setSpacing(8);
    column->setContentsMargins(0, 0, 0, 0);
    restoreBtn = makeButton(side, "restoreBtn", tr("Restore"));
    restoreBtn->setDefault(true);
    deleteBtn = makeButton(side, "deleteBtn", tr("Delete"));
    deleteAllBtn = makeButton(side, "deleteAllBtn", tr("Delete all"));
    label = new QLabel(side);
    label->setObjectName(QStringLiteral("label"));
    label->setMinimumHeight(60);
    label->setStyleSheet(QStringLiteral("color: rgb(140, 140, 140);\nfont-size: 9px;"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    closeBtn = makeButton(side, "closeBtn", tr("Skip"));
    column->addWidget(restoreBtn);
    column->addWidget(deleteBtn);
    column->addWidget(deleteAllBtn);
    column->addWidget(label);
    // The expanding spacer takes up the spare height and so holds Skip at the bottom of the
    // column.
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    column->addWidget(closeBtn);
    row->addWidget(side);
    mainLayout->addLayout(row);
}
