/*
 * Keeps the keyboard grabbed while the field has focus, and gives the focus away on Return or
 * Enter. Losing focus releases the grab, so moveFocusOn() is also what hands the keys back. Escape
 * emits cancelEdit and leaves the focus to the receiver.
 */
#include "widgets/LineEditWidget.h"

#include <QKeyEvent>

LineEditWidget::LineEditWidget(const QString &text, QWidget *parent)
    : QLineEdit(text, parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void LineEditWidget::keyPressEvent(QKeyEvent *event)
{
    // The base class goes first, so its handling of Return is done before the focus leaves.
    QLineEdit::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        moveFocusOn();
        event->accept();
        break;
    case Qt::Key_Escape:
        emit cancelEdit();
        break;
    default:
        break;
    }
}

void LineEditWidget::moveFocusOn()
{
    // The focus chain is a ring: coming back to this field means no other widget can take the
    // focus, so it is just cleared.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus && w->isEnabled() && w->isVisible()) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    clearFocus();
}

void LineEditWidget::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    grabKeyboard();
}

void LineEditWidget::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    releaseKeyboard();
}

void LineEditWidget::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::OtherFocusReason);
    QLineEdit::mousePressEvent(event);
}

void LineEditWidget::enterEvent(QEvent *event)
{
    QLineEdit::enterEvent(event);
    update();
    setCursor(Qt::IBeamCursor);
}

void LineEditWidget::leaveEvent(QEvent *event)
{
    QLineEdit::leaveEvent(event);
    update();
    setCursor(Qt::ArrowCursor);
}
