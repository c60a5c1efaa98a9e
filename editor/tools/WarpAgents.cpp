/*
 * Lets the mouse and keyboard pick, drag, reset and create warp operations on the current slice,
 * and paints them over the canvas. mouseMove records what lies under the pointer; press, drag and
 * double press act on that record, which the keys can set too. Mouse positions arrive in map
 * coordinates, hit tests and painting work in view pixels, and handles are stored in the slice's
 * unit square. The base agent does the editing; the point agent creates in one press, the line and
 * rectangle agents in two, with the unfinished operation held in between and removed by reset.
 */
#include "editor/tools/WarpAgents.h"

#include "editor/Canvas.h"
#include "editor/tools/ToolsController.h"
#include "editor/tools/WarpTool.h"

#include "app/COLORS.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/LineWarpOperation.h"
#include "model/Parameter.h"
#include "model/PointWarpOperation.h"
#include "model/Project.h"
#include "model/RectWarpOperation.h"
#include "model/WarpMatrixParameter.h"
#include "model/WarpOperation.h"

#include <QKeyEvent>
#include <QLineF>
#include <QPainter>

#include <cmath>

namespace {

constexpr int Whole = WarpTool::WholeOperation;

bool finite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

QPen pen(const QColor &colour, int width, Qt::PenStyle style, Qt::PenCapStyle cap)
{
    QPen p(colour, width, style, cap, Qt::BevelJoin);
    return p;
}

QColor halfAlpha(QColor c)
{
    c.setAlpha(c.alpha() / 2);
    return c;
}

QColor selectedColour()
{
    return COLORS::instance()->selected();
}

QColor activeColour()
{
    return COLORS::instance()->activepoint();
}

} // namespace

BaseWarpAgent::BaseWarpAgent(WarpTool *tool, ToolsController *controller)
    : m_tool(tool)
    , m_controller(controller)
{
    // During construction the object is still a BaseWarpAgent, so this runs the base reset and not
    // a subclass's.
    reset();
}

BaseWarpAgent::~BaseWarpAgent() = default;

// ------------------------------------------------------------------ helpers

Area *BaseWarpAgent::shownSlice() const
{
    // A hidden slice counts as no slice here, which turns off mouse handling and painting for it;
    // keyPress and the coordinate helpers ask the tool directly instead.
    Area *slice = m_tool ? m_tool->currentSlice() : nullptr;
    if (!slice || slice->isHiddenInEditor())
        return nullptr;
    return slice;
}

Canvas *BaseWarpAgent::canvas() const
{
    return m_controller ? m_controller->canvas() : nullptr;
}

Project *BaseWarpAgent::project() const
{
    return m_controller ? m_controller->project() : nullptr;
}

QPointF BaseWarpAgent::toView(const QPointF &map) const
{
    Canvas *c = canvas();
    return c ? c->mapToView(map) : map;
}

QPointF BaseWarpAgent::unitToMap(const QPointF &unit) const
{
    Area *slice = m_tool->currentSlice();
    return slice ? slice->mapFromUnitSquare(unit, false) : unit;
}

QPointF BaseWarpAgent::unitToView(const QPointF &unit) const
{
    return toView(unitToMap(unit));
}

QPointF BaseWarpAgent::mapToUnit(const QPointF &map) const
{
    Area *slice = m_tool->currentSlice();
    return slice ? slice->fromAreaOnMap(map, false) : map;
}

// Projects the mouse onto the segment in view pixels and measures to the nearest point of it. For
// a at (0, 0), b at (100, 0) and the mouse at (30, 5), t is 3000 and len2 is 10000, so the foot is
// (30, 0) and the distance 5. Before a or past b, the distance to that end counts.
bool BaseWarpAgent::nearSegment(const QPointF &a, const QPointF &b, const QPointF &mouseView) const
{
    // Single precision, as the projection has always been computed.
    const QPointF av = unitToView(a);
    const QPointF bv = unitToView(b);
    const float ax = float(av.x()), ay = float(av.y());
    const float dx = float(bv.x()) - ax, dy = float(bv.y()) - ay;
    const float mx = float(mouseView.x()), my = float(mouseView.y());
    const float t = (mx - ax) * dx + (my - ay) * dy;
    const float len2 = dx * dx + dy * dy;
    float distance;
    // Two coinciding ends give t = 0 and land here, so the divisions by len2 below never see zero.
    if (t <= 0.0f) {
        distance = std::hypot(mx - ax, my - ay);
    } else if (t >= len2) {
        distance = std::hypot(mx - float(bv.x()), my - float(bv.y()));
    } else {
        const float px = ax + dx * t / len2;
        const float py = ay + dy * t / len2;
        distance = std::hypot(mx - px, my - py);
    }
    return distance < float(BodyHitPx);
}

// Not a pure test: a point outside the current outline resets the cell rectangle and is tried
// again, and the reset stays even if the second try fails. The outline is in map coordinates, like
// pos.
bool BaseWarpAgent::insideOutline(const QPointF &pos)
{
    if (m_tool->outline().containsPoint(pos, Qt::OddEvenFill))
        return true;
    m_tool->setCellRect(QRect());
    return m_tool->outline().containsPoint(pos, Qt::OddEvenFill);
}

// Takes ownership: the operation goes into the matrix's list or, with no matrix to hold it, is
// deleted, so a caller must not use its plain pointer afterwards. On success it becomes current
// with handle 0.
void BaseWarpAgent::appendOperation(WarpOperation *operation)
{
    WarpMatrixParameter *matrix = m_tool->matrixForNewOperation();
    if (!matrix) {
        delete operation;
        return;
    }
    operation->setCellRect(m_tool->cellRect(), m_tool->meshSize() - 1);
    matrix->operations().append(operation);
    m_tool->setCurrent(matrix->operations().size() - 1, 0);
}

// ------------------------------------------------------------------ reset

void BaseWarpAgent::reset()
{
    m_hoveredNode = QPoint(-1, -1);
    m_seenMeshSize = 0;
    m_hover = false;
    m_edit = false;
    m_hoveredOperation = -1;
    m_hoveredHandle = 0;
    // An operation still being placed is taken out of the list it was put into, looked up by
    // pointer because its index may have changed meanwhile. A finished one is left alone, as
    // finishPlacing has cleared m_unfinished.
    if (m_unfinished && m_unfinishedList) {
        QList<WarpOperation *> &list = m_unfinishedList->operations();
        const int index = list.indexOf(m_unfinished.data());
        if (index >= 0)
            m_unfinishedList->removeOperation(index);
        // The removal can leave the current index past the end: with three operations left, index
        // 3 becomes 2; with none left, index 0 becomes -1.
        const int count = m_tool->operationCount();
        if (m_tool->currentIndex() >= count)
            m_tool->setCurrent(count - 1, 0);
    }
    m_unfinished = nullptr;
    m_unfinishedList = nullptr;
    // What was edited while the operation was being placed (and is kept)
    // had no state of its own: it gets one now.
    if (Project *p = project()) {
        const bool wasPlacing = p->gestureInProgress();
        p->setGestureInProgress(false);
        if (wasPlacing)
            HistoryStack::demandState();
    }
}

// ------------------------------------------------------------------ mouse

void BaseWarpAgent::mouseMove(QPointF pos, Qt::MouseButtons, bool *accepted)
{
    Area *slice = shownSlice();
    if (!slice)
        return;
    // The record is cleared before the lock test, so on a locked slice nothing is hovered and a
    // press finds nothing to edit.
    m_hover = false;
    m_edit = false;
    m_hoveredOperation = -1;
    m_hoveredHandle = -1;
    m_hoveredCorner = -1;
    if (slice->isLocked())
        return;
    m_mouseView = toView(pos);
    const int n = m_tool->meshSize();
    m_hoveredNode = nearestMeshNode(slice->mesh().grid, n, pos);

    const int count = m_tool->operationCount();
    bool bodyHit = false;
    for (int i = 0; i < count && !bodyHit; ++i) {
        WarpOperation *op = m_tool->operationAt(i);
        // The line or rectangle being placed is not something to pick.
        if (op == m_unfinished.data())
            continue;
        const QList<WarpHandle *> handles = op->handles();
        for (int j = 0; j < handles.size(); ++j) {
            if (QLineF(m_mouseView, unitToView(handles[j]->to)).length() < HandleHitPx) {
                m_hoveredOperation = i;
                m_hoveredHandle = j;
                break;
            }
        }
        // Once a handle is hit, the remaining operations are searched for handles alone, so where
        // handles overlap the later operation wins. A body hit ends the search.
        if (m_hoveredOperation >= 0)
            continue;
        if (qobject_cast<LineWarpOperation *>(op) && handles.size() >= 2) {
            bodyHit = nearSegment(handles[0]->to, handles[1]->to, m_mouseView);
        } else if (qobject_cast<RectWarpOperation *>(op) && handles.size() >= 4) {
            for (int k = 1; k <= 4 && !bodyHit; ++k)
                bodyHit = nearSegment(handles[k % 4]->to, handles[k - 1]->to, m_mouseView);
        }
        if (bodyHit) {
            m_hoveredOperation = i;
            m_hoveredHandle = Whole;
        }
    }

    const QRect r = m_tool->cellRect();
    // This order, clockwise from the top left, gives m_hoveredCorner its meaning; the switch in
    // mouseDrag and the array in paintCellRect must use the same one.
    const QPoint corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    // Corners are looked for even after an operation was hit; mouseDrag then gives the operation
    // precedence.
    for (int k = 0; k < 4; ++k) {
        if (QLineF(m_mouseView, toView(m_tool->nodePosition(corners[k]))).length() < HandleHitPx) {
            m_hoveredCorner = k;
            break;
        }
    }

    Canvas *c = canvas();
    if (m_hoveredOperation < 0 && m_hoveredCorner < 0) {
        if (c)
            c->setCursorShape(Qt::ArrowCursor);
    } else {
        m_hover = true;
        if (c)
            c->setCursorShape(Qt::PointingHandCursor);
        m_tool->setCellRect(m_tool->cellRect());
    }
    m_tool->updateOverlay();
    *accepted = true;
}

// Subclasses put their press handling into pressAt. The result is noted after it, so mouseDrag
// knows whether this press was taken even when nothing is being edited.
void BaseWarpAgent::mousePress(QPointF pos, Qt::MouseButtons buttons, bool *accepted)
{
    pressAt(pos, buttons, accepted);
    m_pressTaken = *accepted;
}

void BaseWarpAgent::pressAt(QPointF pos, Qt::MouseButtons buttons, bool *accepted)
{
    if (!shownSlice() || !(buttons & Qt::LeftButton))
        return;
    m_pressPoint = pos;
    if (!m_hover)
        return;
    m_edit = true;
    *accepted = true;
    if (m_hoveredOperation >= 0 && m_tool->operationAt(m_hoveredOperation)) {
        m_tool->setCurrent(m_hoveredOperation, m_hoveredHandle);
        // A drag of the whole operation adds the total offset to these positions, so errors do not
        // build up from one move to the next.
        m_startPositions.clear();
        if (WarpOperation *op = m_tool->currentOperation()) {
            for (WarpHandle *h : op->handles())
                m_startPositions << h->to;
        }
        m_tool->updateOverlay();
    }
}

// Returns the slice if a press may create something at pos, else null. insideOutline is tested
// last because it can reset the cell rectangle, which a press on a hovered item or a locked slice
// must not cause.
Area *BaseWarpAgent::creatingPressSlice(const QPointF &pos)
{
    Area *slice = shownSlice();
    if (!slice || m_hover || slice->isLocked() || !insideOutline(pos))
        return nullptr;
    return slice;
}

void BaseWarpAgent::mouseDrag(QPointF offset, Qt::MouseButtons, bool *accepted)
{
    Area *slice = shownSlice();
    if (!slice || !m_edit) {
        // A press taken without anything to edit (a line or rectangle begun
        // or placed) still owns its drag.
        if (m_pressTaken)
            *accepted = true;
        return;
    }
    WarpOperation *op = m_tool->currentOperation();
    if (m_hoveredOperation >= 0 && op) {
        *accepted = true;
        const QList<WarpHandle *> handles = op->handles();
        const int handle = m_tool->currentHandle();
        if (handle == Whole) {
            // mapToUnit converts positions, so the displacement is the difference of two converted
            // points; converting the offset alone would mix in the slice's own origin.
            const QPointF d = mapToUnit(m_pressPoint + offset) - mapToUnit(m_pressPoint);
            for (int i = 0; i < handles.size() && i < m_startPositions.size(); ++i)
                handles[i]->to = m_startPositions[i] + d;
        } else if (handle >= 0 && handle < handles.size()) {
            handles[handle]->to = mapToUnit(m_pressPoint + offset);
        }
        m_tool->updateOverlay();
        HistoryStack::demandState();
        slice->changed(false);
        return;
    }
    if (m_hoveredCorner < 0 || m_hoveredCorner > 3)
        return;
    *accepted = true;
    const QPoint node = nearestMeshNode(slice->mesh().grid, m_tool->meshSize(), m_pressPoint + offset);
    const QRect r = m_tool->cellRect();
    QRect moved;
    // The corner opposite the dragged one stays put. From nodes (1, 1) to (4, 3), dragging the top
    // right to node (5, 0) gives (1, 0) to (5, 3). A corner pulled past its opposite yields a
    // reversed rectangle, which is why ordered() is applied before the containment test.
    switch (m_hoveredCorner) {
    case 0: moved = QRect(node, r.bottomRight()); break;
    case 1: moved = QRect(QPoint(r.left(), node.y()), QPoint(node.x(), r.bottom())); break;
    case 2: moved = QRect(r.topLeft(), node); break;
    default: moved = QRect(QPoint(node.x(), r.top()), QPoint(r.right(), node.y())); break;
    }
    if (op) {
        // The rectangle must keep the nodes nearest to the origins of the current operation's
        // handles. A move that would leave one outside is dropped, and the last accepted rectangle
        // stays.
        for (WarpHandle *h : op->handles()) {
            const QPoint origin = nearestMeshNode(slice->mesh().grid, m_tool->meshSize(), unitToMap(h->from));
            if (!WarpTool::ordered(moved).contains(origin))
                return;
        }
        op->setCellRect(moved, m_tool->meshSize() - 1);
    }
    m_tool->setCellRect(moved);
    m_tool->updateOverlay();
    HistoryStack::demandState();
    slice->changed(false);
}

void BaseWarpAgent::mouseDblPress(QPointF, Qt::MouseButtons, bool *accepted)
{
    Area *slice = shownSlice();
    if (!slice)
        return;
    if (m_hover && m_hoveredOperation >= 0) {
        *accepted = true;
        WarpOperation *op = m_tool->currentOperation();
        const int handle = m_tool->currentHandle();
        if (op && handle >= 0) {
            const QList<WarpHandle *> handles = op->handles();
            for (int i = 0; i < handles.size(); ++i) {
                // Moving to back onto from removes the handle's displacement; for the whole
                // operation this is done to all its handles.
                if (handle == Whole || handle == i)
                    handles[i]->to = handles[i]->from;
            }
            HistoryStack::demandState();
            slice->changed(false);
        }
        return;
    }
    if (m_hoveredCorner >= 0) {
        m_tool->setCellRect(QRect());
        if (WarpOperation *op = m_tool->currentOperation())
            op->setCellRect(m_tool->cellRect(), m_tool->meshSize() - 1);
        *accepted = true;
        HistoryStack::demandState();
        slice->changed(false);
    }
}

void BaseWarpAgent::mouseRelease(QPointF, Qt::MouseButtons, bool *accepted)
{
    m_pressTaken = false;
    // The release of a placing click stays the canvas's: taken, it would
    // ask for an undo state while the line or rectangle is still unfinished.
    if (!m_edit)
        return;
    m_edit = false;
    *accepted = true;
    if (WorkContext *w = m_controller ? m_controller->workContext() : nullptr)
        w->updatePreview();
}

// ------------------------------------------------------------------ keys

void BaseWarpAgent::keyPress(QKeyEvent *event, bool *accepted)
{
    Area *slice = m_tool->currentSlice();
    if (!slice)
        return;
    WorkContext *work = m_controller ? m_controller->workContext() : nullptr;
    const int key = event->key();
    const int count = m_tool->operationCount();
    int operation = m_tool->currentIndex();
    int handle = m_tool->currentHandle();
    bool select = false;
    if (key == Qt::Key_Space) {
        WarpOperation *op = m_tool->currentOperation();
        if (!op)
            return;
        // Space steps through the handles and then the whole operation: with two handles 0, 1,
        // whole, 0. From no handle (-1) it starts at 0.
        handle = handle == Whole ? 0 : handle + 1;
        if (handle >= op->handles().size())
            handle = Whole;
        select = true;
    } else if (key == Qt::Key_Comma || key == Qt::Key_Less) {
        if (count == 0)
            return;
        // Wraps round at the start: with three operations the index goes 2, 1, 0, 2. The Period
        // branch runs the same ring forwards, and from no current operation (-1) it begins at 0.
        operation = (operation <= 0 || operation > count) ? count - 1 : operation - 1;
        handle = Whole;
        select = true;
    } else if (key == Qt::Key_Period || key == Qt::Key_Greater) {
        if (count == 0)
            return;
        operation = (operation < 0 || operation >= count - 1) ? 0 : operation + 1;
        handle = Whole;
        select = true;
    }
    if (select) {
        m_tool->setCurrent(operation, handle);
        // The choice is written into the hover record as well, so it is painted as hovered and a
        // press without a mouse move in between edits it.
        m_hoveredOperation = m_tool->currentIndex();
        m_hoveredHandle = m_tool->currentHandle();
        m_hover = true;
        slice->invalidateGeometry();
        m_tool->updateOverlay();
        if (work)
            work->updateCanvas();
        return;
    }

    QPointF step;
    switch (key) {
    case Qt::Key_Left: step = QPointF(-2, 0); break;
    case Qt::Key_Right: step = QPointF(2, 0); break;
    case Qt::Key_Up: step = QPointF(0, -2); break;
    case Qt::Key_Down: step = QPointF(0, 2); break;
    default: return;
    }
    *accepted = true;
    if (Canvas *c = canvas()) {
        // The step is two view pixels whatever the zoom: at a view scale of 4 it becomes 0.5 map
        // units. An axis with scale 0 gets no step.
        const QPointF scale = c->viewScale();
        step = QPointF(scale.x() != 0 ? step.x() / scale.x() : 0, scale.y() != 0 ? step.y() / scale.y() : 0);
    }
    m_tool->setCellRect(m_tool->cellRect());
    m_edit = true;
    WarpOperation *op = m_tool->currentOperation();
    if (!op)
        return;
    const QList<WarpHandle *> handles = op->handles();
    const int current = m_tool->currentHandle();
    // An arrow key is played as a short drag, so what a press would have noted is supplied here:
    // start positions for the whole operation, the press point for a single handle.
    if (current == Whole || current == -1) {
        m_startPositions.clear();
        for (WarpHandle *h : handles)
            m_startPositions << h->to;
    } else if (current >= 0 && current < handles.size()) {
        m_pressPoint = unitToMap(handles[current]->to);
    }
    m_hoveredOperation = m_tool->currentIndex();
    m_hoveredHandle = current;
    m_hover = true;
    bool dragged = false;
    mouseDrag(step, Qt::NoButton, &dragged);
    if (work) {
        work->updatePreview();
        work->doDeferredChanged(slice->id());
    }
    m_tool->setCellRect(m_tool->cellRect());
}

void BaseWarpAgent::keyRelease(QKeyEvent *, bool *accepted)
{
    *accepted = true;
}

// ------------------------------------------------------------------ painting

void BaseWarpAgent::paintMarker(QPainter *painter, const QPointF &viewPoint, bool current, bool hovered, int dot)
{
    const QColor brush = hovered ? selectedColour() : current ? activeColour() : halfAlpha(activeColour());
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    const double radius = current ? 14 : 10;
    painter->drawEllipse(viewPoint, radius, radius);
    if (dot == 1) {
        const QColor text = COLORS::instance()->uiText();
        painter->setBrush(hovered || current ? text : halfAlpha(text));
        painter->drawEllipse(viewPoint, 4, 4);
    }
}

void BaseWarpAgent::paintCellRect(QPainter *painter)
{
    painter->setPen(pen(selectedColour(), 2, Qt::SolidLine, Qt::SquareCap));
    painter->setBrush(Qt::NoBrush);
    const QPolygonF outline = m_tool->outline();
    for (int k = 0; k + 1 < outline.size(); ++k)
        painter->drawLine(toView(outline[k]), toView(outline[k + 1]));
    const QRect r = m_tool->cellRect();
    const QPoint corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    painter->setPen(Qt::NoPen);
    for (int k = 0; k < 4; ++k) {
        painter->setBrush(k == m_hoveredCorner ? selectedColour() : halfAlpha(activeColour()));
        painter->drawEllipse(toView(m_tool->nodePosition(corners[k])), 10.0, 10.0);
    }
}

// Draws the mesh row and column through a node across the cell rectangle, one cell edge at a time,
// so that the lines follow the bends of the mesh. For rows 1 to 3 the vertical part is 1-2 and
// 2-3.
void BaseWarpAgent::paintNodeCross(QPainter *painter, const QPoint &node)
{
    const QRect r = WarpTool::ordered(m_tool->cellRect());
    auto segment = [this, painter](const QPoint &a, const QPoint &b) {
        const QPointF pa = m_tool->nodePosition(a);
        const QPointF pb = m_tool->nodePosition(b);
        if (finite(pa) && finite(pb))
            painter->drawLine(toView(pa), toView(pb));
    };
    for (int row = r.top(); row < r.bottom(); ++row)
        segment(QPoint(node.x(), row), QPoint(node.x(), row + 1));
    for (int col = r.left(); col < r.right(); ++col)
        segment(QPoint(col, node.y()), QPoint(col + 1, node.y()));
}

void BaseWarpAgent::paintTopLayer(QPainter *painter)
{
    Area *slice = shownSlice();
    if (!slice)
        return;
    painter->save();
    // toView already gives view pixels, so the painter's own transform must go or points would be
    // transformed twice. Pen widths and marker sizes then stay the same whatever the zoom.
    painter->resetTransform();
    painter->setRenderHint(QPainter::Antialiasing, true);

    const int n = m_tool->meshSize();
    // Cell rectangles are counted in mesh nodes, so one taken for another mesh size would point at
    // other places of the slice; it is read from the operation again for the new size. reset sets
    // the seen size to 0, which forces this on the next paint.
    if (n != m_seenMeshSize) {
        m_seenMeshSize = n;
        WarpOperation *op = m_tool->currentOperation();
        m_tool->setCellRect(op ? op->cellRect(n - 1) : QRect());
    }
    paintCellRect(painter);
    if (WarpTool::ordered(m_tool->cellRect()).contains(m_hoveredNode)) {
        painter->setPen(pen(Qt::white, 1, Qt::DashDotLine, Qt::SquareCap));
        paintNodeCross(painter, m_hoveredNode);
    }

    const int count = m_tool->operationCount();
    for (int i = 0; i < count; ++i) {
        WarpOperation *op = m_tool->operationAt(i);
        const QList<WarpHandle *> handles = op->handles();
        const bool currentOp = i == m_tool->currentIndex();
        const bool hoveredOp = i == m_hoveredOperation;
        for (int j = 0; j < handles.size(); ++j) {
            const QPointF p = unitToView(handles[j]->to);
            const QPointF o = unitToView(handles[j]->from);
            const bool current = currentOp && (m_tool->currentHandle() == j || m_tool->currentHandle() == Whole);
            const bool hovered = hoveredOp && (m_hoveredHandle == j || m_hoveredHandle == Whole);
            if (current) {
                painter->setPen(pen(activeColour(), 1, Qt::SolidLine, Qt::SquareCap));
                painter->drawLine(p, o);
            }
            paintMarker(painter, p, current, hovered, 1);
        }
        QVector<QLineF> body;
        if (qobject_cast<LineWarpOperation *>(op) && handles.size() >= 2) {
            body << QLineF(unitToView(handles[0]->to), unitToView(handles[1]->to));
        } else if (qobject_cast<RectWarpOperation *>(op) && handles.size() >= 4) {
            for (int k = 0; k < 4; ++k)
                body << QLineF(unitToView(handles[k]->to), unitToView(handles[(k + 1) % 4]->to));
        }
        QColor colour = hoveredOp && m_hoveredHandle == Whole ? selectedColour()
                        : currentOp                            ? activeColour()
                                                               : QColor(activeColour());
        if (!(hoveredOp && m_hoveredHandle == Whole) && !currentOp)
            colour.setAlpha(128);
        painter->setPen(pen(colour, 4, Qt::SolidLine, Qt::RoundCap));
        painter->setBrush(Qt::NoBrush);
        for (const QLineF &segment : std::as_const(body)) {
            // The body stops 16 pixels short of both ends, clear of the markers with their radius
            // of 10 or 14: a length of 100 is drawn from 16 to 84.
            const double length = segment.length();
            if (length <= 0)
                continue;
            // Shorter than both margins: the ends cross over, as drawn.
            painter->drawLine(segment.pointAt(16 / length), segment.pointAt((length - 16) / length));
        }
    }
    painter->restore();
}

// ------------------------------------------------------------------ point agent

void PointWarpAgent::pressAt(QPointF pos, Qt::MouseButtons buttons, bool *accepted)
{
    BaseWarpAgent::pressAt(pos, buttons, accepted);
    Area *slice = creatingPressSlice(pos);
    if (!slice)
        return;
    auto *op = new PointWarpOperation;
    WarpHandle *h = op->handles().first();
    h->from = h->to = mapToUnit(pos);
    h->smoothness = m_tool->smoothness()->toDouble();
    appendOperation(op);
    *accepted = true;
    // Setting the edit state by hand lets the same press go on as a drag of the new handle,
    // without a mouse move to find it first.
    m_hover = true;
    m_edit = true;
    m_hoveredOperation = m_tool->currentIndex();
    m_hoveredHandle = 0;
    HistoryStack::demandState();
    slice->invalidateGeometry();
    if (WorkContext *w = m_controller ? m_controller->workContext() : nullptr)
        w->updateCanvas();
}

// ------------------------------------------------------------------ line agent

LineWarpAgent::LineWarpAgent(WarpTool *tool, ToolsController *controller)
    : BaseWarpAgent(tool, controller)
{
}

void LineWarpAgent::reset()
{
    // The base part removes the unfinished operation; the flags here go with it, so the next
    // creating press begins a new one.
    BaseWarpAgent::reset();
    m_placing = false;
    m_finished = false;
    if (m_tool)
        m_tool->setCellRect(m_tool->cellRect());
}

void LineWarpAgent::mouseMove(QPointF pos, Qt::MouseButtons buttons, bool *accepted)
{
    BaseWarpAgent::mouseMove(pos, buttons, accepted);
    if (shownSlice() && m_placing && !m_finished) {
        followNode(m_hoveredNode);
        *accepted = true;
    }
}

void LineWarpAgent::mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *accepted)
{
    BaseWarpAgent::mouseDrag(offset, buttons, accepted);
    Area *slice = shownSlice();
    // With the button held after the first press, the free end follows the drag as it follows a
    // plain move. The release does not finish the line; that takes a second press.
    if (slice && m_pressTaken && !m_edit && m_placing && !m_finished)
        followNode(nearestMeshNode(slice->mesh().grid, m_tool->meshSize(), m_pressPoint + offset));
}

void LineWarpAgent::followNode(const QPoint &node)
{
    m_secondNode = node;
}

// The handles start together at the first node, so the stored line has no length until
// placeHandles runs; the free end seen meanwhile comes from m_secondNode.
WarpOperation *LineWarpAgent::beginOperation(const QPointF &)
{
    auto *op = new LineWarpOperation;
    const QPointF unit = mapToUnit(m_tool->nodePosition(m_firstNode));
    for (WarpHandle *h : op->handles())
        h->from = h->to = unit;
    return op;
}

void LineWarpAgent::placeHandles(WarpOperation *operation)
{
    const QList<WarpHandle *> handles = operation->handles();
    handles[1]->from = handles[1]->to = mapToUnit(m_tool->nodePosition(m_secondNode));
}

void LineWarpAgent::pressAt(QPointF pos, Qt::MouseButtons buttons, bool *accepted)
{
    BaseWarpAgent::pressAt(pos, buttons, accepted);
    if (!creatingPressSlice(pos))
        return;
    // The first press creates the operation, the second places its far end. If the unfinished
    // operation has gone in the meantime, the next press begins again.
    if (!m_placing || !m_unfinished) {
        m_placing = true;
        m_finished = false;
        m_firstNode = m_hoveredNode;
        followNode(m_hoveredNode);
        WarpOperation *op = beginOperation(pos);
        for (WarpHandle *h : op->handles())
            h->smoothness = m_tool->smoothness()->toDouble();
        m_unfinished = op;
        appendOperation(op);
        // The list is noted too, so reset can search it even if the tool has moved on to another
        // matrix by then.
        m_unfinishedList = m_tool->matrix();
        if (Project *p = project())
            p->setGestureInProgress(true);
    } else {
        placeHandles(m_unfinished);
        finishPlacing();
    }
    *accepted = true;
    if (WorkContext *w = m_controller ? m_controller->workContext() : nullptr)
        w->updateCanvas();
}

void LineWarpAgent::finishPlacing()
{
    m_placing = false;
    m_finished = true;
    // From here on reset no longer removes the operation, and mouseMove can pick it.
    m_unfinished = nullptr;
    m_unfinishedList = nullptr;
    m_hover = true;
    // Hovering the handle just placed makes a further press on the spot edit it, not begin another
    // operation.
    m_hoveredOperation = m_tool->currentIndex();
    m_hoveredHandle = 1;
    // The flag goes down before the state is asked for, the same order as in reset.
    if (Project *p = project())
        p->setGestureInProgress(false);
    HistoryStack::demandState();
}

void LineWarpAgent::paintTopLayer(QPainter *painter)
{
    BaseWarpAgent::paintTopLayer(painter);
    if (!shownSlice() || !m_placing)
        return;
    painter->save();
    painter->resetTransform();
    if (m_unfinished) {
        const QList<WarpHandle *> handles = m_unfinished->handles();
        painter->setPen(pen(activeColour(), 4, Qt::SolidLine, Qt::SquareCap));
        painter->drawLine(unitToView(handles[0]->to), toView(m_tool->nodePosition(m_secondNode)));
    }
    // On a shared row or column the line already runs along the mesh, so the cross is drawn just
    // for slanting lines.
    if (m_secondNode.x() != m_firstNode.x() && m_secondNode.y() != m_firstNode.y()) {
        painter->setPen(pen(selectedColour(), 1, Qt::DashDotLine, Qt::SquareCap));
        paintNodeCross(painter, m_secondNode);
    }
    painter->restore();
}

// ------------------------------------------------------------------ rectangle agent

RectWarpAgent::RectWarpAgent(WarpTool *tool, ToolsController *controller)
    : LineWarpAgent(tool, controller)
{
}

// Sorts the two nodes into a rectangle whichever way it was drawn: first (3, 1) and second (1, 4)
// give (1, 4), (3, 4), (3, 1), (1, 1). Neighbours in this order share a side, which the painting
// relies on, and placeHandles puts corner i into handle i.
void RectWarpAgent::updateCorners()
{
    const int x0 = std::min(m_firstNode.x(), m_secondNode.x());
    const int x1 = std::max(m_firstNode.x(), m_secondNode.x());
    const int y0 = std::min(m_firstNode.y(), m_secondNode.y());
    const int y1 = std::max(m_firstNode.y(), m_secondNode.y());
    m_corners[0] = QPoint(x0, y1);
    m_corners[1] = QPoint(x1, y1);
    m_corners[2] = QPoint(x1, y0);
    m_corners[3] = QPoint(x0, y0);
}

// The corners are derived from both nodes and have to be rebuilt when the second changes. pressAt
// calls this after setting the first node, so corners of the previous rectangle are not carried
// over.
void RectWarpAgent::followNode(const QPoint &node)
{
    m_secondNode = node;
    updateCorners();
}

// The handles wait at the press point; placeHandles later overwrites both origin and target with
// mesh nodes.
WarpOperation *RectWarpAgent::beginOperation(const QPointF &pos)
{
    auto *op = new RectWarpOperation;
    const QPointF unit = mapToUnit(pos);
    for (WarpHandle *h : op->handles())
        h->from = h->to = unit;
    return op;
}

void RectWarpAgent::placeHandles(WarpOperation *operation)
{
    const QList<WarpHandle *> handles = operation->handles();
    for (int i = 0; i < 4 && i < handles.size(); ++i)
        handles[i]->from = handles[i]->to = mapToUnit(m_tool->nodePosition(m_corners[i]));
}

void RectWarpAgent::paintTopLayer(QPainter *painter)
{
    // Calls the base painting past LineWarpAgent's, which would draw its line from the first
    // handle to the second node across the rectangle.
    BaseWarpAgent::paintTopLayer(painter);
    if (!shownSlice() || !m_placing || !m_unfinished)
        return;
    painter->save();
    painter->resetTransform();
    painter->setPen(pen(activeColour(), 4, Qt::SolidLine, Qt::SquareCap));
    for (int k = 0; k < 4; ++k)
        painter->drawLine(toView(m_tool->nodePosition(m_corners[k])), toView(m_tool->nodePosition(m_corners[(k + 1) % 4])));
    painter->restore();
}
