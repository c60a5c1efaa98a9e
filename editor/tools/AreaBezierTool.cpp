/*
 * Lets the user bend slice edges by dragging two handles at each corner. Before a paint the agent
 * gives visible slices a spline processor and turns its stored offsets into a handle list in view
 * pixels. Hovering picks up to two list indices, a press selects them, and a drag or an arrow key
 * writes new offsets through moveHandle. The list is a cache: the processor's parameters hold the
 * real values, and the next rebuild reads them back. The tool owns the agent, empties its state
 * when switched off, and resets the corners selected on the canvas.
 */
#include "editor/tools/AreaBezierTool.h"

#include "editor/Canvas.h"
#include "editor/CanvasPointCache.h"
#include "editor/tools/EditModeBits.h"
#include "editor/tools/OverlayGfx.h"
#include "editor/tools/ToolsController.h"
#include "editor/tools/WarpAgents.h"

#include "app/COLORS.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/Parameter.h"
#include "model/PrimitiveMesh.h"
#include "model/ProcessorRegistry.h"
#include "model/Project.h"
#include "model/SplineEdgeFx.h"
#include "widgets/ButtonWidget.h"

#include <QKeyEvent>
#include <QMutexLocker>
#include <QPainter>

#include <cmath>

namespace {

const char *const ProcessorId = "BEZIERROCESSOR";
// Compared with |dx| + |dy| in view pixels, so the hit area is a diamond: 9 across and 4 down (13)
// hits, 7 and 7 (14) does not.
constexpr double HoverDistance = 14.0;
// In view pixels; keyPress divides it by the view scale, so that a step looks equally long at any
// zoom.
constexpr double KeyStepPx = 2.0;
// With more primitives than this (101 and up) handles are shown for the current primitive alone.
constexpr int CrowdedCount = 100;
// Slices of this object type have no bezier edges.
constexpr int NoBezierObjectType = 8;

bool isSlice(const MapPrimitive *p)
{
    return p && p->hasFlags(Element::SliceFlag);
}

// The map position of corner k from the slice's mesh nodes: 0 top-left,
// 1 top-right, 2 bottom-right, 3 bottom-left (row 0 is the bottom).
QPointF cornerOf(MapPrimitive *slice, int k)
{
    // A side has one node more than it has subdivisions. The clamp keeps at least two nodes, so
    // that opposite corners differ, and no more than a grid row holds. With 4 subdivisions n is 5:
    // corner 1 reads row 4, column 4, and corner 3 reads row 0, column 0.
    const int n = qBound(2, slice->subdivisions() + 1, PrimitiveMesh::stride);
    const int s = PrimitiveMesh::stride;
    const int col = (k == 1 || k == 2) ? n - 1 : 0;
    const int row = (k == 0 || k == 1) ? n - 1 : 0;
    return slice->mesh().grid[row * s + col];
}

} // namespace

// ------------------------------------------------------------------ agent

AreaBezierAgent::AreaBezierAgent(ToolsController *controller, AreaBezierTool *tool)
    : m_controller(controller)
    , m_tool(tool)
{
}

void AreaBezierAgent::prepare()
{
    buildHandles();
}

QPointF AreaBezierAgent::toMap(const QPointF &view) const
{
    Canvas *canvas = m_controller ? m_controller->canvas() : nullptr;
    return canvas ? canvas->viewToMap(view) : view;
}

// Decides what is drawn, not what is in the list. The slice pointer is a QPointer, so a handle
// whose slice was deleted counts as not shown.
bool AreaBezierAgent::shown(const AreaBezierHandle &h) const
{
    Project *project = m_controller ? m_controller->project() : nullptr;
    if (!project || !h.slice)
        return false;
    if (project->primitiveCount() > CrowdedCount)
        return h.slice == project->currentPrimitive();
    return true;
}

// Works in two passes: the first adds the missing spline processors, the second reads the handles
// from them, so a slice that just got its processor has handles in the same call.
void AreaBezierAgent::buildHandles()
{
    m_handles.clear();
    Project *project = m_controller ? m_controller->project() : nullptr;
    Canvas *canvas = m_controller ? m_controller->canvas() : nullptr;
    if (!project || !canvas)
        return;
    const QList<Area *> slices = project->areas(false);
    QList<Area *> missing;
    for (Area *slice : slices) {
        if (isSlice(slice) && !slice->isHiddenInEditor() && !AreaBezierTool::splineOf(slice))
            missing.append(slice);
    }
    // Every shown slice gets its spline processor with the default handles,
    // which change nothing drawn: no step of the history, so that a paint
    // between an undo and its redo (the undo went back to before the tool
    // was chosen) keeps the redo.
    if (!missing.isEmpty()) {
        project->changeWithoutStep([&missing] {
            for (Area *slice : std::as_const(missing)) {
                auto *fx = qobject_cast<SplineEdgeFx *>(createProcessorByName(QString::fromLatin1(ProcessorId)));
                // When the registry yields no SplineEdgeFx for this name one is made directly, so
                // that the slice gets its processor either way.
                if (!fx)
                    fx = new SplineEdgeFx;
                slice->processors().addProcessor(fx);
                slice->invalidateGeometry();
            }
        });
    }
    for (Area *slice : slices) {
        if (!isSlice(slice) || slice->isHiddenInEditor())
            continue;
        SplineEdgeFx *fx = AreaBezierTool::splineOf(slice);
        if (!fx)
            continue;
        const bool triangle = slice->cornerCount() == 3;
        for (int k = 0; k < 4; ++k) {
            const QPointF c = cornerOf(slice, k);
            const bool touched = fx->touched(k)->value().toBool();
            for (int b = 0; b < 2; ++b) {
                // A three-corner slice: corner 2 has no A, corner 3 no B.
                if (triangle && ((b == 0 && k == 2) || (b == 1 && k == 3)))
                    continue;
                // Each handle takes two neighbouring slots, x and then y, which makes 16 in all:
                // corner 3's B handle is 4 * 3 + 2 * 1 = 14, with x in slot 14 and y in 15.
                const int slot = 4 * k + 2 * b;
                const QPointF offset(fx->handleOffset(slot)->value().toDouble(),
                                     fx->handleOffset(slot + 1)->value().toDouble());
                AreaBezierHandle h;
                h.slot = slot;
                h.slice = slice;
                // The offset is in map units from the corner and is added before the conversion to
                // view pixels, so that the handle moves and zooms with its corner.
                h.handlePoint = canvas->mapToView(c + offset);
                h.cornerPoint = canvas->mapToView(c);
                h.touched = touched;
                m_handles.append(h);
            }
        }
    }
    // Indices from before the rebuild may point past the new list.
    for (int i = 0; i < 2; ++i) {
        // An index still in range is kept as it is, so hover and selection survive a repaint only
        // as positions in the list. Where the slices themselves may change, clearState has to drop
        // them.
        if (!valid(m_selected[i]))
            m_selected[i] = -1;
        if (!valid(m_hovered[i]))
            m_hovered[i] = -1;
    }
    updateOverlay();
}

// Publishes the shown handles as overlay graphics, a line and a disc for each. The overlay takes
// map coordinates while the list holds view pixels, hence the conversions back.
void AreaBezierAgent::updateOverlay()
{
    Project *project = m_controller ? m_controller->project() : nullptr;
    if (!project)
        return;
    const COLORS *colors = COLORS::instance();
    QList<OverlayGfxItem> items;
    for (int i = 0; i < m_handles.size(); ++i) {
        const AreaBezierHandle &h = m_handles.at(i);
        if (!shown(h))
            continue;
        const bool isSelected = i == m_selected[0] || i == m_selected[1];
        const bool isHovered = i == m_hovered[0] || i == m_hovered[1];
        OverlayGfxItem line;
        line.kind = 3;
        line.a = toMap(h.cornerPoint);
        line.b = toMap(h.handlePoint);
        line.color = isSelected ? QColor(250, 250, 250) : QColor(160, 160, 160);
        // Handles of a corner nobody has moved are drawn at half brightness: grey 160 becomes 80.
        if (!h.touched)
            line.color = line.color.darker(200);
        items.append(line);
        OverlayGfxItem disc;
        disc.kind = 1;
        disc.a = toMap(h.handlePoint);
        disc.b = QPointF(1, 1);
        QColor c = (isSelected ? colors->selected() : colors->activepoint()).lighter(150);
        c.setAlpha(isHovered ? 255 : 220);
        disc.color = c;
        items.append(disc);
    }
    setOverlayGfx(m_controller->workContext(), project, items);
}

void AreaBezierAgent::paintMarker(QPainter *painter, const QPointF &viewPoint, bool current, bool hovered, int dot)
{
    BaseWarpAgent::paintMarker(painter, viewPoint, current, hovered, dot);
}

// Draws from the list of the last rebuild and changes nothing in it, so prepare has to run first
// for the handles to match the present corners and zoom.
void AreaBezierAgent::paintTopLayer(QPainter *painter)
{
    if (!painter)
        return;
    Project *project = m_controller ? m_controller->project() : nullptr;
    const bool crowded = project && project->primitiveCount() > CrowdedCount;
    const QColor active = COLORS::instance()->activepoint();
    if (!m_pensMade) {
        m_touchedPen = QPen(QBrush(active), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        m_untouchedPen = QPen(QBrush(active.darker(200)), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        m_pensMade = true;
    }
    painter->save();
    // The stored points are already view pixels; with the painter's own transform left on they
    // would be scaled and shifted a second time.
    painter->resetTransform();
    for (int i = 0; i < m_handles.size(); ++i) {
        const AreaBezierHandle &h = m_handles.at(i);
        if (!shown(h))
            continue;
        painter->setBrush(h.touched ? active : active.darker(200));
        painter->setPen(h.touched ? m_touchedPen : m_untouchedPen);
        QLineF line(h.cornerPoint, h.handlePoint);
        // Moves the start 10 pixels away from the corner, so a 50-pixel line is drawn over its
        // last 40. A line of no length has no direction to move along and is left alone; in a
        // crowded project lines start at the corner itself.
        if (!crowded && line.length() > 0.0) {
            QLineF start = line;
            start.setLength(10.0);
            line.setP1(start.p2());
        }
        painter->drawLine(line);
        paintMarker(painter, h.handlePoint, i == m_selected[0] || i == m_selected[1],
                    i == m_hovered[0] || i == m_hovered[1], 1);
    }
    painter->restore();
}

// Finds the handles under the pointer anew at each move. The first two hits in list order are
// taken, not the nearest two, so handles of adjoining slices that lie on each other can be dragged
// as a pair.
void AreaBezierAgent::mouseMove(QPointF pos, Qt::MouseButtons buttons, bool *handled)
{
    Q_UNUSED(buttons)
    Canvas *canvas = m_controller ? m_controller->canvas() : nullptr;
    m_hovered[0] = m_hovered[1] = -1;
    if (!canvas)
        return;
    const QPointF view = canvas->mapToView(pos);
    for (int i = 0; i < m_handles.size(); ++i) {
        const QPointF d = m_handles.at(i).handlePoint - view;
        if (std::fabs(d.x()) + std::fabs(d.y()) >= HoverDistance)
            continue;
        if (handled)
            *handled = true;
        canvas->setCursorShape(Qt::PointingHandCursor);
        if (m_hovered[0] < 0) {
            m_hovered[0] = i;
        } else {
            m_hovered[1] = i;
            // There is room for two indices only; a third handle at the same place is left out.
            break;
        }
    }
}

void AreaBezierAgent::clearState()
{
    m_handles.clear();
    m_hovered[0] = m_hovered[1] = -1;
    m_selected[0] = m_selected[1] = -1;
}

// Does no hit test of its own: it takes over what the last mouseMove found, and without a hovered
// handle it leaves the event to others.
void AreaBezierAgent::mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled)
{
    Q_UNUSED(buttons)
    if (!valid(m_hovered[0]))
        return;
    if (handled)
        *handled = true;
    m_selected[0] = m_hovered[0];
    m_selected[1] = m_hovered[1];
    // The base is the pointer's map position, not the handle's, so the first drag brings the
    // handle right under the pointer.
    m_dragBase = pos;
}

// Takes an absolute map point and stores it as an offset from the corner: with the corner at (100,
// 50), the point (130, 40) is stored as (30, -10). The handle list is not updated here; the next
// rebuild does that.
bool AreaBezierAgent::moveHandle(int index, const QPointF &point)
{
    if (!valid(index))
        return false;
    const AreaBezierHandle &h = m_handles.at(index);
    MapPrimitive *slice = h.slice;
    if (!slice || slice->isLocked())
        return false;
    SplineEdgeFx *fx = AreaBezierTool::splineOf(slice);
    if (!fx)
        return false;
    const QPointF c = toMap(h.cornerPoint);
    // The flag belongs to the corner, not to the single handle, so moving one handle marks its
    // partner as touched too. Slot 14 gives corner 14 / 4 = 3.
    fx->touched(h.slot / 4)->setBoolValue(true);
    fx->handleOffset(h.slot)->setDoubleValue(point.x() - c.x());
    fx->handleOffset(h.slot + 1)->setDoubleValue(point.y() - c.y());
    slice->invalidateGeometry();
    slice->updateGeometry();
    // A valid index implies a controller, since buildHandles adds no handles without one; that is
    // why m_controller is not tested here.
    if (WorkContext *w = m_controller->workContext()) {
        w->updateCanvas();
        w->doElementChanging(slice);
    }
    return true;
}

// The offset counts from the press point, not from the previous event: m_dragBase stays put for
// the whole drag, so a lost event does no harm to the end position.
void AreaBezierAgent::mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *handled)
{
    const QPointF p = m_dragBase + offset;
    if (!valid(m_hovered[0]))
        return;
    // If the first handle's slice is locked or gone nothing moves at all, not even the second
    // handle, and the event stays unhandled.
    if (!moveHandle(m_hovered[0], p))
        return;
    if (handled)
        *handled = true;
    Project *project = m_controller->project();
    const bool solo = project && project->option(Project::SoloEdit);
    const bool alt = int(buttons) & int(Qt::AltModifier);
    // The second handle goes to the same map point, stored as an offset from its own corner, so
    // that the pair stays together. If its slice refuses, the first one's move stands.
    if (valid(m_hovered[1]) && !solo && !alt)
        moveHandle(m_hovered[1], p);
}

// Ends the edit: while dragging, moveHandle reports the slice as changing, here it is reported as
// changed. The hovered indices are used because those are the handles mouseDrag moved.
void AreaBezierAgent::mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled)
{
    Q_UNUSED(pos) Q_UNUSED(buttons) Q_UNUSED(handled)
    WorkContext *w = m_controller ? m_controller->workContext() : nullptr;
    for (int i : {m_hovered[0], m_hovered[1]}) {
        if (!valid(i))
            continue;
        if (MapPrimitive *slice = m_handles.at(i).slice) {
            if (w)
                w->doElementChanged(slice);
        }
    }
    m_tool->resetUntouchedAll();
}

// Plays an arrow key as a short drag: the selected handles are made the hovered ones, the base is
// set to the first handle's present place, and mouseDrag does the move. Other keys are left
// unhandled.
void AreaBezierAgent::keyPress(QKeyEvent *event, bool *handled)
{
    if (!event)
        return;
    QPointF step;
    switch (event->key()) {
    case Qt::Key_Left: step = QPointF(-KeyStepPx, 0); break;
    case Qt::Key_Right: step = QPointF(KeyStepPx, 0); break;
    case Qt::Key_Up: step = QPointF(0, -KeyStepPx); break;
    case Qt::Key_Down: step = QPointF(0, KeyStepPx); break;
    default: return;
    }
    if (handled)
        *handled = true;
    // Nothing to move without handles.
    if (m_handles.isEmpty())
        return;
    Canvas *canvas = m_controller->canvas();
    const QPointF scale = canvas ? canvas->viewScale() : QPointF(1, 1);
    // The step is divided by the scale next, so a zero scale has to leave here.
    if (scale.x() == 0.0 || scale.y() == 0.0)
        return;
    // Turns view pixels into map units: at scale 4 the step of 2 pixels becomes 0.5.
    step = QPointF(step.x() / scale.x(), step.y() / scale.y());
    // With nothing selected the first handle of the list is taken; the test for an empty list
    // above makes index 0 valid.
    if (!valid(m_selected[0]))
        m_selected[0] = 0;
    if (!valid(m_selected[1]))
        m_selected[1] = -1;
    // mouseDrag moves the hovered handles, not the selected ones.
    m_hovered[0] = m_selected[0];
    m_hovered[1] = m_selected[1];
    const AreaBezierHandle &h = m_handles.at(m_selected[0]);
    SplineEdgeFx *fx = h.slice ? AreaBezierTool::splineOf(h.slice) : nullptr;
    if (!fx)
        return;
    // Read from the processor, not from handlePoint: moveHandle leaves the list as it was, so a
    // second key press before the next paint would otherwise start from the old place and lose the
    // first step.
    m_dragBase = toMap(h.cornerPoint)
                 + QPointF(fx->handleOffset(h.slot)->value().toDouble(), fx->handleOffset(h.slot + 1)->value().toDouble());
    bool ignored = false;
    mouseDrag(step, Qt::NoButton, &ignored);
}

// ------------------------------------------------------------------ tool

AreaBezierTool::AreaBezierTool()
    : BaseTool(QStringLiteral("Bezier"), QStringLiteral("AREABEZIER"),
               QImage(QStringLiteral(":/img/images/bezier_btn_icon.png")))
{
}

AreaBezierTool::~AreaBezierTool()
{
    delete m_agent;
}

// The agent keeps the controller it was made with, so a new controller needs a new agent. The old
// one is deleted here, and a pointer got earlier from agent() must not be used after this.
void AreaBezierTool::setController(ToolsController *controller)
{
    BaseTool::setController(controller);
    delete m_agent;
    m_agent = new AreaBezierAgent(controller, this);
}

IToolAgent *AreaBezierTool::agent()
{
    return m_agent;
}

int AreaBezierTool::modeMask()
{
    return EditModeBits::OutputSlice;
}

bool AreaBezierTool::isUsableFor(MapPrimitive *primitive)
{
    return isSlice(primitive) && primitive->objectType() != NoBezierObjectType;
}

SplineEdgeFx *AreaBezierTool::splineOf(MapPrimitive *slice)
{
    return slice ? qobject_cast<SplineEdgeFx *>(slice->processors().processor(QString::fromLatin1(ProcessorId)))
                 : nullptr;
}

void AreaBezierTool::activate()
{
    BaseTool::activate();
    resetUntouchedAll();
}

void AreaBezierTool::deactivate()
{
    // Every project change comes through here (the controller switches the
    // tool off and on again): a drag under way lets its handle go.
    if (m_agent)
        m_agent->clearState();
    // Publishes an empty list, as the handles drawn last would otherwise stay in the overlay after
    // the tool is gone.
    if (controller && controller->project())
        setOverlayGfx(workContext, controller->project(), {});
    BaseTool::deactivate();
}

// The button has no parent yet; buttonToggle puts it into the settings bar, and clearSettingsBar
// disposes of it.
QList<QWidget *> AreaBezierTool::settingsWidgets()
{
    auto *reset = new ButtonWidget(QStringLiteral("Reset"), nullptr, QImage(), QImage(), QImage());
    reset->setObjectName(QStringLiteral("areabezier_reset"));
    reset->setMinimumSize(46, 46);
    reset->setMaximumSize(46, 46);
    reset->setStatusTip(QStringLiteral("Reset all selected points to non-bezier state."));
    connect(reset, &ButtonWidget::toggled, this, &AreaBezierTool::resetToggle);
    return {reset};
}

void AreaBezierTool::resetUntouchedAll()
{
    Project *project = controller ? controller->project() : nullptr;
    if (!project)
        return;
    // The default handles follow the corners as they are now, not as the
    // last geometry update saw them: a release catches a quick drag up with
    // one more move, and the step it stores right after must hold the
    // handles that the project shows (and saves) from then on.
    QMutexLocker lock(workContext ? workContext->renderLock() : nullptr);
    // The lock is held to the end of the loop. Without a work context the locker gets a null mutex
    // and locks nothing.
    const QList<Area *> slices = project->areas(false);
    for (Area *slice : slices) {
        if (SplineEdgeFx *fx = splineOf(slice)) {
            slice->updateGeometry();
            fx->resetUntouchedHandles();
        }
    }
}

// Acts on the points selected on the canvas, not on the agent's selected handles, and does so
// whichever way the button was toggled.
void AreaBezierTool::resetToggle(bool b)
{
    Q_UNUSED(b)
    Canvas *canvas = controller ? controller->canvas() : nullptr;
    if (!canvas)
        return;
    const QList<CanvasPointRef> points = canvas->selectedPoints();
    for (const CanvasPointRef &ref : points) {
        MapPrimitive *slice = ref.primitive;
        SplineEdgeFx *fx = splineOf(slice);
        // Only the corners have bezier handles.
        if (!fx || ref.group >= 0 || ref.index < 0 || ref.index > 3 || ref.index >= slice->cornerCount())
            continue;
        // Clearing the flag alone moves nothing; resetUntouchedHandles below puts the handles
        // back, and it needs the geometry brought up to date first.
        fx->touched(ref.index)->setBoolValue(false);
        // A three-corner slice's last corner carries both corner 2 and 3's handles.
        if (slice->cornerCount() == 3 && ref.index == 2)
            fx->touched(3)->setBoolValue(false);
        slice->invalidateGeometry();
        slice->updateGeometry();
        fx->resetUntouchedHandles();
    }
    canvas->refresh();
}
