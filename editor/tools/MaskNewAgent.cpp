#include "editor/tools/MaskNewAgent.h"

#include "editor/Canvas.h"
#include "editor/tools/MaskNewTool.h"
#include "editor/tools/MaskNodeRef.h"
#include "editor/tools/ToolsController.h"

#include "app/COLORS.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/PolygonRecord.h"
#include "model/Project.h"
#include "model/VectorMask.h"

#include <QKeyEvent>
#include <QLineF>
#include <QMap>
#include <QMutexLocker>
#include <QPainter>
#include <QSet>

#include <cmath>

namespace {

double manhattan(const QPointF &p)
{
    return std::abs(p.x()) + std::abs(p.y());
}

VectorFigureNode cornerNode(const QPointF &point)
{
    VectorFigureNode node;
    node.point = point;
    node.type = VectorFigureNode::Corner;
    node.handleIn = point;
    node.handleOut = point;
    node.steps = 1;
    return node;
}

QPen outlinePen(const QColor &colour)
{
    return QPen(QBrush(colour), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

MaskNewAgent::MaskNewAgent(ToolsController *controller, MaskNewTool *tool)
    : m_controller(controller)
    , m_tool(tool)
{
}

Canvas *MaskNewAgent::canvas() const
{
    return m_controller ? m_controller->canvas() : nullptr;
}

Project *MaskNewAgent::project() const
{
    return m_controller ? m_controller->project() : nullptr;
}

QRecursiveMutex *MaskNewAgent::renderLock() const
{
    WorkContext *context = m_controller ? m_controller->workContext() : nullptr;
    return context ? context->renderLock() : nullptr;
}

bool MaskNewAgent::inputMap() const
{
    Project *p = project();
    return p && p->inputMode();
}

void MaskNewAgent::activate(Area *current)
{
    m_slice = current;
    m_addMode = false;
    // What the pointer found before is of a project that may be gone: an
    // insertion pending on another slice must not land in this one.
    m_entering = false;
    m_points.clear();
    m_insertMask = -1;
    m_insertVertex = -1;
}

// ------------------------------------------------------------------ adding masks

void MaskNewAgent::refreshAfterNewMask(Area *slice)
{
    Canvas *c = canvas();
    if (!c || !slice)
        return;
    c->resetPointCache();
    c->setCurrentMaskPoint(slice, 0, slice->masks(inputMap() ? 1 : 0).size() - 1);
    c->updateHoveredPoints();
    m_controller->focusChanged();
}

void MaskNewAgent::addDefaultMask()
{
    // The current slice: the target of a figure or of an insertion may be
    // another one, and the button is meant for the slice being edited.
    Project *p = project();
    MapPrimitive *current = p ? p->currentPrimitive() : nullptr;
    auto *target = current && current->hasFlags(Element::SliceFlag) ? qobject_cast<Area *>(current) : nullptr;
    if (!target)
        return;
    const int side = inputMap() ? 1 : 0;
    auto *mask = new VectorMask(target, side);
    // The slice's whole unit square, relative to its corners.
    for (const QPointF &q : {QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)})
        mask->appendNode(cornerNode(q));
    mask->invert.setBoolValue(true);
    {
        // The output loop asks the slice whether it has masks.
        QMutexLocker lock(renderLock());
        target->addMask(mask);
    }
    HistoryStack::demandState();
    target->invalidateGeometry();
    target->updateGeometry();
    refreshAfterNewMask(target);
}

void MaskNewAgent::finishFigure()
{
    Project *p = project();
    if (!m_entering && !m_addMode) {
        if (p)
            p->setGestureInProgress(false);
        return;
    }
    // A slice removed since the first point (a load, a snapshot switch)
    // leaves nothing to add the figure to: the points are dropped.
    Area *target = m_slice;
    if (m_points.size() > 2 && target) {
        const bool input = m_entrySide == 1;
        auto *mask = new VectorMask(target, m_entrySide);
        // A new mask is relative to the slice: its nodes go into the unit square.
        for (const QPointF &q : std::as_const(m_points))
            mask->appendNode(cornerNode(target->fromAreaOnMap(q, input)));
        QMutexLocker lock(renderLock());
        target->addMask(mask);
    }
    m_entering = false;
    HistoryStack::demandState();
    if (p)
        p->setGestureInProgress(false);
    m_points.clear();
    if (target) {
        target->invalidateGeometry();
        target->updateGeometry();
        refreshAfterNewMask(target);
    }
}

// ------------------------------------------------------------------ removing nodes

bool MaskNewAgent::removeSelectedPoints()
{
    Canvas *c = canvas();
    if (!c)
        return false;
    const int side = inputMap() ? 1 : 0;
    // Per slice, the selected (mask, node) pairs.
    QMap<Area *, QSet<QPair<int, int>>> bySlice;
    QList<Area *> order;
    for (const CanvasPointRef &ref : c->selectedPoints()) {
        auto *slice = qobject_cast<Area *>(ref.primitive);
        if (!slice || ref.group < 0 || slice->isHiddenInEditor())
            continue;
        if (!bySlice.contains(slice))
            order.append(slice);
        bySlice[slice].insert(qMakePair(ref.group, ref.index));
    }
    for (Area *slice : std::as_const(order)) {
        const QSet<QPair<int, int>> &selected = bySlice[slice];
        const QList<VectorMask *> masks = slice->masks(side);
        QList<VectorMask *> kept;
        QList<VectorMask *> gone;
        for (int i = 0; i < masks.size(); ++i) {
            VectorMask *mask = masks[i];
            bool touched = false;
            for (int j = 0; j < mask->nodes.size() && !touched; ++j)
                touched = selected.contains(qMakePair(i, j));
            if (!touched) {
                kept.append(mask);
                continue;
            }
            // The copy keeps the parameters, owner and map; the nodes that
            // stay keep their types and handles. It is the same mask with
            // fewer points, under the same identity.
            auto *copy = new VectorMask(*mask);
            copy->setIdentity(mask->identity());
            copy->clearNodes();
            for (int j = 0; j < mask->nodes.size(); ++j) {
                if (!selected.contains(qMakePair(i, j)))
                    copy->appendNode(mask->nodes[j]);
            }
            kept.append(copy);
            gone.append(mask);
        }
        {
            QMutexLocker lock(renderLock());
            for (VectorMask *mask : masks)
                slice->takeMask(mask);
            for (VectorMask *mask : std::as_const(kept)) {
                // A closed figure needs three nodes; fewer and the mask goes.
                if (mask->nodes.size() > 2)
                    slice->addMask(mask);
                else
                    gone.append(mask);
            }
        }
        qDeleteAll(gone);
        slice->invalidateGeometry();
        slice->updateGeometry();
    }
    HistoryStack::demandState();
    c->clearSelection();
    c->refresh();
    // The tool view may show the Invert of a mask that is gone.
    if (!order.isEmpty())
        m_controller->focusChanged();
    return !order.isEmpty();
}

// ------------------------------------------------------------------ insertion

void MaskNewAgent::findInsertionPoint(const QPointF &pos, bool *handled)
{
    m_insertMask = -1;
    m_insertVertex = -1;
    Canvas *c = canvas();
    Project *p = project();
    if (!c || !p)
        return;
    const QPointF pointer = c->mapToView(pos);
    const bool input = inputMap();
    const bool solo = p->option(Project::SoloEdit);
    const MapPrimitive *current = p->currentPrimitive();
    for (Area *slice : p->areas(false)) {
        if (slice->isHiddenInEditor() || (solo && slice != current))
            continue;
        const QList<PolygonRecord> &outlines = input ? slice->inputMaskPolygons() : slice->outputMaskPolygons();
        for (int i = 0; i < outlines.size(); ++i) {
            const PolygonRecord &record = outlines[i];
            const int count = record.polygon.size();
            if (count < 2 || record.nodeIndices.size() != count)
                continue;
            QPolygonF outline = record.polygon;
            c->polygonToView(outline);
            int edge = -1;
            if (!Canvas::nearestPolygonEdge(outline, pointer, InsertHitPx, &edge))
                continue;
            const QPointF a = outline[edge];
            const QPointF b = outline[(edge + 1) % count];
            const QPointF ab = b - a;
            const double lengthSquared = QPointF::dotProduct(ab, ab);
            if (lengthSquared <= 0.0)
                continue;
            const double t = QPointF::dotProduct(pointer - a, ab) / lengthSquared;
            if (t < 0.0 || t > 1.0)
                continue;
            const QPointF q = a + t * ab;
            // The nodes at the ends of the node segment holding the edge.
            int m = edge;
            while (m > 0 && record.nodeIndices[m] < 0)
                --m;
            int n = (edge + 1) % count;
            while (n != 0 && record.nodeIndices[n] < 0)
                n = (n + 1) % count;
            if (manhattan(q - outline[m]) < InsertHitPx || manhattan(q - outline[n]) < InsertHitPx)
                return;
            c->setCursorShape(Qt::PointingHandCursor);
            m_slice = slice;
            m_insertMask = i;
            m_insertPoint = c->viewToMap(q);
            m_insertVertex = edge;
            *handled = true;
            return;
        }
    }
}

void MaskNewAgent::insertNode()
{
    Area *slice = m_slice;
    const int maskIndex = m_insertMask;
    m_insertMask = -1;
    // The slice or its mask may be gone since the pointer found the outline.
    const bool input = inputMap();
    VectorMask *mask = MaskNodeRef::maskAt(slice, maskIndex, input ? 1 : 0);
    if (!mask)
        return;
    const QList<PolygonRecord> &outlines = input ? slice->inputMaskPolygons() : slice->outputMaskPolygons();
    if (maskIndex >= outlines.size())
        return;
    const PolygonRecord &record = outlines[maskIndex];
    const int count = record.polygon.size();
    if (m_insertVertex < 0 || m_insertVertex >= count || record.nodeIndices.size() != count)
        return;
    const int nodeCount = mask->nodes.size();
    VectorFigureNode node = cornerNode(MaskNodeRef::fromMap(slice, mask, m_insertPoint));
    const int h = record.nodeIndices[m_insertVertex];
    const int g = record.nodeIndices[(m_insertVertex + 1) % count];
    if (h >= nodeCount || g >= nodeCount)
        return;
    if (h != -1 && g != -1 && mask->nodes[h].type == VectorFigureNode::Corner
        && mask->nodes[g].type == VectorFigureNode::Corner) {
        MaskNodeRef::insertNode(mask, h + 1, node);
    } else {
        // A curve: split it at the parameter of the edge's start vertex,
        // counted in outline steps from the segment's start node.
        int vertex = m_insertVertex;
        int walked = 0;
        while (vertex > 0 && record.nodeIndices[vertex] < 0) {
            --vertex;
            ++walked;
        }
        const int s = record.nodeIndices[vertex];
        if (s < 0 || s >= nodeCount)
            return;
        const int steps = mask->nodes[s].steps;
        node.type = VectorFigureNode::Smooth;
        mask->splitSegment(s, node, steps > 0 ? double(walked) / steps : 0.0);
    }
    slice->invalidateGeometry();
    slice->updateGeometry();
    HistoryStack::demandState();
    if (Canvas *c = canvas()) {
        c->resetPointCache();
        c->updateHoveredPoints();
    }
}

// ------------------------------------------------------------------ mouse

void MaskNewAgent::mouseMove(QPointF pos, Qt::MouseButtons buttons, bool *handled)
{
    const bool shift = buttons & Qt::ShiftModifier;
    if ((shift || m_addMode) && !m_points.isEmpty()) {
        m_cursorPos = pos;
        if (Canvas *c = canvas())
            c->setCursorShape(Qt::PointingHandCursor);
        *handled = true;
        return;
    }
    findInsertionPoint(pos, handled);
}

void MaskNewAgent::mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled)
{
    Canvas *c = canvas();
    Project *p = project();
    if (!c || !p)
        return;
    const bool shift = buttons & Qt::ShiftModifier;
    // The points under the press as the canvas sees them now (the moves of
    // an entry are taken here, so its own hover list is not kept up).
    const bool pointsHovered = (m_addMode || shift) && m_insertMask < 0 && c->updateHoveredPoints() > 0;
    if (m_addMode && pointsHovered) {
        // A press on an existing point ends the figure and goes to the canvas.
        if (m_tool)
            m_tool->setAddChecked(false);
        m_addMode = false;
    }
    if (m_insertMask >= 0) {
        insertNode();
        return;
    }
    if (!(shift || m_addMode) || pointsHovered)
        return;
    MapPrimitive *currentPrimitive = p->currentPrimitive();
    Area *current = currentPrimitive && currentPrimitive->hasFlags(Element::SliceFlag)
                        ? qobject_cast<Area *>(currentPrimitive)
                        : nullptr;
    const bool input = inputMap();
    if (!m_entering) {
        m_slice = nullptr;
        const bool inCurrent = current && current->editorPolygon(input).containsPoint(pos, Qt::WindingFill);
        if (!inCurrent && !p->option(Project::SoloEdit)) {
            // The last visible slice under the press, in list order.
            for (Area *slice : p->areas(false)) {
                if (!slice->hasFlags(Element::SliceFlag) || slice->isHiddenInEditor())
                    continue;
                if (slice->editorPolygon(input).containsPoint(pos, Qt::WindingFill)) {
                    m_points.clear();
                    m_slice = slice;
                    m_entering = true;
                }
            }
        }
        if (!m_slice) {
            m_points.clear();
            m_slice = current;
            m_entering = current != nullptr;
        }
    }
    if (m_entering && m_slice) {
        if (m_points.isEmpty())
            m_entrySide = input ? 1 : 0;
        m_points.append(pos);
        m_cursorPos = pos;
        *handled = true;
        // The figure has begun: undo and redo wait until it is finished.
        p->setGestureInProgress(true);
    }
}

void MaskNewAgent::mouseDblPress(QPointF pos, Qt::MouseButtons, bool *handled)
{
    if (m_entering || m_addMode) {
        finishFigure();
        *handled = true;
        return;
    }
    Canvas *c = canvas();
    if (!c)
        return;
    const QPointF pointer = c->mapToView(pos);
    const int side = inputMap() ? 1 : 0;
    for (const CanvasPointRef &ref : c->selectedPoints()) {
        auto *slice = qobject_cast<Area *>(ref.primitive);
        if (!slice || ref.group < 0 || slice->isHiddenInEditor())
            continue;
        QPointF point;
        if (!MaskNodeRef(slice, side, ref.group, ref.index).mapPositions(&point, nullptr, nullptr))
            continue;
        if (manhattan(c->mapToView(point) - pointer) < RemoveHitPx) {
            removeSelectedPoints();
            *handled = true;
            return;
        }
    }
}

void MaskNewAgent::mouseRelease(QPointF, Qt::MouseButtons, bool *)
{
    if (m_insertMask >= 0 && m_slice) {
        m_insertMask = -1;
        HistoryStack::demandState();
    }
}

// ------------------------------------------------------------------ keys

void MaskNewAgent::keyPress(QKeyEvent *event, bool *handled)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Drops the figure's points; add mode stays until it is switched
        // off, and the next point begins another figure. Nothing is half
        // made any more: what was asked for meanwhile is taken now.
        *handled = true;
        m_entering = false;
        m_insertMask = -1;
        m_points.clear();
        if (Project *p = project())
            p->setGestureInProgress(false);
        break;
    case Qt::Key_Shift:
        if (event->isAutoRepeat())
            break;
        if (Canvas *c = canvas())
            c->setCursorShape(Qt::PointingHandCursor);
        if (m_tool)
            m_tool->setAddChecked(true);
        break;
    default:
        break;
    }
}

void MaskNewAgent::keyRelease(QKeyEvent *event, bool *)
{
    if (event->key() == Qt::Key_Shift && !event->isAutoRepeat() && m_tool)
        m_tool->setAddChecked(false);
}

// ------------------------------------------------------------------ painting

void MaskNewAgent::paintTopLayer(QPainter *painter)
{
    Canvas *c = canvas();
    if (!m_slice || !c)
        return;
    painter->save();
    painter->resetTransform();
    const QColor selected = COLORS::instance()->selected();
    if ((m_entering || m_addMode) && !m_points.isEmpty()) {
        painter->setPen(outlinePen(selected));
        painter->setBrush(Qt::NoBrush);
        QPointF previous;
        for (int i = 0; i < m_points.size(); ++i) {
            const QPointF v = c->mapToView(m_points[i]);
            if (i > 0)
                painter->drawLine(previous, v);
            painter->drawEllipse(v, PointRadiusPx, PointRadiusPx);
            previous = v;
        }
        if (m_points.size() > 2) {
            // The outline closes through the pointer.
            const QPointF cursor = c->mapToView(m_cursorPos);
            painter->drawLine(previous, cursor);
            painter->drawLine(c->mapToView(m_points.first()), cursor);
        }
    } else if (m_insertMask >= 0) {
        const QPointF v = c->mapToView(m_insertPoint);
        painter->setPen(Qt::NoPen);
        painter->setBrush(selected);
        painter->drawEllipse(v, PointRadiusPx, PointRadiusPx);
        painter->setPen(outlinePen(COLORS::instance()->uiText()));
        painter->drawLine(v - QPointF(0, CrossArmPx), v + QPointF(0, CrossArmPx));
        painter->drawLine(v - QPointF(CrossArmPx, 0), v + QPointF(CrossArmPx, 0));
    }
    painter->restore();
}
