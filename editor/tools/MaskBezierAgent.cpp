/*
 * Shows the two curve handles of each non-corner node in the vector masks on the shown side and
 * lets the pointer drag them. A move rebuilds the handle list and picks the hovered one, a press
 * stores that handle's map position, and a drag writes the new position into the node. Handles
 * name their node through a MaskNodeRef, which press and drag resolve again, so a node that has
 * disappeared ends the action.
 */
#include "editor/tools/MaskBezierAgent.h"

#include "editor/Canvas.h"
#include "editor/tools/ToolsController.h"

#include "app/COLORS.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/Project.h"
#include "model/VectorMask.h"

#include <QLineF>
#include <QPainter>

#include <cmath>

MaskBezierAgent::MaskBezierAgent(ToolsController *controller, MaskBezierTool *tool)
    : m_controller(controller)
    , m_tool(tool)
{
}

Canvas *MaskBezierAgent::canvas() const
{
    return m_controller ? m_controller->canvas() : nullptr;
}

// The pointer leads into m_handles, so it is valid only until the next rebuildHandles().
const BezierHandle *MaskBezierAgent::hoveredHandle() const
{
    return m_hovered >= 0 && m_hovered < m_handles.size() ? &m_handles[m_hovered] : nullptr;
}

void MaskBezierAgent::rebuildHandles()
{
    m_handles.clear();
    Canvas *c = canvas();
    Project *project = m_controller ? m_controller->project() : nullptr;
    if (!c || !project)
        return;
    // Index of the mask lists within a slice: 1 while the input map is shown, 0 otherwise.
    const int side = project->inputMode() ? 1 : 0;
    for (Area *slice : project->areas(false)) {
        if (slice->isHiddenInEditor())
            continue;
        const QList<VectorMask *> &masks = slice->masks(side);
        for (int m = 0; m < masks.size(); ++m) {
            const VectorMask *mask = masks[m];
            if (mask->isEmpty())
                continue;
            for (int n = 0; n < mask->nodes.size(); ++n) {
                const VectorFigureNode &node = mask->nodes[n];
                if (node.type == VectorFigureNode::Corner)
                    continue;
                // Node points are kept in the mask's own coordinates and go through the map to
                // view pixels. The stored results age with zooming and edits, which is why
                // prepare() and mouseMove() build the list anew.
                const QPointF nodeView = c->mapToView(MaskNodeRef::toMap(slice, mask, node.point));
                const MaskNodeRef ref(slice, side, m, n);
                // Each node yields two entries, and the flag tells them apart: false for handleIn,
                // true for handleOut.
                m_handles.append({ref, false, c->mapToView(MaskNodeRef::toMap(slice, mask, node.handleIn)), nodeView});
                m_handles.append({ref, true, c->mapToView(MaskNodeRef::toMap(slice, mask, node.handleOut)), nodeView});
            }
        }
    }
}

void MaskBezierAgent::prepare()
{
    rebuildHandles();
}

void MaskBezierAgent::paintTopLayer(QPainter *painter)
{
    if (m_handles.isEmpty())
        return;
    painter->save();
    painter->resetTransform();
    const QColor colour = COLORS::instance()->activepoint();
    const QPen pen(QBrush(colour), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter->setBrush(colour);
    for (int i = 0; i < m_handles.size(); ++i) {
        const BezierHandle &h = m_handles[i];
        QLineF line(h.nodeView, h.handleView);
        // A handle closer than the gap gets no line, which also rules out dividing by zero. At
        // twice the gap the line starts halfway along.
        if (line.length() > LineGapPx) {
            // From just outside the node's own marker.
            line.setP1(line.pointAt(LineGapPx / line.length()));
            painter->setPen(pen);
            painter->drawLine(line);
        }
        painter->setPen(Qt::NoPen);
        const double r = i == m_hovered ? HoveredRadiusPx : HandleRadiusPx;
        painter->drawEllipse(h.handleView, r, r);
    }
    painter->restore();
}

void MaskBezierAgent::mouseMove(QPointF pos, Qt::MouseButtons, bool *handled)
{
    Canvas *c = canvas();
    if (!c)
        return;
    rebuildHandles();
    const QPointF pointer = c->mapToView(pos);
    // The old index belonged to the previous list, so it must not outlive the rebuild. The first
    // handle within reach wins.
    m_hovered = -1;
    for (int i = 0; i < m_handles.size(); ++i) {
        const QPointF d = m_handles[i].handleView - pointer;
        if (std::abs(d.x()) + std::abs(d.y()) < HoverPx) {
            m_hovered = i;
            c->setCursorShape(Qt::PointingHandCursor);
            *handled = true;
            return;
        }
    }
}

void MaskBezierAgent::mousePress(QPointF, Qt::MouseButtons, bool *handled)
{
    const BezierHandle *h = hoveredHandle();
    if (!h)
        return;
    QPointF handleIn, handleOut;
    if (!h->node.mapPositions(nullptr, &handleIn, &handleOut)) {
        // The node went since the pointer found it.
        m_hovered = -1;
        return;
    }
    *handled = true;
    // Kept in map coordinates, because the drag adds its whole offset to this point instead of
    // moving the handle step by step.
    m_startPos = h->second ? handleOut : handleIn;
}

void MaskBezierAgent::mouseDrag(QPointF offset, Qt::MouseButtons, bool *handled)
{
    const BezierHandle *h = hoveredHandle();
    if (!h)
        return;
    Area *slice = h->node.slice();
    VectorMask *mask = h->node.mask();
    VectorFigureNode *node = h->node.node();
    // The node may be gone or made a corner since the press.
    if (!slice || !node || node->type == VectorFigureNode::Corner)
        return;
    // The press was taken; a locked slice's handle stays where it is.
    *handled = true;
    if (slice->isLocked())
        return;
    const QPointF moved = MaskNodeRef::fromMap(slice, mask, m_startPos + offset);
    // References into the node itself, so assigning to them edits the mask directly.
    QPointF &dragged = h->second ? node->handleOut : node->handleIn;
    QPointF &opposite = h->second ? node->handleIn : node->handleOut;
    dragged = moved;
    if (node->type == VectorFigureNode::Smooth) {
        // The other handle stays on the line through the point, on the far
        // side, at the distance it had.
        const double distance = QLineF(node->point, opposite).length();
        QLineF line(node->point, moved);
        // A handle dropped exactly on its point gives no direction, so the opposite one then stays
        // where it is.
        if (!line.isNull()) {
            // A negative length puts the end on the far side. With the point at (0, 0), the
            // dragged handle at (3, 4) and a kept distance of 10, the opposite handle lands at
            // (-6, -8).
            line.setLength(-distance);
            opposite = line.p2();
        }
    }
    slice->invalidateGeometry();
    // m_controller cannot be null here: handles are only listed when it supplied a canvas and a
    // project.
    if (WorkContext *context = m_controller->workContext())
        context->updateCanvas();
}

void MaskBezierAgent::mouseRelease(QPointF, Qt::MouseButtons, bool *handled)
{
    if (m_hovered >= 0)
        *handled = true;
}
