/*
 * Arranges items in rows through one routine, doLayout(), which both places them and measures the
 * height they take. setGeometry() runs it to place and heightForWidth() runs it to measure, so
 * both agree on where rows break. Spacing comes from the layout's own values, or from the parent
 * when they are negative. The layout owns its items from addItem() until takeAt() hands them out.
 */
#include "widgets/FlowLayout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget *parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt(0) gives null once the list is empty, which ends the loop. Deleting a widget's item
    // leaves the widget itself alone.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::count() const
{
    return m_items.size();
}

int FlowLayout::smartSpacing(QStyle::PixelMetric metric) const
{
    // The parent of a layout is a widget or another layout, which is what makes the casts below
    // valid; -1 stands for no spacing known.
    QObject *owner = parent();
    if (!owner)
        return -1;
    if (owner->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    return static_cast<QLayout *>(owner)->spacing();
}

int FlowLayout::horizontalSpacing() const
{
    return m_horizontalSpacing >= 0 ? m_horizontalSpacing : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return m_verticalSpacing >= 0 ? m_verticalSpacing : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int FlowLayout::spacingFor(const QWidget *widget, Qt::Orientation orientation) const
{
    const int spacing = orientation == Qt::Horizontal ? horizontalSpacing() : verticalSpacing();
    if (spacing != -1 || !widget)
        return spacing;
    return widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, orientation);
}

int FlowLayout::doLayout(const QRect &rect, bool testOnly) const
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect area = rect.adjusted(left, top, -right, -bottom);
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        const QWidget *widget = item->widget();
        if (widget && widget->isHidden())
            continue;
        // With area.right() at 99, spacing 2 and items 49 wide, the second starts at 51 and ends
        // on 99, so it stays; the third would start at 102 and wraps.
        const QSize hint = item->sizeHint();
        // An item ending exactly on the right edge stays; the first item of a
        // row never wraps, however wide.
        if (x + hint.width() - 1 > area.right() && lineHeight > 0) {
            x = area.x();
            y += lineHeight + spacingFor(widget, Qt::Vertical);
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + spacingFor(widget, Qt::Horizontal);
        lineHeight = std::max(lineHeight, hint.height());
    }
    // y already includes the top margin, so only the bottom one is added: two rows 22 high and 2
    // apart, without margins, give 24 + 22 = 46.
    return y + lineHeight - rect.y() + bottom;
}

void FlowLayout::setGeometry(const QRect &rect)
{
    const int height = doLayout(rect, false);
    QLayout::setGeometry(QRect(rect.topLeft(), QSize(rect.width(), height)));
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return doLayout(QRect(0, 0, width, 0), true);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const int spacing = std::max(horizontalSpacing(), 0);
    // With columns 2, a widest item of 40 and spacing 2 this gives 82.
    size.setWidth(columns * size.width() + spacing * (columns - 1));
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}
