/*
 * Lets the user view and replace two stored network ids, one for the program and one for its
 * observer. run() is the way in: it copies the saved ids into the two text fields, blocks in
 * exec(), and writes the fields back to the SettingsStore once OK was pressed. The generate
 * buttons change field text alone, so the settings stay as they were until run() gets past exec().
 */
#include "network/MachineIDDialog.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QUuid>
#include <QVBoxLayout>

namespace {

const char programKey[] = "KorboNetworkEntityUuid";
const char observerKey[] = "ObserverNetworkEntityUuid";

QPushButton *generateButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(QStringLiteral("Generate new"), parent);
    button->setObjectName(objectName);
    button->setMinimumSize(150, 32);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a text field
    // could then press a generate button and replace the id just typed. With this off, Enter is
    // left to OK.
    button->setAutoDefault(false);
    return button;
}

// The row is made without a parent; addLayout() in the constructor hands it to the group's layout,
// which then owns it. The stretch is added first, so it pushes the button to the far end.
QHBoxLayout *buttonRow(QPushButton *button)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button);
    return row;
}

} // namespace

MachineIDDialog::MachineIDDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Instance's ID"));
    resize(400, 410);

    auto *group = new QGroupBox(QStringLiteral("The globally unique ID of the instance:"), this);
    group->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *inner = new QVBoxLayout(group);
    inner->addWidget(new QLabel(QStringLiteral("Korbo ID:"), group));
    m_korbo = new QLineEdit(group);
    m_korbo->setObjectName(QStringLiteral("lineEditKorbo"));
    inner->addWidget(m_korbo);
    auto *korboButton = generateButton(QStringLiteral("pushButton_korbo"), group);
    inner->addLayout(buttonRow(korboButton));
    inner->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    inner->addWidget(new QLabel(QStringLiteral("Observer ID:"), group));
    m_observer = new QLineEdit(group);
    m_observer->setObjectName(QStringLiteral("lineEdit_Obs"));
    inner->addWidget(m_observer);
    auto *observerButton = generateButton(QStringLiteral("pushButton_obs"), group);
    inner->addLayout(buttonRow(observerButton));
    inner->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto *note = new QLabel(QStringLiteral("Once it is changed, you should restart Korbo and Observer."), group);
    QFont bold = note->font();
    bold.setPointSize(11);
    bold.setBold(true);
    note->setFont(bold);
    inner->addWidget(note);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setMinimumHeight(46);
    buttons->setCenterButtons(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    connect(korboButton, &QPushButton::clicked, this, &MachineIDDialog::on_pushButton_korbo_clicked);
    connect(observerButton, &QPushButton::clicked, this, &MachineIDDialog::on_pushButton_obs_clicked);
}

QString MachineIDDialog::programId() const
{
    return m_korbo->text();
}

QString MachineIDDialog::observerId() const
{
    return m_observer->text();
}

void MachineIDDialog::setProgramId(const QString &text)
{
    m_korbo->setText(text);
}

void MachineIDDialog::setObserverId(const QString &text)
{
    m_observer->setText(text);
}

void MachineIDDialog::on_pushButton_korbo_clicked()
{
    // toString() gives the braced form of 38 characters, the same form in which run() fills the
    // fields.
    m_korbo->setText(QUuid::createUuid().toString());
}

void MachineIDDialog::on_pushButton_obs_clicked()
{
    m_observer->setText(QUuid::createUuid().toString());
}

bool MachineIDDialog::run(QWidget *parent)
{
    auto store = SettingsStore::instance();
    MachineIDDialog dialog(parent);
    // A missing key is skipped because its value would convert to the null UUID, and the field
    // would show {00000000-0000-0000-0000-000000000000} instead of staying empty.
    if (store->contains(QLatin1String(programKey)))
        dialog.setProgramId(store->value(QLatin1String(programKey)).toUuid().toString());
    if (store->contains(QLatin1String(observerKey)))
        dialog.setObserverId(store->value(QLatin1String(observerKey)).toUuid().toString());
    // Cancel and Escape leave here, before either key is written, so one answer decides about both
    // ids.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    store->setValue(QLatin1String(programKey), QUuid::fromString(dialog.programId()));
    qCDebug(lcMsg).noquote() << "Instance ID of KORBO 2 is changed to:" << dialog.programId();
    store->setValue(QLatin1String(observerKey), QUuid::fromString(dialog.observerId()));
    qCDebug(lcMsg).noquote() << "Instance ID of Observer is changed to:" << dialog.observerId();
    return true;
}
