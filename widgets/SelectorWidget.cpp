/*
 * Mirrors a parameter's cases and integer value in a combo box, in both directions. A choice by
 * the user goes through currentIndexChangedSlot to the parameter, and an outside change returns
 * through valueChangeSlot. Blocking the box's own signals is what keeps the two from answering
 * each other.
 */
#include "widgets/SelectorWidget.h"

#include "model/SelectorParameter.h"

#include <QIcon>

SelectorWidget::SelectorWidget(QWidget *parent, Parameter *parameter)
    : QComboBox(parent)
    , IParameterWidget(parent, parameter)
{
    if (parameter) {
        if (parameter->type() != Parameter::TYPE_SELECTOR)
            qFatal("parameter->type() != Parameter::TYPE_SELECTOR");
        auto *selector = static_cast<SelectorParameter *>(parameter);
        refill();
        connect(parameter, &Parameter::valueChange, this, &SelectorWidget::valueChangeSlot);
        connect(selector, &SelectorParameter::caseListChanged, this, &SelectorWidget::refill);
        if (parameter->isReadOnly())
            setEnabled(false);
        setStatusTip(parameter->name() + QStringLiteral(" select from [") +
                     selector->cases().join(QStringLiteral("; ")) + QStringLiteral("]"));
    }
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SelectorWidget::currentIndexChangedSlot);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(FixedHeight);
    setMouseTracking(true);
}

SelectorWidget::~SelectorWidget()
{
    disconnect();
}

void SelectorWidget::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setEnabled(!readOnly);
}

bool SelectorWidget::isReadOnly()
{
    return m_readOnly || (m_parameter && m_parameter->isReadOnly());
}

void SelectorWidget::refill()
{
    if (m_detached || !m_parameter)
        return;
    const QStringList cases = static_cast<SelectorParameter *>(m_parameter)->cases();
    // clear() and the first addItem() move the current index; unblocked, those moves would be
    // written to the parameter as if chosen by the user.
    blockSignals(true);
    clear();
    for (int i = 0; i < cases.size(); ++i)
        addItem(QIcon(), cases.at(i), i);
    setCurrentIndex(m_parameter->toInt());
    blockSignals(false);
}

void SelectorWidget::currentIndexChangedSlot(int)
{
    if (m_detached || !m_parameter)
        return;
    // The parameter's valueChange still arrives during the write, but valueChangeSlot sees the
    // blocked signals and returns.
    blockSignals(true);
    m_parameter->setIntValue(currentIndex());
    blockSignals(false);
}

void SelectorWidget::valueChangeSlot()
{
    if (m_detached || signalsBlocked() || !m_parameter)
        return;
    // This emits currentIndexChanged, so the index just read is written back once.
    setCurrentIndex(m_parameter->toInt());
}
