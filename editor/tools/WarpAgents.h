#pragma once

#include "editor/tools/IToolAgent.h"

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QVector>

class Area;
class Canvas;
class Project;
class QColor;
class ToolsController;
class WarpMatrixParameter;
class WarpOperation;
class WarpTool;

// The agents of the Warp tool, one per mode: 0 selects and moves existing
// operations, 1 adds points, 2 lines (two clicks), 3 rectangles (two
// clicks). All select, drag, nudge and reset handles alike. Hit distances are
// view pixels; positions reaching the agents are map units.
//
// The unfinished line or rectangle is already in the slice's list; it is held
// through a QPointer and removed by every reset (mode change, another current
// element, a project change, deactivation), so no agent keeps an operation
// across a load, undo/redo or snapshot switch.
//
// An agent that takes a press takes the drag and release that follow it
// too, even when the press only placed a line's or rectangle's first corner:
// left to the canvas, the drag would move the points it last hovered or
// selected. GUI thread only.
class BaseWarpAgent : public IToolAgent
{
public:
    static constexpr double HandleHitPx = 16.0;
    static constexpr double BodyHitPx = 7.0;

    BaseWarpAgent(WarpTool *tool, ToolsController *controller);
    ~BaseWarpAgent() override;

    void paintTopLayer(QPainter *painter) override;
    void keyPress(QKeyEvent *event, bool *accepted) override;
    void keyRelease(QKeyEvent *event, bool *accepted) override;
    // The press as each mode handles it (pressAt), remembered as taken or
    // not for the drag and release that follow.
    void mousePress(QPointF pos, Qt::MouseButtons buttons, bool *accepted) final;
    void mouseDblPress(QPointF pos, Qt::MouseButtons buttons, bool *accepted) override;
    void mouseMove(QPointF pos, Qt::MouseButtons buttons, bool *accepted) override;
    void mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *accepted) override;
    void mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *accepted) override;
    virtual void reset();

    // The body test: the view distance from the mouse to the segment between
    // two unit-square points is below 7 pixels.
    bool nearSegment(const QPointF &a, const QPointF &b, const QPointF &mouseView) const;
    void paintCellRect(QPainter *painter);
    void paintNodeCross(QPainter *painter, const QPoint &node);
    // A handle marker at a view point: 14 px when current, else 10, in
    // Selected when hovered, Activepoint when current, else Activepoint at
    // half alpha; dot 1 adds a 4 px UIText dot. Shared with the tools that
    // draw warp-like handles.
    static void paintMarker(QPainter *painter, const QPointF &viewPoint, bool current, bool hovered, int dot);

    QPoint hoveredNode() const { return m_hoveredNode; }
    int hoveredOperation() const { return m_hoveredOperation; }
    int hoveredHandle() const { return m_hoveredHandle; }
    int hoveredCorner() const { return m_hoveredCorner; }
    bool hasUnfinished() const { return !m_unfinished.isNull(); }
    bool editing() const { return m_edit; }

protected:
    Area *shownSlice() const;
    Canvas *canvas() const;
    Project *project() const;
    QPointF toView(const QPointF &map) const;
    QPointF unitToView(const QPointF &unit) const;
    QPointF unitToMap(const QPointF &unit) const;
    QPointF mapToUnit(const QPointF &map) const;
    // True when a press at pos may create: inside the outline, or inside the
    // whole mesh's outline after the cell rectangle was widened to it.
    bool insideOutline(const QPointF &pos);
    // The press of this mode: the common part (the press point, then
    // selection of what is hovered), then what the mode makes.
    virtual void pressAt(QPointF pos, Qt::MouseButtons buttons, bool *accepted);
    // A press that may create: on the shown, unlocked slice, with nothing
    // hovered, inside the outline.
    Area *creatingPressSlice(const QPointF &pos);
    // Region from the cell rectangle, appended to the list, made current.
    void appendOperation(WarpOperation *operation);
    // Something hovered at the last move or selected since.
    bool hoverFlag() const { return m_hover; }

    QPoint m_hoveredNode{-1, -1};
    QPointF m_pressPoint;
    QVector<QPointF> m_startPositions;
    QPointF m_mouseView;
    int m_hoveredOperation = -1;
    int m_hoveredHandle = 0;
    int m_hoveredCorner = -1;
    bool m_hover = false;
    bool m_edit = false;
    WarpTool *m_tool;
    ToolsController *m_controller;
    int m_seenMeshSize = 0;
    // The last press was taken: its drag and release are this agent's.
    bool m_pressTaken = false;
    QPointer<WarpOperation> m_unfinished;
    // The list that holds it (the slice may stop being current before the reset).
    QPointer<WarpMatrixParameter> m_unfinishedList;
};

class PointWarpAgent : public BaseWarpAgent
{
public:
    using BaseWarpAgent::BaseWarpAgent;

protected:
    void pressAt(QPointF pos, Qt::MouseButtons buttons, bool *accepted) override;
};

class LineWarpAgent : public BaseWarpAgent
{
public:
    LineWarpAgent(WarpTool *tool, ToolsController *controller);
    void paintTopLayer(QPainter *painter) override;
    void mouseMove(QPointF pos, Qt::MouseButtons buttons, bool *accepted) override;
    void mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *accepted) override;
    void reset() override;

    bool placing() const { return m_placing; }

protected:
    // First click: begins an operation; second click: places it.
    void pressAt(QPointF pos, Qt::MouseButtons buttons, bool *accepted) override;
    // The operation the first click at pos begins, its handles at their
    // origins (a line's both at the first node).
    virtual WarpOperation *beginOperation(const QPointF &pos);
    // The second click: the handles of the operation take their nodes.
    virtual void placeHandles(WarpOperation *operation);
    // While placing, the far end follows the node under the pointer.
    virtual void followNode(const QPoint &node);

    // The operation being placed is complete: it becomes the hovered one,
    // the gesture ends and the history takes a state.
    void finishPlacing();

    QPoint m_firstNode;
    QPoint m_secondNode;
    bool m_placing = false;
    bool m_finished = false;
};

class RectWarpAgent : public LineWarpAgent
{
public:
    RectWarpAgent(WarpTool *tool, ToolsController *controller);
    void paintTopLayer(QPainter *painter) override;
    // Corner 0 = (min column, max row), 1 = (max, max), 2 = (max, min), 3 = (min, min).
    void updateCorners();

protected:
    // Every handle at the first click's own position.
    WarpOperation *beginOperation(const QPointF &pos) override;
    void placeHandles(WarpOperation *operation) override;
    void followNode(const QPoint &node) override;

private:
    QPoint m_corners[4];
};
