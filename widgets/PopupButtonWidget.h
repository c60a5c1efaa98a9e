#pragma once

#include "widgets/ButtonWidget.h"

#include <QList>

class PopupWindow;
class QBoxLayout;

// A button that drops down a PopupWindow holding a column or a row of
// widgets, usually more ButtonWidgets: a click opens the list, a click on an
// item button or anywhere else closes it. The panel and its item container
// belong to the button's window; items belong to the container once laid out
// and are deleted when a later layoutItems() takes them out. GUI thread only.
class PopupButtonWidget : public ButtonWidget
{
    Q_OBJECT
public:
    // Items of a column are at most this high.
    static constexpr int MaxItemHeight = 46;
    static constexpr int ItemSpacing = 2;

    PopupButtonWidget(const QString &text, const QList<QWidget *> &items, int vertical, QWidget *parent,
                      IconStylizer *normal = nullptr, IconStylizer *checked = nullptr);

    PopupWindow *popup() const { return m_popup; }
    QList<QWidget *> items() const { return m_items; }
    // Replaces the item list; layoutItems() puts it on the panel.
    void setItems(const QList<QWidget *> &items) { m_items = items; }
    bool isVertical() const { return m_vertical; }
    Qt::Alignment popupAlignment() const { return m_popupAlignment; }
    void setPopupAlignment(Qt::Alignment alignment) { m_popupAlignment = alignment; }

    // Takes every widget off the panel (deleting it later), then lays out the
    // current items.
    void layoutItems();
    // Sizes the items and the panel from the items' sizes.
    void updatePopupGeometry();
    void setPopupContentsMargins(int left, int top, int right, int bottom);

public slots:
    void openPopup();
    void hidePopup();

protected:
    void leaveEvent(QEvent *event) override;

private:
    PopupWindow *m_popup = nullptr;
    QWidget *m_container = nullptr;
    QBoxLayout *m_itemsLayout = nullptr;
    QList<QWidget *> m_items;
    bool m_vertical = true;
    Qt::Alignment m_popupAlignment = Qt::AlignLeft | Qt::AlignBottom;
};
