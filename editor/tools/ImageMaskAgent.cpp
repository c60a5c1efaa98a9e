/*
 * Lists the image masks on the shown side of the map and turns pointer and arrow-key input into
 * changes of their placement Parameters. A pointer move records which entry and part lies under
 * it, a press stores every listed mask's placement, and each drag step works out the new placement
 * from those stored values. The release asks for an undo state and lists the masks again. Move,
 * press, drag and release share the hit fields, so they must come in that order, and maskOf()
 * checks an entry before its mask is touched.
 */
#include "editor/tools/ImageMaskAgent.h"

#include "editor/Canvas.h"
#include "editor/tools/ImageMaskTool.h"
#include "editor/tools/ToolsController.h"

#include "app/UiColors.h"
#include "app/WorkContext.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/MaskBase.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "widgets/ButtonWidget.h"

#include <QKeyEvent>
#include <QLineF>
#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace {

// Points in the mask's own unit square, which its transform carries onto the map. The index k is
// also the HitPart value and the index into handleIconFiles, so all three must keep the same
// order.
const QPointF handlePoints[5] = {QPointF(0.5, 0.5), QPointF(1, 0), QPointF(1, 0.5), QPointF(0.5, 0), QPointF(0, 1)};
const QPointF cornerPoints[4] = {QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)};
const char *const handleIconFiles[5] = {nullptr, ":/img/images/diag2_arr_geen.png",
                                        ":/img/images/leftright_arr_green.png",
                                        ":/img/images/updown_arr_green.png", ":/img/images/rotate_green.png"};
constexpr int IconSize = 24;
constexpr int IconHalf = 12;

double manhattan(const QPointF &p)
{
    return std::abs(p.x()) + std::abs(p.y());
}

// s0 * u / u0, or s0 when the press lay on the centre line (u0 zero) or
// the quotient is not a number: the factor stays what it was.
double scaled(double s0, double u, double u0)
{
    if (u0 == 0.0)
        return s0;
    // With s0 = 2, a press at u0 = 0.5 and a pointer now at u = 0.75, the factor becomes 2 * 0.75
    // / 0.5 = 3. A pointer dragged across the centre line makes u change sign, and the factor
    // changes sign with it.
    const double s = s0 * u / u0;
    return std::isfinite(s) ? s : s0;
}

} // namespace

ImageMaskAgent::ImageMaskAgent(ToolsController *controller, ImageMaskTool *tool)
    : m_controller(controller), m_context(controller ? controller->workContext() : nullptr), m_tool(tool)
{
}

ImageMaskAgent::~ImageMaskAgent()
{
    // The connections have the primitives as context, not this agent, while their lambdas capture
    // `this`. Left in place, a later signal would call into a destroyed agent.
    disconnectMasks();
}

MaskBase *ImageMaskAgent::maskOf(const ImageMaskEntry &entry)
{
    if (!entry.owner || !entry.mask)
        return nullptr;
    const QList<MaskBase *> &list = entry.owner->imageMasks();
    // Index and pointer must both match. After the mask at index 0 is removed, an entry made for
    // index 1 finds another mask there or the end of the list, and counts as stale until the next
    // rebuild.
    if (entry.maskIndex < 0 || entry.maskIndex >= list.size() || list.at(entry.maskIndex) != entry.mask)
        return nullptr;
    return entry.mask;
}

MaskBase *ImageMaskAgent::currentMask() const
{
    if (m_current < 0 || m_current >= m_entries.size())
        return nullptr;
    return maskOf(m_entries.at(m_current));
}

MapPrimitive *ImageMaskAgent::currentOwner() const
{
    // A non-null currentMask() has already shown that m_current is in range and that the owner is
    // alive.
    return currentMask() ? m_entries.at(m_current).owner.data() : nullptr;
}

double ImageMaskAgent::editedMapAspect() const
{
    Canvas *canvas = m_controller ? m_controller->canvas() : nullptr;
    return canvas ? canvas->mapAspect() : 1.0;
}

bool ImageMaskAgent::canFit(const ImageMaskEntry &entry) const
{
    Project *project = m_controller ? m_controller->project() : nullptr;
    // maskOf() has to come before the owner is dereferenced, since it is what rules out a null
    // owner.
    return project && project->inputMode() && maskOf(entry) && entry.owner->cornerCount() == 4
           && entry.owner->rectangleInput();
}

void ImageMaskAgent::disconnectMasks()
{
    for (const QMetaObject::Connection &c : qAsConst(m_maskConnections))
        QObject::disconnect(c);
    m_maskConnections.clear();
}

void ImageMaskAgent::clear()
{
    disconnectMasks();
    // m_current keeps its value, but against an empty list it fails the range check in
    // currentMask(), so no mask is current until entries are listed again.
    m_entries.clear();
    m_hit = false;
}

// Leaves m_current and the hit fields alone and does not touch the buttons. Both indices count
// positions in the list, so after a rebuild they may stand for a different mask or for none;
// callers that care call setCurrentEntry() afterwards.
void ImageMaskAgent::rebuildEntries()
{
    disconnectMasks();
    m_entries.clear();
    Project *project = m_controller ? m_controller->project() : nullptr;
    if (!project)
        return;
    if (project->option(Project::SoloEdit)) {
        MapPrimitive *current = project->currentPrimitive();
        if (current && current->hasFlags(Element::MapPrimitiveFlag))
            addEntries(current);
    } else {
        for (MapPrimitive *primitive : project->orderedPrimitives(false))
            addEntries(primitive);
    }
    // New entries start with all points at (0, 0), so they could be neither drawn nor hit properly
    // without this.
    computeHandles();
}

void ImageMaskAgent::addEntries(MapPrimitive *primitive)
{
    Project *project = m_controller->project();
    const QList<MaskBase *> &masks = primitive->imageMasks();
    for (int i = 0; i < masks.size(); ++i) {
        MaskBase *mask = masks.at(i);
        if (mask->isInputSide() != project->inputMode())
            continue;
        ImageMaskEntry entry;
        entry.owner = primitive;
        // This is the place in the owner's full list, not in m_entries. With an output mask at 0
        // and an input mask at 1, input mode lists one entry, and its maskIndex is 1.
        entry.maskIndex = i;
        entry.mask = mask;
        m_entries.append(entry);
        // Edits made elsewhere (the parameter panel) move the frame along.
        QPointer<MapPrimitive> owner(primitive);
        auto follow = [this, owner]() {
            computeHandles();
            if (owner)
                owner->invalidateGeometry();
            if (m_context)
                m_context->updateCanvas();
        };
        // With the primitive as context Qt drops the connection when the primitive dies; the
        // stored handle lets disconnectMasks() cut it earlier, before a rebuild would connect the
        // same mask twice.
        m_maskConnections << QObject::connect(mask, &MaskBase::changed, primitive, follow);
        // The placement Parameters do not refresh the mask's shader record
        // themselves; a panel edit of one does it here.
        QPointer<MaskBase> guarded(mask);
        const QList<Parameter *> placement = {mask->anchorXParameter(), mask->anchorYParameter(),
                                              mask->moveXParameter(),   mask->moveYParameter(),
                                              mask->scaleXParameter(),  mask->scaleYParameter(),
                                              mask->rotateParameter()};
        for (Parameter *p : placement) {
            m_maskConnections << QObject::connect(p, &Parameter::valueChange, primitive, [guarded, follow]() {
                if (guarded)
                    guarded->updateShaderData();
                follow();
            });
        }
    }
}

// Results are map coordinates, so zooming or scrolling the view does not outdate them; painting
// and hit testing apply mapToView() themselves. A stale entry keeps its former points, which its
// users skip.
void ImageMaskAgent::computeHandles()
{
    const double aspect = editedMapAspect();
    for (ImageMaskEntry &entry : m_entries) {
        MaskBase *mask = maskOf(entry);
        if (!mask)
            continue;
        const QTransform t = mask->transform(aspect);
        for (int k = 0; k < 4; ++k)
            entry.corners[k] = t.map(cornerPoints[k]);
        for (int k = 0; k < 5; ++k)
            entry.handles[k] = t.map(handlePoints[k]);
    }
}

void ImageMaskAgent::setCurrentEntry(int index)
{
    // Stored unchecked: -1 or an index past the end simply means that no mask is current, and both
    // buttons go off.
    m_current = index;
    ImageMaskTool *tool = m_tool;
    const bool has = currentMask() != nullptr;
    if (tool && tool->resetButton)
        tool->resetButton->setEnabled(has);
    // `has` is tested first because it guarantees that m_current is a valid index for at().
    if (tool && tool->fitButton)
        tool->fitButton->setEnabled(has && canFit(m_entries.at(m_current)));
}

void ImageMaskAgent::reset()
{
    m_hit = false;
    rebuildEntries();
    setCurrentEntry(m_entries.isEmpty() ? -1 : 0);
}

void ImageMaskAgent::snapshotEntry(int index, MaskBase *mask)
{
    ImageMaskEntry &e = m_entries[index];
    // The drag measures the pointer through the inverse of this transform. The live one changes
    // with each drag step and would feed the result back into the next.
    e.pressTransform = mask->transform(editedMapAspect());
    e.pressMove = QPointF(mask->moveXParameter()->toDouble(), mask->moveYParameter()->toDouble());
    e.pressScale = QPointF(mask->scaleXParameter()->toDouble(), mask->scaleYParameter()->toDouble());
    e.pressRotate = mask->rotateParameter()->toDouble();
}

void ImageMaskAgent::refreshAfterChange(MapPrimitive *owner)
{
    if (owner)
        owner->invalidateGeometry();
    computeHandles();
    if (m_context)
        m_context->updateCanvas();
}

void ImageMaskAgent::paintTopLayer(QPainter *painter)
{
    Canvas *canvas = m_controller ? m_controller->canvas() : nullptr;
    if (!painter || !canvas)
        return;
    if (!m_penMade) {
        m_selectedPen = QPen(UiColors::color(UiColor::Selected), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        m_otherPen = QPen(UiColors::color(UiColor::Activepoint), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        // Starts at 1 because entry 0, the centre, has no icon file.
        for (int k = 1; k < 5; ++k)
            m_handleIcons[k] = QImage(QString::fromLatin1(handleIconFiles[k]));
        m_penMade = true;
    }
    painter->save();
    // The points are converted with mapToView() instead, so pen width and icon size stay in view
    // pixels at any zoom.
    painter->resetTransform();
    painter->setBrush(Qt::NoBrush);
    for (int i = 0; i < m_entries.size(); ++i) {
        const ImageMaskEntry &e = m_entries.at(i);
        if (!maskOf(e))
            continue;
        painter->setPen(i == m_current ? m_selectedPen : m_otherPen);
        QPolygonF frame;
        for (const QPointF &c : e.corners)
            frame << canvas->mapToView(c);
        painter->drawPolygon(frame);
        for (int k = 1; k < 5; ++k) {
            const QPointF v = canvas->mapToView(e.handles[k]);
            painter->drawImage(QRectF(v.x() - IconHalf, v.y() - IconHalf, IconSize, IconSize), m_handleIcons[k]);
        }
    }
    painter->restore();
}

void ImageMaskAgent::mouseMove(QPointF pos, Qt::MouseButtons buttons, bool *handled)
{
    Q_UNUSED(buttons)
    m_hit = false;
    Canvas *canvas = m_controller ? m_controller->canvas() : nullptr;
    if (!canvas)
        return;
    const QPointF pointer = canvas->mapToView(pos);
    auto take = [&](int entry, int part) {
        m_hit = true;
        m_hitEntry = entry;
        m_hitPart = part;
        canvas->setCursorShape(PointingHandCursor);
        if (handled)
            *handled = true;
    };
    // Handles of all entries are tried before any frame, so a handle stays reachable where it lies
    // inside another mask's frame. Among overlapping masks the earliest entry wins.
    for (int i = 0; i < m_entries.size(); ++i) {
        if (!maskOf(m_entries.at(i)))
            continue;
        // Runs downwards, so on a frame small enough for handles to overlap the rotate handle is
        // preferred. The centre, index 0, is not tested; the frame pass covers moving.
        for (int k = RotatePart; k >= CornerPart; --k) {
            // Measured in view pixels: 6 across and 6 down make 12 and hit, 7 and 6 make 13 and
            // miss.
            if (manhattan(canvas->mapToView(m_entries.at(i).handles[k]) - pointer) < HandleReach) {
                take(i, k);
                return;
            }
        }
    }
    for (int i = 0; i < m_entries.size(); ++i) {
        const ImageMaskEntry &e = m_entries.at(i);
        if (!maskOf(e))
            continue;
        const QPolygonF frame({e.corners[0], e.corners[1], e.corners[2], e.corners[3]});
        // The frame test uses map coordinates, as both `pos` and the corners are given in them.
        if (frame.containsPoint(pos, Qt::OddEvenFill)) {
            take(i, MovePart);
            return;
        }
    }
}

void ImageMaskAgent::mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled)
{
    Q_UNUSED(buttons)
    if (!m_hit)
        return;
    // The entry may have gone stale since the move that found it (an undo
    // in between): nothing is pressed then.
    if (m_hitEntry < 0 || m_hitEntry >= m_entries.size() || !maskOf(m_entries.at(m_hitEntry))) {
        m_hit = false;
        return;
    }
    // A press inside a frame makes its mask current; one on a handle does not.
    // The parameter view asks for the tool's list, which rebuilds the
    // entries, so the press-time values are taken afterwards.
    if (m_hitPart == MovePart) {
        setCurrentEntry(m_hitEntry);
        if (m_controller)
            m_controller->focusChanged();
        computeHandles();
        if (m_context)
            m_context->updateCanvas();
    }
    for (int i = 0; i < m_entries.size(); ++i) {
        if (MaskBase *mask = maskOf(m_entries.at(i)))
            snapshotEntry(i, mask);
    }
    // The list may have been rebuilt by focusChanged() above, so the index has to be proved again
    // before a drag relies on it.
    if (m_hitEntry >= m_entries.size() || !maskOf(m_entries.at(m_hitEntry))) {
        m_hit = false;
        return;
    }
    if (handled)
        *handled = true;
    m_pressPos = pos;
}

void ImageMaskAgent::mouseDrag(QPointF d, Qt::MouseButtons buttons, bool *handled)
{
    Q_UNUSED(buttons)
    if (!m_hit || m_hitEntry < 0 || m_hitEntry >= m_entries.size())
        return;
    // A copy, so the press-time values hold for the whole step even if Parameter signals lead to
    // changes in m_entries.
    const ImageMaskEntry e = m_entries.at(m_hitEntry);
    MaskBase *mask = maskOf(e);
    if (!mask)
        return;
    bool invertible = false;
    const QTransform inverse = e.pressTransform.inverted(&invertible);
    // `d` is the whole offset since the press, not the step since the last event.
    const QPointF c = m_pressPos + d;
    const QPointF centre(0.5, 0.5);
    // Both vectors run from the centre in the unit square as it was at the press, so they follow
    // the mask's own axes even when it is rotated. A press exactly on the side handle gives u0 =
    // (0.5, 0).
    const QPointF u = inverse.map(c) - centre;
    const QPointF u0 = inverse.map(m_pressPos) - centre;
    const QPointF s0 = e.pressScale;
    const bool lock = mask->lockAspectParameter()->toBool();
    // Scales by the ratio of the distances from the centre. From a corner, u0 = (0.5, -0.5) has
    // length 1, and u = (0.75, -0.75) has length 1.5, so the X scale at the press is multiplied by
    // 1.5. Lengths carry no sign, so dragging through the centre does not flip the mask.
    auto uniform = [&]() {
        const double l0 = manhattan(u0);
        const double s = l0 > 0.0 ? manhattan(u) / l0 * s0.x() : s0.x();
        mask->setUniformScale(std::isfinite(s) ? s : s0.x());
    };
    switch (m_hitPart) {
    case MovePart:
        mask->moveXParameter()->setDoubleValue(e.pressMove.x() + d.x());
        mask->moveYParameter()->setDoubleValue(e.pressMove.y() + d.y());
        break;
    case CornerPart:
    case SidePart:
    case TopBottomPart:
        // A flat press transform has no inverse to measure the drag with.
        if (!invertible)
            return;
        if (lock) {
            uniform();
        } else {
            // The side handle changes only X, the top one only Y, the corner both. The untouched
            // axis is written back with its press value.
            const bool x = m_hitPart != TopBottomPart;
            const bool y = m_hitPart != SidePart;
            mask->scaleXParameter()->setDoubleValue(x ? scaled(s0.x(), u.x(), u0.x()) : s0.x());
            mask->scaleYParameter()->setDoubleValue(y ? scaled(s0.y(), u.y(), u0.y()) : s0.y());
        }
        break;
    case RotatePart: {
        const QPointF z = e.pressTransform.map(centre);
        // angleTo() gives degrees from 0 up to 360. Around z = (0.5, 0.5), a pointer going from
        // (1, 0.5) to (0.5, 1) adds 90, and one going to (0.5, 0) adds 270 rather than -90.
        const double angle = QLineF(z, c).angleTo(QLineF(z, m_pressPos));
        mask->rotateParameter()->setDoubleValue(e.pressRotate + angle);
        break;
    }
    default:
        return;
    }
    mask->updateShaderData();
    if (handled)
        *handled = true;
    refreshAfterChange(e.owner);
}

void ImageMaskAgent::mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled)
{
    Q_UNUSED(pos) Q_UNUSED(buttons)
    if (!m_hit)
        return;
    HistoryStack::demandState();
    // m_hit stays set, so a second press without a move in between can take the same part again;
    // mousePress() validates the entry first.
    rebuildEntries();
    if (handled)
        *handled = true;
}

void ImageMaskAgent::keyPress(QKeyEvent *event, bool *handled)
{
    if (!event || m_current < 0 || m_entries.isEmpty())
        return;
    MaskBase *mask = currentMask();
    Canvas *canvas = m_controller ? m_controller->canvas() : nullptr;
    if (!mask || !canvas)
        return;
    const QPointF scale = canvas->viewScale();
    double x = mask->moveXParameter()->toDouble();
    double y = mask->moveYParameter()->toDouble();
    switch (event->key()) {
    case Qt::Key_Left:
        // Dividing by the view scale turns pixels into map units: at a scale of 600 one step is 3
        // / 600 = 0.005, so the nudge looks equally large at each zoom.
        x -= ArrowStepPixels / scale.x();
        break;
    case Qt::Key_Right:
        x += ArrowStepPixels / scale.x();
        break;
    case Qt::Key_Up:
        y -= ArrowStepPixels / scale.y();
        break;
    case Qt::Key_Down:
        y += ArrowStepPixels / scale.y();
        break;
    default:
        // Other keys leave before `handled` is set, so they remain free for whoever else wants
        // them.
        return;
    }
    if (handled)
        *handled = true;
    // A held key repeats its press, but it is listed once, as one final release will clear it.
    if (!m_takenArrows.contains(event->key()))
        m_takenArrows << event->key();
    mask->moveXParameter()->setDoubleValue(x);
    mask->moveYParameter()->setDoubleValue(y);
    mask->updateShaderData();
    refreshAfterChange(m_entries.at(m_current).owner);
}

void ImageMaskAgent::keyRelease(QKeyEvent *event, bool *handled)
{
    if (!event || !m_takenArrows.contains(event->key()))
        return;
    // Auto-repeat also sends releases while the key is down. Those are taken too, but the key
    // stays listed until the real one.
    if (!event->isAutoRepeat())
        m_takenArrows.removeAll(event->key());
    if (handled)
        *handled = true;
}
