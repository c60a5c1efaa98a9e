/*
 * Draws a frame with handles around the selected points and turns drags on it into moves, scaling,
 * rotation or a new anchor. recomputeBounds collects the points in view coordinates and resets
 * scale and angle; mousePress picks the handle and stores the starting state; mouseDrag derives
 * the factors and writes each point anew from its collected position. paintTopLayer applies the
 * same factors to the untouched frame, so picture and data agree. During such a drag the collected
 * points must therefore not be refreshed. mouseRelease reports the edits and collects again.
 */
#include "editor/tools/TransformAgent.h"

#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "editor/tools/MaskNodeRef.h"
#include "editor/tools/ToolsController.h"
#include "editor/tools/TransformTool.h"

#include "app/COLORS.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/Processor.h"
#include "model/Project.h"
#include "model/SelectorParameter.h"
#include "model/VectorMask.h"
#include "render/KorboOpenGLFunctions.h"

#include <QLineF>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QTransform>
#include <QVector2D>

#include <array>
#include <cmath>

namespace {

// Nesting of linked groups followed when collecting spline handles.
constexpr int MaxLinkDepth = 32;

// The values index the list in pixmaps(), so both must keep the same order.
enum Pix { LeftRight, UpDown, Diag, Diag2, Rotate, Anchor, PixCount };

const std::array<QPixmap, PixCount> &pixmaps()
{
    // Built on first use rather than at program start, because a QPixmap needs the GUI application
    // to exist.
    static const std::array<QPixmap, PixCount> list = {
        QPixmap(QStringLiteral(":/img/images/leftright_arr_green.png")),
        QPixmap(QStringLiteral(":/img/images/updown_arr_green.png")),
        QPixmap(QStringLiteral(":/img/images/diag_arr_geen.png")),
        QPixmap(QStringLiteral(":/img/images/diag2_arr_geen.png")),
        QPixmap(QStringLiteral(":/img/images/rotate_green.png")),
        QPixmap(QStringLiteral(":/img/images/anchor_green.png")),
    };
    return list;
}

// The index is not checked and must lie in 0 to HandleCount - 1. Handles 0 to 3 are the edges, 4
// the anchor, 5 to 8 rotate and 9 to 12 scale at the corners; handleBase, handleOffset and the
// predicates below share this numbering.
const QPixmap &handlePixmap(int i)
{
    static const std::array<int, TransformAgent::HandleCount> kinds = {
        UpDown, LeftRight, UpDown, LeftRight, Anchor, Rotate, Rotate, Rotate, Rotate, Diag, Diag2, Diag, Diag2};
    return pixmaps()[kinds[i]];
}

// A corner handle answers to two of these four, so one drag sets both factors: 9, the top right
// corner, is in scalesTop and scalesRight.
bool scalesTop(int h) { return h == 0 || h == 9 || h == 10; }
bool scalesRight(int h) { return h == 1 || h == 9 || h == 12; }
bool scalesBottom(int h) { return h == 2 || h == 11 || h == 12; }
bool scalesLeft(int h) { return h == 3 || h == 10 || h == 11; }
bool isScaleHandle(int h) { return (h >= 0 && h <= 3) || (h >= 9 && h <= 12); }
bool isRotateHandle(int h) { return h >= 5 && h <= 8; }

// A distance the scale may divide by: larger than 1e-5 in single precision.
bool usableDistance(double d)
{
    return std::abs(float(d)) > 1e-5f;
}

} // namespace

TransformAgent::TransformAgent(ToolsController *controller, TransformTool *tool)
    : m_controller(controller)
    , m_tool(tool)
{
}

Canvas *TransformAgent::canvas() const
{
    return m_controller ? m_controller->canvas() : nullptr;
}

Project *TransformAgent::project() const
{
    return m_controller ? m_controller->project() : nullptr;
}

// Empties the frame, which makes mouse moves and drags return early, and marks it dirty so that
// the next paint collects it again. m_anchorOffset is kept.
void TransformAgent::reset()
{
    m_points.clear();
    m_bounds = QRectF();
    m_handle = -1;
    m_pressed = false;
    m_scaleX = m_scaleY = 1.0;
    m_angle = 0.0;
    m_dirty = true;
}

QPointF TransformAgent::anchorView() const
{
    Canvas *c = canvas();
    return c ? c->mapToView(anchorMap()) : QPointF();
}

// Vector from a handle's base to the centre of its picture, in view pixels and for an unrotated
// frame. It has to match handleRect, or the picture and the spot that reacts drift apart: with
// HandleHalf at 12, handle 5 is drawn from 36 - 12 = 24 right and -36 - 12 = -48 down, the corner
// handleRect uses.
QPointF TransformAgent::handleOffset(int i)
{
    static const std::array<QPointF, HandleCount> offsets = {
        QPointF(0, -12), QPointF(12, 0),   QPointF(0, 12),    QPointF(-12, 0), QPointF(0, 0),
        QPointF(36, -36), QPointF(-36, -36), QPointF(-36, 36), QPointF(36, 36),
        QPointF(12, -12), QPointF(-12, -12), QPointF(-12, 12), QPointF(12, 12)};
    return i >= 0 && i < HandleCount ? offsets[i] : QPointF();
}

// The frame point a handle hangs on. A rotate and a scale handle share each corner and differ only
// in their distance from it.
QPointF TransformAgent::handleBase(int i) const
{
    const QRectF &r = m_bounds;
    const QPointF c = r.center();
    switch (i) {
    case 0: return QPointF(c.x(), r.top());
    case 1: return QPointF(r.right(), c.y());
    case 2: return QPointF(c.x(), r.bottom());
    case 3: return QPointF(r.left(), c.y());
    case 4: return anchorView();
    case 5:
    case 9: return r.topRight();
    case 6:
    case 10: return r.topLeft();
    case 7:
    case 11: return r.bottomLeft();
    case 8:
    case 12: return r.bottomRight();
    default: return QPointF();
    }
}

// The clickable square, without m_scaleX, m_scaleY or m_angle. That is enough because hits are
// tested only outside a drag or right after recomputeBounds, when the transform is the identity.
QRectF TransformAgent::handleRect(int i) const
{
    const QRectF &r = m_bounds;
    const QPointF c = r.center();
    const QPointF b = handleBase(i);
    const QSizeF size(2 * HandleHalf, 2 * HandleHalf);
    switch (i) {
    case 0: return QRectF(QPointF(c.x() - 12, r.top() - 24), size);
    case 1: return QRectF(QPointF(r.right(), c.y() - 12), size);
    case 2: return QRectF(QPointF(c.x() - 12, r.bottom()), size);
    case 3: return QRectF(QPointF(r.left() - 24, c.y() - 12), size);
    case 4: return QRectF(b - QPointF(12, 12), size);
    case 5: return QRectF(b + QPointF(24, -48), size);
    case 6: return QRectF(b + QPointF(-48, -48), size);
    case 7: return QRectF(b + QPointF(-48, 24), size);
    case 8: return QRectF(b + QPointF(24, 24), size);
    case 9: return QRectF(b + QPointF(0, -24), size);
    case 10: return QRectF(b + QPointF(-24, -24), size);
    case 11: return QRectF(b + QPointF(-24, 0), size);
    case 12: return QRectF(b, size);
    default: return QRectF();
    }
}

// Adds the spline handles of a primitive to m_points; pointIndex -1 stands for the whole
// primitive, and only then are its linked primitives followed as well. Links may form a ring, so
// the recursion ends by depth.
void TransformAgent::collectProcessorHandles(MapPrimitive *primitive, int pointIndex, int maskIndex, int depth)
{
    Project *p = project();
    Canvas *c = canvas();
    // Spline handles sit on the output map and move only there; a mask node
    // has none of its own.
    if (!primitive || !p || !c || p->inputMode() || maskIndex >= 0 || depth > MaxLinkDepth)
        return;
    const QList<ProcessorHandle> handles = primitive->processors().handles(pointIndex, -1);
    for (const ProcessorHandle &h : handles) {
        // A primitive can be reached through several selected corners, as a whole and as a linked
        // member, so a handle already collected is skipped.
        bool known = false;
        for (const TransformPoint &t : std::as_const(m_points)) {
            if (t.isProcessorHandle && t.primitive == primitive && t.parameterIndex == h.parameterIndex) {
                known = true;
                break;
            }
        }
        if (known)
            continue;
        TransformPoint t;
        t.view = c->mapToView(h.position);
        t.handleA = t.handleB = t.view;
        t.pointIndex = h.corner;
        t.maskIndex = maskIndex;
        t.primitive = primitive;
        t.inputMap = false;
        t.isProcessorHandle = true;
        t.parameterIndex = h.parameterIndex;
        m_points.append(t);
    }
    if (pointIndex == -1 && maskIndex == -1) {
        const QList<MapPrimitive *> linked = primitive->linkedPrimitives();
        for (MapPrimitive *member : linked) {
            if (member && member != primitive)
                collectProcessorHandles(member, -1, -1, depth + 1);
        }
    }
}

// Rebuilds points, frame, snap targets and centre from the canvas selection. m_dirty stays true
// when no frame results, so the next paint tries again.
void TransformAgent::recomputeBounds()
{
    Canvas *c = canvas();
    Project *p = project();
    if (!c || !p)
        return;
    const QList<CanvasPointRef> selected = c->selectedPoints();
    if (selected.isEmpty()) {
        m_points.clear();
        m_bounds = QRectF();
        m_dirty = true;
        return;
    }
    // Read before m_centre changes below, because the anchor's map position depends on it.
    const QPointF oldAnchor = anchorMap();
    const bool inputMap = p->inputMode();
    const int side = inputMap ? 1 : 0;
    m_points.clear();
    QSet<QPointF> viewPoints;
    QRectF rect;
    bool first = true;
    for (const CanvasPointRef &ref : selected) {
        MapPrimitive *primitive = ref.primitive;
        if (!primitive || primitive->isHiddenInEditor() || ref.index < 0 || primitive->isLocked())
            continue;
        TransformPoint t;
        QPointF position;
        auto *slice = qobject_cast<Area *>(primitive);
        // A group index of zero or more marks a mask node, which only an Area has; a negative one
        // marks a corner of the primitive.
        if (ref.group >= 0) {
            if (!slice)
                continue;
            QPointF handleIn, handleOut;
            if (!MaskNodeRef(slice, side, ref.group, ref.index).mapPositions(&position, &handleIn, &handleOut))
                continue;
            // handleA holds the outgoing and handleB the incoming handle; mouseDrag writes them
            // back by the same pairing.
            t.handleA = c->mapToView(handleOut);
            t.handleB = c->mapToView(handleIn);
        } else {
            if (primitive->cornerCount() == 3 && ref.index == 3)
                continue;
            const QPolygonF polygon = inputMap ? primitive->absoluteInputPolygon() : primitive->absoluteOutputPolygon();
            // Both limits count, as the polygon is indexed directly and could be shorter than the
            // corner count.
            if (ref.index >= primitive->cornerCount() || ref.index >= polygon.size())
                continue;
            position = polygon[ref.index];
        }
        t.view = c->mapToView(position);
        if (ref.group < 0)
            t.handleA = t.handleB = t.view;
        viewPoints.insert(t.view);
        if (first) {
            // The tiny size keeps isEmpty() false for one point or a straight row of points;
            // otherwise a single selected corner would get no frame and no handles.
            rect = QRectF(t.view, QSizeF(1e-7, 1e-7));
            first = false;
        } else {
            rect.setLeft(std::min(rect.left(), t.view.x()));
            rect.setRight(std::max(rect.right(), t.view.x()));
            rect.setTop(std::min(rect.top(), t.view.y()));
            rect.setBottom(std::max(rect.bottom(), t.view.y()));
        }
        t.pointIndex = ref.index;
        t.maskIndex = ref.group;
        t.primitive = primitive;
        t.inputMap = inputMap;
        m_points.append(t);
        // Spline handles ride along with the transform but neither widen the frame nor serve as
        // snap targets.
        collectProcessorHandles(primitive, ref.index, ref.group, 0);
    }
    if (p->editMode() == 0) {
        const QSet<MapPrimitive *> full = c->selectedPrimitives(false);
        for (MapPrimitive *primitive : full) {
            if (primitive && !primitive->isHiddenInEditor() && !primitive->isLocked())
                collectProcessorHandles(primitive, -1, -1, 0);
        }
    }
    if (first) {
        // Only points of hidden or locked primitives: no frame.
        m_points.clear();
        m_bounds = QRectF();
        m_dirty = true;
        return;
    }
    const QPointF mid = rect.center();
    // Besides the points themselves, the centre, corners and edge midpoints of the frame attract
    // the anchor while it is dragged.
    for (const QPointF &ref : {mid, rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft(),
                               QPointF(mid.x(), rect.top()), QPointF(mid.x(), rect.bottom()),
                               QPointF(rect.left(), mid.y()), QPointF(rect.right(), mid.y())})
        viewPoints.insert(ref);
    m_snapper = PointSnapper(viewPoints, {});
    m_bounds = rect;
    m_centre = c->viewToMap(rect.center());
    // With a scale or rotate handle the anchor keeps its place on the map although the centre
    // moved: an anchor at x = 10 with a new centre at x = 6 gets offset 4. In the other cases the
    // offset stays, so the anchor travels with the frame.
    if (m_handle != -1 && m_handle != AnchorHandle && m_handle != InsideHandle)
        m_anchorOffset = oldAnchor - m_centre;
    // The points just collected already contain the finished transform; leaving the factors would
    // apply it twice.
    m_scaleX = m_scaleY = 1.0;
    m_angle = 0.0;
    m_dirty = false;
}

void TransformAgent::paintTopLayer(QPainter *painter)
{
    Canvas *c = canvas();
    if (!c)
        return;
    // A scale, rotation or anchor drag places the points from the frame taken
    // at the press; rebuilding it halfway would compound the transform.
    const bool placing = m_pressed && m_handle != -1 && m_handle != InsideHandle;
    if (m_dirty && !placing)
        recomputeBounds();
    if (m_bounds.isEmpty())
        return;
    painter->save();
    painter->resetTransform();
    const QPointF a = anchorView();
    // Each factor multiplied on the right acts after the earlier ones: anchor to the origin,
    // scale, turn, back again. This is the order place() uses. The angle is negated because QLineF
    // counts counter-clockwise and QTransform::rotate turns clockwise on a y-down surface.
    QTransform t = QTransform::fromTranslate(-a.x(), -a.y());
    t *= QTransform::fromScale(m_scaleX, m_scaleY);
    t *= QTransform().rotate(-m_angle);
    t *= QTransform::fromTranslate(a.x(), a.y());
    painter->setTransform(t);

    c->beginNativePainting(painter);
    if (KorboOpenGLFunctions *f = c->glFunctions()) {
        const QColor colour = COLORS::instance()->selected();
        f->glDisable(GL_TEXTURE_2D);
        f->glLineWidth(GLfloat(1.5 * c->glCanvas()->devicePixelRatioF()));
        f->glColor4f(GLfloat(colour.redF()), GLfloat(colour.greenF()), GLfloat(colour.blueF()), GLfloat(colour.alphaF()));
        const std::array<QPointF, 4> frame = {m_bounds.topLeft(), m_bounds.topRight(), m_bounds.bottomRight(),
                                              m_bounds.bottomLeft()};
        static_assert(sizeof(QPointF) == 2 * sizeof(GLdouble), "QPointF is two doubles");
        f->glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        // With a buffer bound, glVertexPointer would read the pointer as an offset into that
        // buffer instead of as the address of frame.
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        f->glEnableClientState(GL_VERTEX_ARRAY);
        f->glVertexPointer(2, GL_DOUBLE, 0, frame.data());
        f->glDrawArrays(GL_LINE_LOOP, 0, 4);
        f->glDisableClientState(GL_VERTEX_ARRAY);
        f->glPopClientAttrib();
    }
    c->endNativePainting(painter);

    // Only the base points go through the transform. The pictures are drawn after a reset, so they
    // keep their size and stay upright however the frame is scaled or turned.
    const QTransform m = painter->transform();
    painter->resetTransform();
    for (int i = 0; i < HandleCount; ++i) {
        QLineF offset(QPointF(), handleOffset(i));
        // The offset turns with the frame so that a handle stays outside its corner. The anchor's
        // offset has no length and thus no angle to change.
        if (offset.length() > 0)
            offset.setAngle(offset.angle() + m_angle);
        const QPointF at = m.map(handleBase(i)) + offset.p2() - QPointF(HandleHalf, HandleHalf);
        painter->drawPixmap(at, handlePixmap(i));
    }
    painter->restore();
}

// Measures the distance to the outline's vertices, not to its edges, and looks at every listed
// slice that is not hidden, selected or not.
bool TransformAgent::nearMaskOutline(const QPointF &view) const
{
    Canvas *c = canvas();
    Project *p = project();
    if (!c || !p)
        return false;
    const bool inputMap = p->inputMode();
    const QList<Area *> slices = p->areas(false);
    for (Area *slice : slices) {
        if (!slice || slice->isHiddenInEditor())
            continue;
        const QList<PolygonRecord> &outlines = inputMap ? slice->inputMaskPolygons() : slice->outputMaskPolygons();
        for (const PolygonRecord &record : outlines) {
            for (const QPointF &vertex : record.polygon) {
                if (QLineF(c->mapToView(vertex), view).length() < OutlineHoverPx)
                    return true;
            }
        }
    }
    return false;
}

// Handles win over the inside, so the anchor can be grabbed in the middle of the frame. Where
// squares overlap the lowest index wins: on a frame 10 pixels wide, with HandleHalf at 12, the top
// handle reaches 7 pixels past the right edge and covers part of handle 9.
int TransformAgent::handleAt(const QPointF &view) const
{
    for (int i = 0; i < HandleCount; ++i) {
        if (handleRect(i).contains(view))
            return i;
    }
    return m_bounds.contains(view) ? InsideHandle : -1;
}

void TransformAgent::mouseMove(QPointF pos, Qt::MouseButtons, bool *handled)
{
    Canvas *c = canvas();
    // While pressed, the grabbed handle must not be swapped for the one the pointer happens to
    // pass.
    if (!c || m_bounds.isEmpty() || m_pressed)
        return;
    const QPointF pointer = c->mapToView(pos);
    m_handle = handleAt(pointer);
    if (m_handle != -1) {
        c->setCursorShape(Qt::PointingHandCursor);
        *handled = true;
        return;
    }
    // The event is claimed here although m_handle stays -1, so nothing is grabbed by it.
    if (nearMaskOutline(pointer)) {
        c->setCursorShape(Qt::PointingHandCursor);
        *handled = true;
    }
}

void TransformAgent::mousePress(QPointF pos, Qt::MouseButtons, bool *handled)
{
    Canvas *c = canvas();
    if (!c)
        return;
    // The press grabs what lies under it now. The handle the last move found
    // may be another one or none: the canvas drops moves that come close
    // together (a quick hand lands on a handle and presses at once), an
    // undo or redo lays the frame out again after the last move, and the
    // pointer may come onto a handle with no move the canvas saw.
    recomputeBounds();
    if (m_bounds.isEmpty())
        return;
    m_handle = handleAt(c->mapToView(pos));
    if (m_handle < 0)
        return;
    *handled = true;
    m_pressed = true;
    // Starting values for the gesture: the drag computes from these and not from the previous
    // step's result.
    m_pressAngle = m_angle;
    m_pressPos = c->mapToView(pos);
    m_pressBounds = m_bounds;
    m_pressAnchorOffset = m_anchorOffset;
    if (m_tool)
        m_tool->connectElementsChanged(false);
}

// Scales a view point about the anchor, then turns it counter-clockwise by turn degrees. With
// anchor (10, 10), m_scaleX 2 and turn 90, the point (20, 10) first goes to (30, 10) and then to
// (10, -10), as y grows downwards. A point on the anchor has no direction and is returned
// unturned.
QPointF TransformAgent::place(const QPointF &view, const QPointF &anchor, double turn) const
{
    const QPointF q = anchor
                      + QPointF(float(view.x() - anchor.x()) * float(m_scaleX),
                                float(view.y() - anchor.y()) * float(m_scaleY));
    if (turn == 0.0 || q == anchor)
        return q;
    QLineF line(anchor, q);
    line.setAngle(line.angle() + turn);
    return line.p2();
}

void TransformAgent::mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *handled)
{
    Canvas *c = canvas();
    Project *p = project();
    if (!c || !p || m_bounds.isEmpty())
        return;
    // The flags carry the keyboard modifiers along with the mouse buttons; Shift and Alt are read
    // from here.
    const int modifiers = int(buttons);
    const QPointF scale = c->viewScale();
    // The offset comes in map units; the frame and its handles are in view pixels.
    const double dx = offset.x() * scale.x();
    const double dy = offset.y() * scale.y();
    WorkContext *context = m_controller->workContext();
    const bool inputMapNow = p->inputMode();

    // The drag belongs to something else that may be moving the points, so it is left unhandled
    // and the frame is collected again at the next paint.
    if (!m_pressed || m_handle == -1) {
        m_dirty = true;
        return;
    }
    *handled = true;
    if (m_handle == InsideHandle) {
        // The previous step's edits are in the primitives: the cached
        // positions are taken from them before this step adds its offset.
        if (c->isCacheInvalid() && !c->isAnimating())
            c->rebuildCache(inputMapNow);
        c->moveSelection(offset, false);
        m_dirty = true;
        return;
    }
    if (m_handle == AnchorHandle) {
        // Set from the stored offset plus the whole way since the press, so a snap in one step
        // does not add up in the next.
        m_anchorOffset = m_pressAnchorOffset + (c->mousePos() - c->viewToMap(m_pressPos));
        if (!(modifiers & Qt::AltModifier)) {
            const QVector2D snap = m_snapper.snapOffset({anchorView()}, false);
            // The snapper works in view pixels, so its result is divided back into map units: 6
            // pixels at scale 2 are 3 units.
            m_anchorOffset += QPointF(snap.x() / scale.x(), snap.y() / scale.y());
        }
        if (context)
            context->updateCanvas();
        if (m_tool && m_tool->anchorSelector())
            m_tool->anchorSelector()->setValue(int(TransformTool::CustomAnchor));
        return;
    }

    const QPointF a = anchorView();
    const QRectF &b = m_pressBounds;
    // New distance from anchor to edge over the old one. With the anchor at y = 100, the top at 50
    // and dy = -25 the factor is 75 / 50 = 1.5; dragged past the anchor it turns negative and
    // mirrors. An anchor lying on the edge leaves the factor as it was, which avoids dividing by
    // zero.
    if (scalesTop(m_handle) && usableDistance(a.y() - b.top()))
        m_scaleY = (a.y() - b.top() - dy) / (a.y() - b.top());
    if (scalesRight(m_handle) && usableDistance(b.right() - a.x()))
        m_scaleX = (b.right() - a.x() + dx) / (b.right() - a.x());
    if (scalesBottom(m_handle) && usableDistance(b.bottom() - a.y()))
        m_scaleY = (b.bottom() - a.y() + dy) / (b.bottom() - a.y());
    if (scalesLeft(m_handle) && usableDistance(a.x() - b.left()))
        m_scaleX = (a.x() - b.left() - dx) / (a.x() - b.left());
    // The angle between the press position and the current one, seen from the anchor: pressed 10
    // right of it and dragged to 10 above it gives 90.
    if (isRotateHandle(m_handle))
        m_angle = QLineF(a, m_pressPos).angleTo(QLineF(a, m_pressPos + QPointF(dx, dy)));
    if (isScaleHandle(m_handle)) {
        // Shift applies the mean to both axes, so factors 2 and 1 both become 1.5.
        if (modifiers & Qt::ShiftModifier)
            m_scaleX = m_scaleY = (m_scaleX + m_scaleY) / 2;
        // Alt then fits the width to the scaled height, which makes the frame square: 200 by 100
        // with m_scaleY 1 gives m_scaleX 0.5.
        if ((modifiers & Qt::AltModifier) && m_bounds.width() > 0)
            m_scaleX = m_bounds.height() * m_scaleY / m_bounds.width();
    }

    const double turn = m_angle - m_pressAngle;
    const bool inputMap = p->inputMode();
    const int side = inputMap ? 1 : 0;
    QVector<Element *> touched;
    for (const TransformPoint &t : std::as_const(m_points)) {
        MapPrimitive *primitive = t.primitive;
        // Gone, or collected on the other map: nothing to write.
        if (!primitive || t.inputMap != inputMap)
            continue;
        // t.view is still the position from the last collection, so every step applies the full
        // transform once instead of stacking steps.
        const QPointF m = c->viewToMap(place(t.view, a, turn));
        auto *slice = qobject_cast<Area *>(primitive);
        if (t.maskIndex >= 0) {
            if (!slice)
                continue;
            const QPointF handleOut = c->viewToMap(place(t.handleA, a, turn));
            const QPointF handleIn = c->viewToMap(place(t.handleB, a, turn));
            if (!MaskNodeRef(slice, side, t.maskIndex, t.pointIndex).setMapPositions(m, handleIn, handleOut))
                continue;
            slice->invalidateGeometry();
        } else if (t.isProcessorHandle) {
            // Looked up again: the chain may have been rebuilt since the frame was.
            const QList<ProcessorHandle> handles = primitive->processors().handles(t.pointIndex, -1);
            bool moved = false;
            for (const ProcessorHandle &h : handles) {
                if (h.parameterIndex == t.parameterIndex && h.processor) {
                    h.processor->moveHandle(h, m);
                    moved = true;
                    break;
                }
            }
            if (!moved)
                continue;
            primitive->invalidateGeometry();
        } else {
            const QList<Parameter *> &corners =
                inputMap ? primitive->inputCornerParameters() : primitive->outputCornerParameters();
            // Corner i owns the parameters 2i and 2i + 1, so corner 3 needs at least eight
            // entries.
            if (t.pointIndex < 0 || 2 * t.pointIndex + 1 >= corners.size())
                continue;
            QPointF position = m;
            // Corners inside a group are stored relative to it, so the map position is converted
            // first. A parent without the flag has no such area, and the map position is stored
            // directly.
            const MapPrimitive *group = primitive->parentGroup();
            if (group && group != primitive && group->hasFlags(Element::MapPrimitiveFlag))
                position = group->fromAreaOnMap(position, inputMap);
            corners[2 * t.pointIndex]->setNormalizedValue(position.x());
            corners[2 * t.pointIndex + 1]->setNormalizedValue(position.y());
            primitive->invalidateGeometry();
        }
        // Several points can belong to one primitive, which is to be reported once.
        if (!touched.contains(primitive))
            touched.append(primitive);
    }
    if (context) {
        emit context->elementsChanging(touched);
        context->updateCanvas();
    }
}

void TransformAgent::mouseRelease(QPointF, Qt::MouseButtons, bool *handled)
{
    Canvas *c = canvas();
    if (!c || m_bounds.isEmpty()) {
        m_pressed = false;
        return;
    }
    if (m_handle != -1 && m_pressed) {
        *handled = true;
        // A move is committed through the canvas's own cached selection, since moveSelection made
        // those edits; the other handles wrote to the primitives directly and name each of them
        // once.
        if (m_handle == InsideHandle) {
            c->commitPointEdits(c->cache().selection);
        } else {
            QVector<MapPrimitive *> primitives;
            for (const TransformPoint &t : std::as_const(m_points)) {
                if (t.primitive && !primitives.contains(t.primitive.data()))
                    primitives.append(t.primitive.data());
            }
            c->primitivesEdited(primitives);
        }
        // Only after the commit, which still reads the cached selection.
        c->resetPointCache();
        if (m_tool)
            m_tool->connectElementsChanged(true);
    }
    m_pressed = false;
    // m_handle still names the dragged handle here, which lets recomputeBounds hold the anchor in
    // place after a scale or rotation.
    recomputeBounds();
}
