/*
 * Drives a drop-down panel from a button: layoutItems() moves the items into the panel and wires
 * them to close it, updatePopupGeometry() fixes the sizes, and openPopup() places the panel beside
 * the button. After setItems() the caller must run layoutItems(), or the panel keeps showing the
 * old widgets. The panel is a child of the window rather than a window itself, so its position is
 * worked out in window coordinates.
 */
#include "widgets/PopupButtonWidget.h"

#include "app/LogCategory.h"
#include "widgets/PopupWindow.h"

#include <QBoxLayout>

// Any nonzero vertical gives a column, 0 a row. The items' layout and margins have to be ready
// before layoutItems(), which measures with them.
PopupButtonWidget::PopupButtonWidget(const QString &text, const QList<QWidget *> &items, int vertical,
                                     QWidget *parent, IconStylizer *normal, IconStylizer *checked)
    : ButtonWidget(text, parent, normal, checked, nullptr, nullptr)
    , m_items(items)
    , m_vertical(vertical != 0)
{
    m_popup = new PopupWindow(this);
    popupMark = true;
    update();

    m_container = new QWidget(m_popup);
    m_container->setFocusPolicy(Qt::NoFocus);
    m_container->setBackgroundRole(QPalette::Window);
    m_container->setAutoFillBackground(true);

    auto *outer = new QVBoxLayout;
    // The panel size is computed from the inner layout's margins alone, so this outer layout must
    // add none.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_container);
    m_itemsLayout = m_vertical ? static_cast<QBoxLayout *>(new QVBoxLayout(m_container))
                               : static_cast<QBoxLayout *>(new QHBoxLayout(m_container));
    m_itemsLayout->setContentsMargins(4, 4, 4, 4);
    m_itemsLayout->setSpacing(ItemSpacing);
    layoutItems();
    m_popup->setLayout(outer);

    connect(this, &ButtonWidget::clicked, this, &PopupButtonWidget::openPopup);
}

void PopupButtonWidget::layoutItems()
{
    while (QLayoutItem *entry = m_itemsLayout->takeAt(0)) {
        // A widget that stays in the item list is laid out again below, not
        // deleted with the ones that go.
        if (QWidget *w = entry->widget(); w && !m_items.contains(w)) {
            // Deletion waits for the event loop, so the widget is hidden now to keep it from
            // lingering on the panel.
            w->hide();
            w->deleteLater();
        }
        // Frees the layout's entry only, not the widget it referred to.
        delete entry;
    }
    updatePopupGeometry();
    QWidget *previous = nullptr;
    for (QWidget *item : qAsConst(m_items)) {
        // Adding the item moves it into the container. This comes before setTabOrder(), which
        // needs both widgets in the same window.
        m_itemsLayout->addWidget(item);
        item->show();
        // The exact class name is compared, so an item of a derived class with its own meta-object
        // does not close the panel. The unique connection keeps repeated layouts from connecting a
        // kept item twice.
        if (qstrcmp(item->metaObject()->className(), "ButtonWidget") == 0)
            connect(static_cast<ButtonWidget *>(item), &ButtonWidget::clicked, this, &PopupButtonWidget::hidePopup,
                    Qt::UniqueConnection);
        if (previous)
            QWidget::setTabOrder(previous, item);
        previous = item;
    }
}

// Reads the items' current sizes, not their size hints, so they should be sized beforehand. Three
// items of 100 by 30 in a column with margins of 4 give a panel 108 wide and 3 * 30 + 2 * 2 + 8 =
// 102 high.
void PopupButtonWidget::updatePopupGeometry()
{
    const int n = m_items.size();
    int width = 0;
    int height = 0;
    if (m_vertical) {
        for (QWidget *item : qAsConst(m_items)) {
            width = qMax(width, item->width());
            height += item->height();
        }
        if (n > 0)
            height += ItemSpacing * (n - 1);
        for (QWidget *item : qAsConst(m_items))
            item->setMaximumSize(width, MaxItemHeight);
    } else {
        for (QWidget *item : qAsConst(m_items)) {
            height = qMax(height, item->height());
            width += item->width();
        }
        if (n > 0)
            width += ItemSpacing * (n - 1);
        for (QWidget *item : qAsConst(m_items))
            item->setMaximumHeight(height);
    }
    for (QWidget *item : qAsConst(m_items)) {
        item->setFocusPolicy(Qt::StrongFocus);
        // The keyboard control leaves keys on these widgets alone.
        item->setProperty("HIGH_PRIORITY_KEY", true);
    }
    const QMargins m = m_itemsLayout->contentsMargins();
    m_popup->setFixedWidth(m.left() + m.right() + width);
    m_popup->setFixedHeight(m.top() + m.bottom() + height);
}

void PopupButtonWidget::setPopupContentsMargins(int left, int top, int right, int bottom)
{
    m_itemsLayout->setContentsMargins(left, top, right, bottom);
    updatePopupGeometry();
}

// Toggles the panel: a call while it is visible closes it.
void PopupButtonWidget::openPopup()
{
    if (m_popup->isVisible()) {
        m_popup->hide();
        setPushed(false);
        return;
    }
    const QMargins m = m_itemsLayout->contentsMargins();
    QPoint anchor;
    QPoint offset;
    const Qt::Alignment h = m_popupAlignment & Qt::AlignHorizontal_Mask;
    const Qt::Alignment v = m_popupAlignment & Qt::AlignVertical_Mask;
    if (h == Qt::AlignLeft) {
        // Shifts the panel left by its margin, so the items, not the panel's edge, line up with
        // the button.
        offset.setX(-m.left());
    } else if (h == Qt::AlignRight) {
        anchor.setX(width() - 1);
        offset.setX(1);
    } else {
        qCWarning(lcMsg) << "Do not support this align for popup";
    }
    if (v == Qt::AlignBottom) {
        anchor.setY(height() - 1);
        offset.setY(1);
    } else if (v == Qt::AlignTop) {
        offset.setY(-m.top());
    } else {
        qCWarning(lcMsg) << "Do not support this align for popup";
    }
    QWidget *topLevel = window();
    const QPoint mapped = mapTo(topLevel, anchor);
    // For a 100 by 46 button at (10, 20), default alignment and margins of 4, the anchor maps to
    // (10, 65) and the panel goes to (6, 66), just below the button.
    QPoint pos = mapped + offset;
    const QPoint origin = mapTo(topLevel, QPoint(0, 0));
    const int popupWidth = m_popup->width();
    const int popupHeight = m_popup->height();
    // With too little room left, a column moves above the button and a row to its left.
    if (m_vertical) {
        if (qAbs(mapped.y() - (topLevel->height() - 1)) < popupHeight)
            pos = origin + QPoint(-4, -popupHeight);
    } else if (qAbs(mapped.x() - (topLevel->width() - 1)) < popupWidth) {
        pos = origin + QPoint(-(popupWidth + 2), -2);
    }
    m_popup->move(pos);
    m_popup->raise();
    m_popup->show();
    if (!m_items.isEmpty())
        m_items.first()->setFocus(Qt::OtherFocusReason);
}

// Hiding triggers PopupWindow::hideEvent(), which calls back here. The second hide() finds the
// panel already hidden, which ends the recursion.
void PopupButtonWidget::hidePopup()
{
    m_popup->hide();
    setPushed(false);
}

void PopupButtonWidget::leaveEvent(QEvent *event)
{
    ButtonWidget::leaveEvent(event);
    setPushed(false);
}
