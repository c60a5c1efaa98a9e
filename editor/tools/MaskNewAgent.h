#pragma once

#include "editor/tools/IToolAgent.h"

#include <QList>
#include <QPointF>
#include <QPointer>

class Area;
class Canvas;
class MaskNewTool;
class Project;
class QRecursiveMutex;
class ToolsController;

// The canvas side of the vector mask tool.
//
// Figure entry: in add mode (the add button, or Shift held) a press away
// from the canvas's points places a point of a new figure in a target slice:
// the current slice when the press is inside it or solo edit is on, else the
// last visible slice under the press. A double click, leaving add mode or a
// press on an existing point ends the figure; more than two points become a
// mask of corner nodes in the slice's unit square. Escape drops the points.
//
// Insertion: a pointer within 14 view pixels of a mask outline (and not
// within 14 of the nodes that end its segment) offers an insertion point; a
// press there inserts a node, a corner on a straight edge, a smooth node on a
// curve, and leaves the press to the canvas, which then grabs the new node.
//
// Removal: the remove button or a double click on a selected node removes
// the selected nodes; a mask left with fewer than three nodes goes.
//
// The target slice is held as a QPointer: a load or a snapshot switch that
// replaces the slices leaves the agent with nothing to write into, and the
// pending figure or insertion is dropped. Map positions only otherwise.
class MaskNewAgent : public IToolAgent
{
public:
    // Pixel thresholds, in view pixels.
    static constexpr double InsertHitPx = 14.0;
    static constexpr double RemoveHitPx = 9.0;
    static constexpr double PointRadiusPx = 9.0;
    static constexpr double CrossArmPx = 3.0;

    MaskNewAgent(ToolsController *controller, MaskNewTool *tool);

    void paintTopLayer(QPainter *painter) override;
    void keyPress(QKeyEvent *event, bool *handled) override;
    void keyRelease(QKeyEvent *event, bool *handled) override;
    void mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDblPress(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseMove(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;

    // The tool was switched on, or the project changed under it: the target
    // is the current slice, add mode is off and nothing is pending.
    void activate(Area *current);
    void setAddMode(bool on) { m_addMode = on; }
    // A mask over the whole current slice on the shown map, inverted, its
    // node 0 made current.
    void addDefaultMask();
    // Ends figure entry: a figure of three or more points becomes a mask.
    void finishFigure();
    // Removes the selected mask nodes (or the current one when none is
    // selected); false when no mask node was among them.
    bool removeSelectedPoints();

    Area *slice() const { return m_slice; }
    bool isEntering() const { return m_entering; }
    bool addMode() const { return m_addMode; }
    QList<QPointF> points() const { return m_points; }
    int insertMask() const { return m_insertMask; }
    QPointF insertPoint() const { return m_insertPoint; }
    int insertVertex() const { return m_insertVertex; }

private:
    Canvas *canvas() const;
    Project *project() const;
    // Held while a mask list changes: the output loop asks slices about it.
    QRecursiveMutex *renderLock() const;
    bool inputMap() const;
    // After a mask was added: cache rebuilt, node 0 of the slice's last mask
    // current, hover recomputed, the tools' views refilled.
    void refreshAfterNewMask(Area *slice);
    void findInsertionPoint(const QPointF &pos, bool *handled);
    void insertNode();

    ToolsController *m_controller;
    QPointer<Area> m_slice;
    int m_insertMask = -1;
    QPointF m_insertPoint;
    int m_insertVertex = -1;
    bool m_entering = false;
    bool m_addMode = false;
    QList<QPointF> m_points;
    // The map the figure's points were entered on (1 input, 0 output).
    int m_entrySide = 0;
    MaskNewTool *m_tool;
    QPointF m_cursorPos;
};
