#include "widgets/TextEditWidget.h"

#include "model/Parameter.h"
#include "widgets/CannotActNote.h"
#include "widgets/LineEditWidget.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>

namespace {
constexpr int LabelHeight = 20;
constexpr int EditHeight = 32;
} // namespace

TextEditWidget::TextEditWidget(QWidget *parent, Parameter *parameter)
    : QWidget(parent)
    , IParameterWidget(parent, parameter)
    , m_name(parameter->name())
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
    m_lineEdit->installEventFilter(this);
}

bool TextEditWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The parameter is named before the keys: the text may be confirmed
    // after an undo made it anew.
    if (watched == m_lineEdit && event->type() == QEvent::FocusIn && !m_detached && m_parameter) {
        nameEditTarget();
        m_openedText = m_parameter->toString();
    }
    return QWidget::eventFilter(watched, event);
}

bool TextEditWidget::hasOpenEdit() const
{
    return m_lineEdit->hasFocus() && bool(m_editFinder);
}

QVariant TextEditWidget::holdOpenEdit()
{
    if (!hasOpenEdit())
        return {};
    const QVariantList typed{int(widgetType()), m_lineEdit->text(), m_lineEdit->cursorPosition(),
                             m_lineEdit->selectionStart(), m_lineEdit->selectedText().size(), m_openedText};
    m_holding = true;
    m_lineEdit->clearFocus();
    m_holding = false;
    m_editFinder = {};
    return typed;
}

void TextEditWidget::resumeEdit(const QVariant &typed)
{
    const QVariantList t = typed.toList();
    if (t.size() != 6 || t.at(0).toInt() != int(widgetType()) || m_detached || !m_parameter)
        return;
    m_lineEdit->setText(t.at(1).toString());
    if (!isVisible()) {
        // Out of sight nobody can type on: the text is confirmed as the
        // focus leaving would.
        nameEditTarget();
        editingFinished();
        return;
    }
    m_lineEdit->setFocus(Qt::OtherFocusReason);
    m_openedText = t.at(5).toString();
    if (t.at(4).toInt() > 0)
        m_lineEdit->setSelection(t.at(3).toInt(), t.at(4).toInt());
    else
        m_lineEdit->setCursorPosition(t.at(2).toInt());
}

void TextEditWidget::finishOpenEdit()
{
    if (hasOpenEdit())
        m_lineEdit->clearFocus();
}

bool TextEditWidget::isReadOnly()
{
    return !isEnabled() || (m_parameter && m_parameter->isReadOnly());
}

void TextEditWidget::editingFinished()
{
    if (m_holding)
        return;
    if (!m_editFinder) {
        // No signal blocking: the echo reaches externalChanging, which compares.
        if (!m_detached && m_parameter)
            m_parameter->setStringValue(m_lineEdit->text());
        return;
    }
    QString gone;
    Parameter *target = editTarget(&gone);
    // Return ends the edit, and the focus moving on after it once more.
    m_editFinder = {};
    if (target)
        target->setStringValue(m_lineEdit->text());
    else if (m_lineEdit->text() != m_openedText)
        tellTypedValueNotSet(this, m_name, m_lineEdit->text(), gone);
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
