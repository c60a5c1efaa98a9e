/*
 * Keeps a check box and a bool parameter equal in both directions. A toggle runs onClick(), which
 * writes the parameter and emits valueChange; a change of the parameter runs parameterChanged(),
 * which sets the box. The widget's signals are blocked while onClick() writes, and
 * parameterChanged() reads that block as a sign to ignore the echo.
 */
#include "widgets/FlagWidget.h"

#include "model/Parameter.h"

#include <QCheckBox>
#include <QVBoxLayout>

FlagWidget::FlagWidget(QWidget *parent, Parameter *parameter)
    : QWidget(parent)
    , IParameterWidget(parent, parameter)
    , m_name(parameter->name())
{
    m_checkBox = new QCheckBox(m_name, this);
    m_checkBox->setFocusPolicy(Qt::NoFocus);
    m_checkBox->setMinimumHeight(BoxHeight);
    m_checkBox->setMaximumHeight(BoxHeight);
    {
        const QSignalBlocker block(m_checkBox);
        m_checkBox->setChecked(parameter->toBool());
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_checkBox);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(BoxHeight);
    // Disables the whole widget, so a later setReadOnly(false), which reaches just the box, does
    // not make it editable.
    if (parameter->isReadOnly())
        setEnabled(false);

    connect(this, &FlagWidget::click, this, &FlagWidget::onClick);
    connect(m_checkBox, &QCheckBox::toggled, this, &FlagWidget::onClick);
    connect(parameter, &Parameter::valueChange, this, &FlagWidget::parameterChanged);
}

FlagWidget::~FlagWidget()
{
    delete m_checkBox;
}

void FlagWidget::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_checkBox->setEnabled(!readOnly);
}

bool FlagWidget::isReadOnly()
{
    return m_readOnly || (m_parameter && m_parameter->isReadOnly());
}

void FlagWidget::onClick()
{
    if (!m_detached && m_parameter) {
        blockSignals(true);
        m_parameter->setBoolValue(m_checkBox->isChecked());
        blockSignals(false);
    }
    emit valueChange(this);
}

void FlagWidget::parameterChanged()
{
    if (m_detached || signalsBlocked() || !m_parameter)
        return;
    // A differing value toggles the box, so onClick() runs and valueChange is emitted for outside
    // changes too; an equal value stops here.
    m_checkBox->setChecked(m_parameter->toBool());
}
