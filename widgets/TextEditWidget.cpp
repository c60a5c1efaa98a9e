#include "widgets/TextEditWidget.h"

#include "model/Parameter.h"
#include "widgets/LineEditWidget.h"

#include <QGridLayout>
#include <QLabel>

namespace {
constexpr int LabelHeight = 20;
constexpr int EditHeight = 32;
} // namespace

TextEditWidget::TextEditWidget(QWidget *parent, Parameter *parameter)
    : QWidget(parent)
    , IParameterWidget(parent, parameter)
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_nameLabel = new QLabel(parameter->name() + QLatin1Char(':'), this);
    m_nameLabel->setFixedHeight(LabelHeight);
    m_nameLabel->setStyleSheet(QStringLiteral("QLabel{color:#AAA;font-size: 14px;}"));
    m_nameLabel->setStatusTip(parameter->description());
    m_lineEdit = new LineEditWidget(parameter->toString(), this);
    m_lineEdit->setFixedHeight(EditHeight);
    m_lineEdit->setReadOnly(parameter->isReadOnly());
    m_lineEdit->setMaxLength(parameter->maximum().toInt());
    m_lineEdit->setStatusTip(parameter->description());
    layout->addWidget(m_nameLabel, 0, 0);
    layout->addWidget(m_lineEdit, 1, 0);
    setFixedHeight(FixedHeight);
    setFocusPolicy(Qt::ClickFocus);

    connect(parameter, &Parameter::valueChange, this, &TextEditWidget::externalChanging);
    connect(m_lineEdit, &QLineEdit::editingFinished, this, &TextEditWidget::editingFinished);
}

bool TextEditWidget::isReadOnly()
{
    return !isEnabled() || (m_parameter && m_parameter->isReadOnly());
}

void TextEditWidget::editingFinished()
{
    // No signal blocking: the echo reaches externalChanging, which compares.
    if (!m_detached && m_parameter)
        m_parameter->setStringValue(m_lineEdit->text());
}

void TextEditWidget::externalChanging()
{
    if (m_detached || !m_parameter)
        return;
    const QString text = m_parameter->toString();
    if (text != m_lineEdit->text())
        m_lineEdit->setText(text);
}

void TextEditWidget::mousePressEvent(QMouseEvent *event)
{
    m_lineEdit->setFocus(Qt::OtherFocusReason);
    QWidget::mousePressEvent(event);
}
