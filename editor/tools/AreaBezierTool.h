#pragma once

#include "editor/tools/BaseTool.h"
#include "editor/tools/IToolAgent.h"

#include <QList>
#include <QPen>
#include <QPointF>
#include <QPointer>

class AreaBezierTool;
class MapPrimitive;
class SplineEdgeFx;
class ToolsController;

// One bezier handle of a slice corner: its slot among the spline offsets
// (corner k: 4k for A, 4k + 2 for B), and the handle and corner in view pixels.
struct AreaBezierHandle
{
    int slot = 0;
    QPointer<MapPrimitive> slice;
    QPointF handlePoint;
    QPointF cornerPoint;
    bool touched = false;
};

// The Bezier tool's canvas agent: the edge handles of every shown slice,
// rebuilt before each paint; a press takes the handle under the pointer (and
// a second one at the same place), a drag or an arrow key moves them. Indices
// refer to the last rebuilt list and are range-checked wherever used.
class AreaBezierAgent : public IToolAgent
{
public:
    AreaBezierAgent(ToolsController *controller, AreaBezierTool *tool);

    void prepare() override;
    void paintTopLayer(QPainter *painter) override;
    void keyPress(QKeyEvent *event, bool *handled) override;
    void mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseMove(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;

    void buildHandles();
    void updateOverlay();
    // Drops the handle list and the hovered and selected handles: their
    // indices would name handles of other slices once the slices are
    // deleted or replaced (an undo, a load).
    void clearState();
    static void paintMarker(QPainter *painter, const QPointF &viewPoint, bool current, bool hovered, int dot);

    const QList<AreaBezierHandle> &handles() const { return m_handles; }
    int selected(int i) const { return m_selected[i & 1]; }
    int hovered(int i) const { return m_hovered[i & 1]; }

private:
    bool valid(int index) const { return index >= 0 && index < m_handles.size(); }
    bool shown(const AreaBezierHandle &h) const;
    QPointF toMap(const QPointF &view) const;
    // Moves one handle to the map point; false when its slice refuses (locked, gone).
    bool moveHandle(int index, const QPointF &point);

    ToolsController *m_controller;
    AreaBezierTool *m_tool;
    QList<AreaBezierHandle> m_handles;
    int m_selected[2] = {-1, -1};
    int m_hovered[2] = {-1, -1};
    QPointF m_dragBase;
    bool m_pensMade = false;
    QPen m_touchedPen;
    QPen m_untouchedPen;
};

// The Bezier tool: curves the outer edges of slices through the handles of
// their spline-edge processor. Output map, slice mode.
class AreaBezierTool : public BaseTool
{
    Q_OBJECT
public:
    AreaBezierTool();
    ~AreaBezierTool() override;

    void setController(ToolsController *controller) override;
    IToolAgent *agent() override;
    int modeMask() override;
    bool isUsableFor(MapPrimitive *primitive) override;
    void activate() override;
    void deactivate() override;
    QList<QWidget *> settingsWidgets() override;

    // The slice's spline processor, or null (only the agent's handle rebuild makes one).
    static SplineEdgeFx *splineOf(MapPrimitive *slice);
    void resetUntouchedAll();
    AreaBezierAgent *bezierAgent() const { return m_agent; }

public slots:
    void resetToggle(bool b);

private:
    AreaBezierAgent *m_agent = nullptr;
};
