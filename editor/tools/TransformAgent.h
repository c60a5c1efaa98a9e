#pragma once

#include "editor/tools/IToolAgent.h"
#include "editor/tools/PointSnapper.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>

class Canvas;
class MapPrimitive;
class Project;
class ToolsController;
class TransformTool;

// One point that the transform moves, with its positions in view pixels when
// the frame was last built. The owner is held weakly and the node, corner or
// processor handle is looked up again at every write, so a point whose
// primitive, mask or handle went (undo, load, snapshot switch) is skipped.
struct TransformPoint
{
    QPointF view;
    QPointF handleA; // a mask node's second handle, view pixels
    QPointF handleB; // its first handle
    int pointIndex = -1;
    int maskIndex = -1;
    QPointer<MapPrimitive> primitive;
    bool inputMap = false;
    bool isProcessorHandle = false;
    int parameterIndex = -1;
};

// The canvas side of the Transform tool: the frame, its thirteen handles and
// the drags that place every point again from the state taken at the press.
class TransformAgent : public IToolAgent
{
public:
    static constexpr double HandleHalf = 12.0;  // view pixels
    static constexpr double OutlineHoverPx = 14.0;
    static constexpr int InsideHandle = 15;
    static constexpr int AnchorHandle = 4;
    static constexpr int HandleCount = 13;

    TransformAgent(ToolsController *controller, TransformTool *tool);

    void paintTopLayer(QPainter *painter) override;
    void mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseMove(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;

    void recomputeBounds();
    // Forgets the frame and the drag; the next paint builds it again.
    void reset();
    void setDirty() { m_dirty = true; }
    bool isDirty() const { return m_dirty; }

    // The base point of handle i in view pixels (unrotated frame) and its hit
    // rectangle; an empty rectangle for other indices.
    QPointF handleBase(int i) const;
    QRectF handleRect(int i) const;
    static QPointF handleOffset(int i);
    // The handle under a view point: the first whose rectangle holds it,
    // else InsideHandle within the frame, else -1.
    int handleAt(const QPointF &view) const;

    QRectF bounds() const { return m_bounds; }
    QPointF centre() const { return m_centre; }
    QPointF anchorOffset() const { return m_anchorOffset; }
    void setAnchorOffset(const QPointF &offset) { m_anchorOffset = offset; }
    QPointF anchorMap() const { return m_centre + m_anchorOffset; }
    QPointF anchorView() const;
    int handle() const { return m_handle; }
    double scaleX() const { return m_scaleX; }
    double scaleY() const { return m_scaleY; }
    double angle() const { return m_angle; }
    const QList<TransformPoint> &points() const { return m_points; }

private:
    Canvas *canvas() const;
    Project *project() const;
    void collectProcessorHandles(MapPrimitive *primitive, int pointIndex, int maskIndex, int depth);
    QPointF place(const QPointF &view, const QPointF &anchor, double turn) const;
    bool nearMaskOutline(const QPointF &view) const;

    ToolsController *m_controller;
    TransformTool *m_tool;
    QList<TransformPoint> m_points;
    int m_handle = -1;
    QRectF m_bounds;
    QRectF m_pressBounds;
    QPointF m_centre;
    QPointF m_pressAnchorOffset;
    QPointF m_anchorOffset;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    double m_angle = 0.0;
    double m_pressAngle = 0.0;
    QPointF m_pressPos;
    PointSnapper m_snapper{{}, {}};
    bool m_dirty = true;
    bool m_pressed = false;
};
