/*
 * Appends a row with an Add and a Cancel button to a dialog's layout and returns both buttons,
 * which the dialog owns. Add ends the dialog with result 1 and Cancel with 0, matching
 * QDialog::Accepted and QDialog::Rejected.
 */
#include "widgets/AddCancelRow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

AddCancelRow AddCancelRow::addTo(QDialog *dialog, QBoxLayout *layout, int buttonHeight)
{
    AddCancelRow row;
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    row.add = new QPushButton(QDialog::tr("Add"), dialog);
    row.add->setObjectName(QStringLiteral("pushButtonSave"));
    // Enter in the dialog then triggers Add.
    row.add->setDefault(true);
    row.add->setAutoDefault(true);
    row.cancel = new QPushButton(QDialog::tr("Cancel"), dialog);
    row.cancel->setObjectName(QStringLiteral("pushButtonCancel"));
    for (QPushButton *button : {row.add, row.cancel}) {
        button->setFixedHeight(buttonHeight);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    QObject::connect(row.cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
    QObject::connect(row.add, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
    return row;
}
