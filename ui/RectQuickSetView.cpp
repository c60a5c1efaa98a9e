/*
 * Draws small grids of cells and turns a click or a drag across them into a rectangle in fractions
 * of the whole (0 to 1), next to four buttons that report an orientation index. Each
 * RectQuickSetCtrl keeps a start and an end cell from the mouse events, paints from that state and
 * emits the covered rectangle when the left button is released. RectQuickSetView creates the
 * grids, drops empty rectangles and passes the others on. It changes no geometry itself: it emits
 * signals, and reads the current primitive to enable or disable the orientation buttons.
 */
#include "ui/RectQuickSetView.h"

#include "app/COLORS.h"
#include "app/WorkContext.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"

#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int CellInset = 1;
constexpr qreal CellRadius = 3.0;
constexpr int ButtonSide = 28;
const char *const OrientationIcon = ":/img/images/setOrientation.png";
} // namespace

RectQuickSetCtrl::RectQuickSetCtrl(RectQuickSetView *parent, const QList<QRectF> &cells)
    : QWidget(parent)
    , m_cells(cells)
{
    setFixedSize(GridWidth, GridHeight);
    // Without tracking, move events come only while a button is held, and the hover colour would
    // not follow the pointer.
    setMouseTracking(true);
}

QList<QRectF> RectQuickSetCtrl::grid1x1()
{
    return {QRectF(0, 0, 1, 1)};
}

QList<QRectF> RectQuickSetCtrl::grid2x2()
{
    // Top-left, bottom-right, bottom-left, top-right.
    return {QRectF(0, 0, 0.5, 0.5), QRectF(0.5, 0.5, 0.5, 0.5), QRectF(0, 0.5, 0.5, 0.5), QRectF(0.5, 0, 0.5, 0.5)};
}

QList<QRectF> RectQuickSetCtrl::grid3x3()
{
    QList<QRectF> cells;
    // Row by row, so a cell's index is j * 3 + i: index 5 is the right cell of the middle row, at
    // (2/3, 1/3).
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i)
            cells << QRectF(i / 3.0, j / 3.0, 1 / 3.0, 1 / 3.0);
    }
    return cells;
}

// Three columns by two rows, in row order: index 4 is the middle cell of the lower row, at (1/3,
// 0.5).
QList<QRectF> RectQuickSetCtrl::grid3x2()
{
    QList<QRectF> cells;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i)
            cells << QRectF(i / 3.0, j * 0.5, 1 / 3.0, 0.5);
    }
    return cells;
}

QRectF RectQuickSetCtrl::scaled(const QRectF &unit) const
{
    return QRectF(unit.x() * width(), unit.y() * height(), unit.width() * width(), unit.height() * height());
}

// Leaves target as it was when no cell holds the point, so a drag that runs outside the grid keeps
// the last cell it reached. On a shared edge the last match wins: the exact centre of the 2x2 grid
// gives index 3.
void RectQuickSetCtrl::cellAt(const QPointF &point, int &target) const
{
    for (int i = 0; i < m_cells.size(); ++i) {
        const QRectF r = scaled(m_cells.at(i));
        // Edges count as inside (QRectF::contains already includes them).
        if (point.x() >= r.left() && point.x() <= r.right() && point.y() >= r.top() && point.y() <= r.bottom())
            target = i;
    }
}

// The bounding box of the start and end cells, in unit coordinates; an index of -1 adds nothing,
// and with neither set the result is a null rectangle. Dragging from index 0 to index 4 of the 3x3
// grid gives (0, 0, 2/3, 2/3), which takes in cells 1 and 3 as well.
QRectF RectQuickSetCtrl::selectionRect() const
{
    QRectF rect;
    if (m_startCell >= 0 && m_startCell < m_cells.size())
        rect = rect.united(m_cells.at(m_startCell));
    if (m_endCell >= 0 && m_endCell < m_cells.size())
        rect = rect.united(m_cells.at(m_endCell));
    return rect;
}

QColor RectQuickSetCtrl::cellColor(int index) const
{
    COLORS *colors = COLORS::instance();
    if (!m_hovered || index < 0 || index >= m_cells.size())
        return colors->control();
    const QRectF selection = selectionRect();
    const QRectF &cell = m_cells.at(index);
    // Tested before the hover, so the cell under the pointer shows as selected during a drag.
    if (!selection.isEmpty() && selection.contains(cell))
        return colors->selected();
    if (scaled(cell).contains(m_hoverPos))
        return colors->hovered();
    return colors->control();
}

void RectQuickSetCtrl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < m_cells.size(); ++i) {
        // The inset is for painting only: cellAt uses the full cell, so a click in the gap between
        // two cells still hits one.
        const QRectF r = scaled(m_cells.at(i)).adjusted(CellInset, CellInset, -CellInset, -CellInset);
        painter.setBrush(cellColor(i));
        painter.drawRoundedRect(r, CellRadius, CellRadius);
    }
}

void RectQuickSetCtrl::mousePressEvent(QMouseEvent *event)
{
    m_startCell = -1;
    m_endCell = -1;
    if (event->button() == Qt::LeftButton)
        cellAt(event->localPos(), m_startCell);
    update();
}

void RectQuickSetCtrl::mouseMoveEvent(QMouseEvent *event)
{
    m_hoverPos = event->localPos();
    // A move event reports no button of its own, so the held ones are read from buttons().
    if (event->buttons() & Qt::LeftButton)
        cellAt(event->localPos(), m_endCell);
    update();
}

void RectQuickSetCtrl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        cellAt(event->localPos(), m_endCell);
        // Emitted before the cells are reset below, since selectionRect reads them. A plain click
        // has the same start and end cell and gives that one cell.
        emit initRect(selectionRect());
    }
    m_startCell = -1;
    m_endCell = -1;
    update();
}

void RectQuickSetCtrl::enterEvent(QEvent *)
{
    m_hovered = true;
    update();
}

void RectQuickSetCtrl::leaveEvent(QEvent *)
{
    m_hovered = false;
    m_startCell = -1;
    m_endCell = -1;
    update();
}

RectQuickSetView::RectQuickSetView(WorkContext *context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("RectQuickSetView"));
    setStatusTip(tr("Quick initialization of the current slice. To combine the geometry of multiple cells click "
                    "and drag."));

    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(0, 4, 0, 4);
    m_layout->setSpacing(4);

    auto *label = new QLabel(tr("Quick positioning"), this);
    label->setObjectName(QStringLiteral("quickPositioningLabel"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QFont font = label->font();
    // QFontInfo gives a pixel size even for a font set in points, where QFont::pixelSize returns
    // -1; qMax keeps the size valid for setPixelSize.
    font.setPixelSize(qMax(1, QFontInfo(font).pixelSize() - 2));
    label->setFont(font);
    m_layout->addWidget(label, 3, 0, 1, -1);

    struct GridPlace {
        QList<QRectF> cells;
        int row;
        int column;
        Qt::Alignment alignment;
    };
    const GridPlace grids[] = {
        {RectQuickSetCtrl::grid1x1(), 4, 0, Qt::AlignRight},
        {RectQuickSetCtrl::grid2x2(), 4, 1, Qt::AlignLeft},
        {RectQuickSetCtrl::grid3x3(), 6, 0, Qt::AlignRight},
        {RectQuickSetCtrl::grid3x2(), 6, 1, Qt::AlignLeft},
    };
    for (const GridPlace &place : grids) {
        auto *grid = new RectQuickSetCtrl(this, place.cells);
        connect(grid, &RectQuickSetCtrl::initRect, this, &RectQuickSetView::doInitRectFromCtrl);
        // Each grid spans two rows, level with two of the orientation buttons in column 2.
        m_layout->addWidget(grid, place.row, place.column, 2, 1, place.alignment);
        m_grids << grid;
    }

    // As is, mirrored horizontally, both ways, vertically.
    IconStylizer *icon = IconStylizer::get(QString::fromLatin1(OrientationIcon), 1, QTransform());
    IconStylizer *const icons[] = {icon, icon->mirrored(true, false), icon->mirrored(true, true),
                                   icon->mirrored(false, true)};
    for (int o = 0; o < 4; ++o) {
        auto *button = new ButtonWidget(QString(), this, icons[o], nullptr, nullptr);
        button->setObjectName(QStringLiteral("orientationButton%1").arg(o));
        button->setFixedSize(ButtonSide, ButtonSide);
        // The index is captured by value and is what the receiver gets, so the order of icons
        // above must stay in step with its meaning.
        connect(button, &ButtonWidget::clicked, this, [this, o] { emit orientationRect(o); });
        // Even buttons sit low and odd ones high in their rows, which draws 0 and 1 together, and
        // 2 and 3.
        m_layout->addWidget(button, 4 + o, 2, 1, 1, (o % 2 == 0) ? Qt::AlignBottom : Qt::AlignTop);
        m_orientationButtons << button;
    }

    if (Project *project = context ? context->project() : nullptr)
        connect(project, &Project::currentPrimitiveChanged, this, &RectQuickSetView::currentPrimitiveChanged);
    // Sets the buttons' first state, which no signal would do for a primitive that is already
    // current.
    currentPrimitiveChanged();
}

void RectQuickSetView::doInitRectFromCtrl(QRectF rect)
{
    // A release that found no cell arrives here as an empty rectangle.
    if (!rect.isEmpty())
        emit initRect(rect);
}

void RectQuickSetView::currentPrimitiveChanged()
{
    Project *project = m_context ? m_context->project() : nullptr;
    MapPrimitive *current = project ? project->currentPrimitive() : nullptr;
    // Only a current primitive with three corners disables the buttons; with no project or no
    // current primitive they stay enabled.
    const bool enabled = !(current && current->cornerCount() == 3);
    for (ButtonWidget *button : m_orientationButtons)
        button->setEnabled(enabled);
}
