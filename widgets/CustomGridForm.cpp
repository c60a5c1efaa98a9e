/*
 * Builds a small dialog that asks for two whole numbers, side by side, with a hint line and two
 * buttons below. The constructor creates the controls first and then ties OK to accept and Cancel
 * to reject, so the dialog's result tells the caller which was pressed. The numbers are not copied
 * anywhere: the caller reads them from the public spin boxes while the dialog still exists.
 */
#include "widgets/CustomGridForm.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int ControlHeight = 32;

// Both boxes start at 3 and clamp to 1 through 32, so zero can't be entered unless the caller
// changes the range.
QSpinBox *makeSpin(QWidget *parent, const char *name)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setMinimumHeight(ControlHeight);
    spin->setRange(1, 32);
    spin->setValue(3);
    return spin;
}

} // namespace

// With the hints listed explicitly, the window gets a title, a system menu and a close button, but
// no minimize or maximize button.
CustomGridForm::CustomGridForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    // Must come before the connections, because the button pointers are null until it has run.
    setupUi();
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CustomGridForm::setupUi()
{
    setObjectName(QStringLiteral("formCustomGrid"));
    // Blocks input to the parent window only. Qt reads the modality when the window is shown, so
    // it has to be set before that.
    setWindowModality(Qt::WindowModal);
    resize(320, 180);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);
    setWindowIcon(QIcon(QStringLiteral(":/icons/icon.ico")));
    setWindowTitle(tr("Custom grid..."));

    auto *verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));

    widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    auto *horizontalLayout_2 = new QHBoxLayout(widget);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));

    widget_2 = new QWidget(widget);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    auto *verticalLayout = new QVBoxLayout(widget_2);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // The outer layout already brings margins; a second set here would push the label and its box
    // inward.
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(tr("by width"), widget_2);
    label->setObjectName(QStringLiteral("label"));
    spinX = makeSpin(widget_2, "spinX");
    verticalLayout->addWidget(label);
    verticalLayout->addWidget(spinX);

    widget_3 = new QWidget(widget);
    widget_3->setObjectName(QStringLiteral("widget_3"));
    auto *verticalLayout_3 = new QVBoxLayout(widget_3);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    label_2 = new QLabel(tr("by height"), widget_3);
    label_2->setObjectName(QStringLiteral("label_2"));
    spinY = makeSpin(widget_3, "spinY");
    verticalLayout_3->addWidget(label_2);
    verticalLayout_3->addWidget(spinY);

    horizontalLayout_2->addWidget(widget_2);
    horizontalLayout_2->addWidget(widget_3);

    // Plain text, not derived from the spin boxes: whoever changes their ranges must change this
    // label too.
    label_3 = new QLabel(tr("Values from 1 to 32"), this);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_3->setIndent(9);

    widget_4 = new QWidget(this);
    widget_4->setObjectName(QStringLiteral("widget_4"));
    auto *horizontalLayout = new QHBoxLayout(widget_4);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    btnOk = new QPushButton(tr("OK"), widget_4);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setMinimumHeight(ControlHeight);
    btnOk->setAutoDefault(false);
    btnOk->setFlat(false);
    btnCancel = new QPushButton(tr("Cancel"), widget_4);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setMinimumHeight(ControlHeight);
    horizontalLayout->addWidget(btnOk);
    horizontalLayout->addWidget(btnCancel);

    // The order of these calls is the order on screen, from top to bottom.
    verticalLayout_2->addWidget(widget);
    verticalLayout_2->addWidget(label_3);
    verticalLayout_2->addWidget(widget_4);
}
