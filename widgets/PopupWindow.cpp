/*
 * Implements a panel inside its owner's window that closes on Escape, on losing focus or on a
 * mouse press outside it. While shown it filters the whole application's events, and every way of
 * hiding passes through hideEvent(), which resets the owning button and removes the filter. The
 * closed() signal comes from the closing paths here, not from a plain hide().
 */
#include "widgets/PopupWindow.h"

#include "app/LogCategory.h"
#include "widgets/ButtonWidget.h"
#include "widgets/PopupButtonWidget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// The next (or previous) widget of the focus chain that shares the button's
// parent; null when the walk comes back to the button.
QWidget *siblingInFocusChain(QWidget *button, bool forward)
{
    // The chain is a ring through the whole window, so widgets with other parents are skipped
    // until the walk returns to its start.
    QWidget *w = button;
    for (;;) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == button)
            return nullptr;
        if (w->parentWidget() == button->parentWidget())
            return w;
    }
}

} // namespace

PopupWindow::PopupWindow(QWidget *owner)
    : QWidget(owner ? owner->window() : nullptr)
    , m_owner(owner)
{
    setFocusPolicy(Qt::NoFocus);
    // An explicit hide keeps the panel from appearing along with its parent window.
    hide();
}

PopupButtonWidget *PopupWindow::popupButton() const
{
    // Asked when needed, not at construction: the popup is made inside its
    // owner's constructor, where a subclass still reports the base class.
    if (m_owner && qstrcmp(m_owner->metaObject()->className(), "PopupButtonWidget") == 0)
        return static_cast<PopupButtonWidget *>(m_owner.data());
    return nullptr;
}

PopupWindow::~PopupWindow()
{
    // Covers destruction while still visible: the base destructor can no longer reach this class's
    // hideEvent().
    if (m_filterInstalled)
        qApp->removeEventFilter(this);
}

void PopupWindow::closePopup()
{
    hide();
    emit closed();
}

void PopupWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag pairs each installation with one removal, even if show events repeat.
    if (!m_filterInstalled) {
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
    if (m_grabsKeyboard)
        grabKeyboard();
}

void PopupWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (PopupButtonWidget *button = popupButton())
        button->hidePopup();
    if (m_grabsKeyboard)
        releaseKeyboard();
    if (m_filterInstalled) {
        qApp->removeEventFilter(this);
        m_filterInstalled = false;
    }
}

void PopupWindow::focusOutEvent(QFocusEvent *event)
{
    qCDebug(lcMsg) << "PopupWindow::focusOutEvent";
    QWidget::focusOutEvent(event);
    // hide() runs first, so the button is already reset when closed() reaches its listeners.
    hide();
    emit closed();
}

bool PopupWindow::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::event(event);
}

// Returns true when the key is used up. Escape works in either mode; the other keys need the
// keyboard grab and a ButtonWidget holding the panel's focus.
bool PopupWindow::handleKey(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        hide();
        emit closed();
        return true;
    }
    if (!m_grabsKeyboard)
        return false;
    auto *button = qobject_cast<ButtonWidget *>(focusWidget());
    if (!button)
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        button->click();
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Up: {
        const bool forward = event->key() == Qt::Key_Right || event->key() == Qt::Key_Down;
        // Without another sibling the focus stays put, yet the arrow key still counts as handled.
        if (QWidget *next = siblingInFocusChain(button, forward))
            next->setFocus(Qt::OtherFocusReason);
        break;
    }
    default:
        return false;
    }
    event->accept();
    return true;
}

bool PopupWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || !isVisible() || !watched->isWidgetType())
        return false;
    auto *receiver = static_cast<QWidget *>(watched);
    QWidget *topLevel = window();
    if (receiver->window() == topLevel) {
        // geometry() is relative to the parent window, so the press is mapped there before
        // comparing.
        const QPoint pos = receiver->mapTo(topLevel, static_cast<QMouseEvent *>(event)->pos());
        if (geometry().contains(pos))
            return false;
    }
    // A press travels up through its receiver's parents; one close is enough.
    if (!m_closeQueued) {
        m_closeQueued = true;
        // Queued, so the press reaches its receiver before the panel closes. The filter never
        // swallows it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_closeQueued = false;
                closePopup();
            },
            Qt::QueuedConnection);
    }
    return false;
}
