#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QWidget>

class ButtonWidget;
class QGridLayout;
class RectQuickSetView;
class WorkContext;

// One small grid of cells over the unit square (x to the right, y down). A
// click on a cell, or a drag from one cell to another, announces the
// smallest rectangle covering the cells (initRect). While the left button is
// held the grid keeps the mouse, so a release outside it still ends the drag
// on the last cell the pointer was over.
class RectQuickSetCtrl : public QWidget
{
    Q_OBJECT
public:
    static constexpr int GridWidth = 86;
    static constexpr int GridHeight = 64;

    RectQuickSetCtrl(RectQuickSetView *parent, const QList<QRectF> &cells);

    // The last cell (in list order) whose rectangle, scaled to the widget,
    // holds the point, edges included; target is left as it is when none does.
    void cellAt(const QPointF &point, int &target) const;
    // The start and end cells united, in unit-square coordinates; empty when
    // neither is set.
    QRectF selectionRect() const;

    const QList<QRectF> &cells() const { return m_cells; }
    int startCell() const { return m_startCell; }
    int endCell() const { return m_endCell; }
    bool isHovered() const { return m_hovered; }
    // The colour a cell is painted with now.
    QColor cellColor(int index) const;

    // The cell lists of the four grids, in their list order.
    static QList<QRectF> grid1x1();
    static QList<QRectF> grid2x2();
    static QList<QRectF> grid3x3();
    static QList<QRectF> grid3x2();

signals:
    void initRect(QRectF rect);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRectF scaled(const QRectF &unit) const;

    bool m_hovered = false;
    QPointF m_hoverPos;
    QList<QRectF> m_cells;
    int m_startCell = -1;
    int m_endCell = -1;
};

// The quick positioning panel at the top of the input and output parameter
// lists: four grids that announce a rectangle to fit the selection into
// (initRect) and four orientation buttons that announce which corner goes
// where (orientationRect, 0 to 3).
class RectQuickSetView : public QWidget
{
    Q_OBJECT
public:
    explicit RectQuickSetView(WorkContext *context, QWidget *parent = nullptr);

    WorkContext *context() const { return m_context; }
    const QList<ButtonWidget *> &orientationButtons() const { return m_orientationButtons; }
    const QList<RectQuickSetCtrl *> &grids() const { return m_grids; }

signals:
    void initRect(QRectF rect);
    void orientationRect(int o);

public slots:
    void doInitRectFromCtrl(QRectF rect);
    void currentPrimitiveChanged();

private:
    WorkContext *m_context;
    QGridLayout *m_layout = nullptr;
    QList<ButtonWidget *> m_orientationButtons;
    QList<RectQuickSetCtrl *> m_grids;
};
