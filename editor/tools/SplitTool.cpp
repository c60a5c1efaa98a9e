/*
 * Turns a dragged line into a cut. The agent collects the line from press, drag and release, then
 * the release picks the path by edit mode: whole slices, or just the masks of the current slice. A
 * slice cut finds the crossings on the map in view, makes the pieces as copies, runs once more for
 * the matching cut on the other map and then places corners and masks on each map. The pieces stay
 * in the agent's own list until the project takes them. Since a question may open halfway, the
 * project and the slices are checked again before the pieces are handed over.
 */
#include "editor/tools/SplitTool.h"

#include "editor/Canvas.h"
#include "editor/tools/SplitGeometry.h"
#include "editor/tools/ToolsController.h"

#include "app/AskUser.h"
#include "app/COLORS.h"
#include "app/EditQuestion.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/Computer.h"
#include "model/HistoryStack.h"
#include "model/Parameter.h"
#include "model/PrimitiveMesh.h"
#include "model/Processor.h"
#include "model/Project.h"
#include "model/VectorMask.h"

#include <QPainter>
#include <QPen>
#include <QPointer>

#include <cmath>
#include <memory>

bool SplitTool::processorWarningShown = false;

namespace {

// Takes points in map coordinates. A slice inside a group stores its corners relative to that
// group, so they are first converted through the group's quad on the same map. The corner count
// follows the polygon, which is how a four-corner slice can end up with three.
void setCornersAbsolute(MapPrimitive *slice, QPolygonF points, bool inputMap)
{
    slice->setCornerCount(points.size());
    MapPrimitive *group = slice->parentGroup();
    if (group && group != slice && group->hasFlags(Element::MapPrimitiveFlag)) {
        const QPolygonF quad = inputMap ? group->absoluteInputPolygon() : group->absoluteOutputPolygon();
        for (QPointF &p : points)
            p = slice->fromArea(p, quad);
    }
    if (inputMap)
        slice->setInputCorners(points);
    else
        slice->setOutputCorners(points);
}

// Handles are stored as positions, not as offsets from their node, so they go through the same
// conversion as the point. A corner node has no curve and its handles are laid on its point.
template <typename Convert>
void convertMaskNodes(VectorMask *mask, Convert convert)
{
    for (int i = 0; i < mask->nodes.size(); ++i) {
        VectorFigureNode &node = mask->nodes[i];
        node.point = convert(node.point);
        if (node.type == VectorFigureNode::Corner) {
            node.handleIn = node.point;
            node.handleOut = node.point;
        } else {
            node.handleIn = convert(node.handleIn);
            node.handleOut = convert(node.handleOut);
        }
        // The mask is also a polygon in its own right; its points are kept in step with the nodes,
        // as splitMasks() later measures the overlap from them.
        if (i < mask->size())
            (*mask)[i] = node.point;
    }
}

// The opposite of nodesToUnit(). The slice passed here must still have the corners the nodes were
// made for, while nodesToUnit() gets the slice the mask will end up in.
void nodesToAbsolute(const MapPrimitive *slice, VectorMask *mask, bool inputMap)
{
    convertMaskNodes(mask, [slice, inputMap](const QPointF &p) { return slice->mapFromUnitSquare(p, inputMap); });
}

void nodesToUnit(const MapPrimitive *slice, VectorMask *mask, bool inputMap)
{
    convertMaskNodes(mask, [slice, inputMap](const QPointF &p) { return slice->fromAreaOnMap(p, inputMap); });
}

// Rebuilds at once instead of leaving the geometry marked stale, for callers that read the slice's
// polygon or map points through it right afterwards.
void refreshGeometry(MapPrimitive *item)
{
    item->invalidateGeometry();
    item->updateGeometry();
}

// An empty polygon is returned as it is, because first() needs at least one point.
QPolygonF closed(QPolygonF polygon)
{
    if (!polygon.isEmpty() && !polygon.isClosed())
        polygon << polygon.first();
    return polygon;
}

// Keeps the project's own history off for a cut and turns it back on on
// every way out, so that an abandoned cut never leaves undo disabled.
class HistoryPause
{
public:
    explicit HistoryPause(Project *project) : m_project(project) { m_project->setHistorySuspended(true); }
    ~HistoryPause()
    {
        if (m_project)
            m_project->setHistorySuspended(false);
    }
    HistoryPause(const HistoryPause &) = delete;
    HistoryPause &operator=(const HistoryPause &) = delete;

private:
    // Guarded because a question can be open during the cut and the project may be gone by the
    // time the pause ends.
    QPointer<Project> m_project;
};

} // namespace

// ---------------------------------------------------------------- SplitTool

SplitTool::SplitTool()
    : BaseTool(QStringLiteral("Split"), QStringLiteral("SPLIT"), QImage(QStringLiteral(":/img/split_btn_icon.png")))
{
}

SplitTool::~SplitTool()
{
    delete m_agent;
}

// Replaces the agent, and with it any drag in progress, so a pointer obtained from agent() earlier
// is no longer valid after this call.
void SplitTool::setController(ToolsController *controller)
{
    BaseTool::setController(controller);
    delete m_agent;
    m_agent = new SplitAgent(controller);
    // Lets the processor message appear once more for each controller that is set, rather than
    // once per drag.
    processorWarningShown = false;
}

IToolAgent *SplitTool::agent()
{
    return m_agent;
}

int SplitTool::modeMask()
{
    // As a bit mask, -1 has every bit set, so no mode is left out.
    return -1;
}

bool SplitTool::isUsableFor(MapPrimitive *primitive)
{
    return primitive && primitive->hasFlags(Element::SliceFlag) && primitive->objectType() != 8;
}

void SplitTool::deactivate()
{
    // There is no agent until a controller has been set.
    if (m_agent)
        m_agent->abandon();
}

// ---------------------------------------------------------------- SplitAgent

SplitAgent::SplitAgent(ToolsController *controller) : m_controller(controller) {}

SplitAgent::~SplitAgent()
{
    // Pieces handed to the project have already left this list, so only those still owned here are
    // deleted.
    qDeleteAll(m_newSlices);
}

Project *SplitAgent::project() const
{
    return m_controller ? m_controller->project() : nullptr;
}

Canvas *SplitAgent::canvas() const
{
    return m_controller ? m_controller->canvas() : nullptr;
}

// Sums the signed trapezoids under the edges; the absolute value makes the direction of the
// outline irrelevant. For the square (0,0), (2,0), (2,2), (0,2) only the second edge counts: (0 -
// 2) * (2 + 2) = -8, giving an area of 4.
double SplitAgent::polygonArea(QPolygonF polygon)
{
    if (polygon.size() < 2)
        return 0.0;
    polygon = closed(polygon);
    double sum = 0.0;
    for (int i = 0; i + 1 < polygon.size(); ++i)
        sum += (polygon[i].y() - polygon[i + 1].y()) * (polygon[i + 1].x() + polygon[i].x());
    return std::fabs(sum) / 2.0;
}

// Locks the line to the axis with the larger movement. From (10,10) to (50,30) the movement is 40
// by 20, so the end becomes (50,10). On a tie the line turns vertical.
void SplitAgent::applyShift()
{
    if (!m_shiftHeld)
        return;
    const QPointF d = m_end - m_start;
    if (std::fabs(d.x()) > std::fabs(d.y()))
        m_end.setY(m_start.y());
    else
        m_end.setX(m_start.x());
}

void SplitAgent::paintTopLayer(QPainter *painter)
{
    Canvas *c = canvas();
    if (!m_active || !painter || !c)
        return;
    painter->save();
    // The ends are mapped to the view by hand below, so the painter's own transform must not apply
    // again; this also keeps the pen width independent of the zoom.
    painter->resetTransform();
    QPen pen(COLORS::instance()->selected(), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter->setPen(pen);
    painter->drawLine(c->mapToView(m_start), c->mapToView(m_end));
    painter->restore();
}

void SplitAgent::abandon()
{
    if (!m_active)
        return;
    m_active = false;
    m_abandoned = true;
    // With the active flag off, this repaint removes the line from the view.
    if (Canvas *c = canvas())
        c->refresh();
}

void SplitAgent::mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled)
{
    // A new press ends the abandoned state even if the release of the earlier drag never arrived;
    // otherwise this drag would be swallowed too.
    m_abandoned = false;
    m_active = true;
    m_shiftHeld = buttons & Qt::ShiftModifier;
    m_start = m_end = pos;
    if (handled)
        *handled = true;
}

void SplitAgent::mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *handled)
{
    if (m_abandoned && handled)
        *handled = true;
    if (!m_active)
        return;
    m_shiftHeld = buttons & Qt::ShiftModifier;
    // The offset counts from the press point, not from the previous move, so it is added to the
    // start and not to the last end.
    m_end = m_start + offset;
    applyShift();
    if (handled)
        *handled = true;
}

void SplitAgent::mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled)
{
    if (m_abandoned) {
        m_abandoned = false;
        if (handled)
            *handled = true;
        return;
    }
    if (!m_active)
        return;
    m_shiftHeld = buttons & Qt::ShiftModifier;
    // The raw release position overwrites the end set while dragging, so the Shift lock has to be
    // applied again.
    m_end = pos;
    applyShift();
    if (handled)
        *handled = true;
    // Switched off before cutting: if the tool is deactivated while the cut has a question open,
    // abandon() finds nothing active and does not mark the finished drag as abandoned.
    m_active = false;
    Project *p = project();
    if (!p)
        return;
    if (p->editMode() != 0)
        splitCurrentMasks();
    else
        splitSlices();
}

void SplitAgent::splitSlices()
{
    Project *p = project();
    if (!p)
        return;
    const QPointer<Project> guardProject(p);
    const bool inputMap = p->inputMode();
    // The rectangle input message is shown at most once per drag, so its flag starts afresh here.
    m_rectangleInputWarned = false;
    qDeleteAll(m_newSlices);
    m_newSlices.clear();
    m_cutSlices.clear();
    const QLineF line(m_start, m_end);
    bool cut = false;
    {
        HistoryPause pause(p);
        MapPrimitive *current = p->currentPrimitive();
        // A cut may stop for a question (a slice with active processors or
        // rectangle input): the slices are held by guarded pointers, and
        // each is looked at again once the answer is in.
        QList<QPointer<Area>> candidates;
        // In solo mode only the current primitive is a candidate, and the bounding box test in the
        // loop is skipped for it. Anything that is not an Area becomes a null entry and is passed
        // over there.
        if (p->option(Project::SoloEdit)) {
            candidates << qobject_cast<Area *>(current);
        } else {
            // When the current slice sits in a group, the cut stays within the members of that
            // group; otherwise all of the project's ordered primitives are tried.
            MapPrimitive *group = current ? current->parentGroup() : nullptr;
            const QList<MapPrimitive *> items = current && current->hasFlags(Element::SliceFlag) && group
                    && group != current
                ? group->linkedPrimitives()
                : p->orderedPrimitives();
            for (MapPrimitive *item : items)
                candidates << qobject_cast<Area *>(item);
        }
        // A line locked by Shift has a rectangle without height or width, and QRectF::intersects()
        // is false for such a rectangle. The margin avoids that: from (0,5) to (10,5) the
        // rectangle gets a height of 2.
        const QRectF reach = QRectF(m_start, m_end).adjusted(-1, -1, 1, 1);
        for (const QPointer<Area> &slice : qAsConst(candidates)) {
            // Tested before each slice because the question raised for the previous one may have
            // let the project be closed or switched; p must not be used after that.
            if (!guardProject || project() != guardProject)
                break;
            if (!slice || !slice->hasFlags(Element::SliceFlag))
                continue;
            if (p->option(Project::SoloEdit) || slice->editorPolygon(inputMap).boundingRect().intersects(reach))
                splitSlice(slice, line, inputMap);
        }
        if (!m_newSlices.isEmpty() && !cutStillWhole(guardProject)) {
            // The pieces were made of slices that are no longer there: they
            // belong to no project and are dropped with the cut.
            qCWarning(lcMsg) << "Split: the slices being cut were replaced; the cut is dropped.";
            qDeleteAll(m_newSlices);
            m_newSlices.clear();
        }
        if (!m_newSlices.isEmpty()) {
            QList<MapPrimitive *> made;
            for (Area *a : qAsConst(m_newSlices))
                made << a;
            // Ownership passes to the project here; the list is emptied so that neither the next
            // cut nor the destructor deletes these slices.
            m_newSlices.clear();
            p->addPrimitives(made);
            cut = true;
        }
        m_cutSlices.clear();
    }
    // A drag that cut nothing leaves no undo step behind.
    if (cut)
        HistoryStack::demandState();
    // Also runs when nothing was cut, because the dragged line still has to disappear from the
    // view.
    if (Canvas *c = canvas()) {
        c->resetPointCache();
        c->refresh();
    }
}

bool SplitAgent::cutStillWhole(const QPointer<Project> &p) const
{
    if (!p || project() != p)
        return false;
    const QList<Area *> areas = p->areas();
    // A slice can be alive and yet no longer part of the project, so a pointer that is not null is
    // not enough and the project's list is searched as well.
    for (const QPointer<Area> &slice : m_cutSlices) {
        if (!slice || !areas.contains(slice.data()))
            return false;
    }
    return true;
}

void SplitAgent::splitSlice(Area *slice, const QLineF &line, bool inputMap)
{
    if (slice->isLocked())
        return;
    // A single processor that is not bypassed is enough to refuse the slice. The function returns
    // right after the message, so the slice is not touched again once the question has closed.
    for (Processor *processor : slice->processors().ordered()) {
        if (!processor->isBypassed()) {
            warnProcessorsActive(slice);
            return;
        }
    }
    cutSlice(slice, nullptr, inputMap, line);
}

void SplitAgent::warnProcessorsActive(Area *slice)
{
    if (SplitTool::processorWarningShown)
        return;
    SplitTool::processorWarningShown = true;
    QWidget *parent = m_controller && m_controller->workContext() ? m_controller->workContext()->mainWindow() : nullptr;
    // The cut is half made while the question is open.
    const EditQuestion open(QStringLiteral("Operation warning"));
    // The number shown is one higher than sliceNumber(), so number 0 reads as slice 1.
    AskUser::warning(parent, QStringLiteral("Operation warning"),
                     QStringLiteral("Slice %1 splitting is not available.\nUse the Split tool before 'Blend', "
                                    "'Bezier' and 'Warp'")
                         .arg(slice->sliceNumber() + 1, 0, 10, QLatin1Char(' ')),
                     QMessageBox::Ok);
}

// Runs at most two levels deep. The outer call works out its crossings and corner arrays first,
// while the slice is unchanged, then makes the pieces and calls itself for the other map; with
// premade set, that inner call makes no pieces and goes no further.
void SplitAgent::cutSlice(Area *slice, const QList<Area *> *premade, bool inputMap, const QLineF &line)
{
    const int cornerCount = slice->cornerCount();
    if (cornerCount != 3 && cornerCount != 4)
        return;

    // The crossing count is tested first, so a slice the line does not cut through never raises
    // the rectangle input message.
    const SplitGeometry::Crossings crossings = SplitGeometry::findCrossings(edgesOf(slice, inputMap), line);
    if (crossings.count != 2 || refusesRectangleInput(slice))
        return;
    QPointF output[5];
    QPointF input[5];
    if (!cyclicCorners(slice->absoluteOutputPolygon(), cornerCount, output)
        || !cyclicCorners(slice->absoluteInputPolygon(), cornerCount, input))
        return;
    const SplitGeometry::Case which = SplitGeometry::cutCase(cornerCount, crossings);
    if (which == SplitGeometry::Case::None) {
        slice->invalidateGeometry();
        return;
    }

    // The pieces, and the matching cut on the other map first.
    const int pieceCount = which == SplitGeometry::Case::B ? 2 : 1;
    QList<Area *> pieces;
    if (premade) {
        // The cut on this map may fall under another case than the one the pieces were made for;
        // with a different number of pieces they cannot be placed here.
        pieces = *premade;
        if (pieces.size() != pieceCount)
            return;
    } else {
        for (int i = 0; i < pieceCount; ++i)
            pieces << new Area(*slice);
        // Remembered so that cutStillWhole() can tell whether the pieces still have their origin
        // in the project.
        m_cutSlices << slice;
        // The pieces are appended before the other map is cut, so that an
        // early way out of that cut never loses them.
        m_newSlices << pieces;
        const QLineF other = inputMap ? SplitGeometry::matchingCut(crossings, which, input, output)
                                      : SplitGeometry::matchingCut(crossings, which, output, input);
        cutSlice(slice, &pieces, !inputMap, other);
    }
    placePieces(slice, pieces, SplitGeometry::pieceCorners(crossings, which), which, inputMap, line);
}

QVector<QPolygonF> SplitAgent::edgesOf(Area *slice, bool inputMap)
{
    if (inputMap)
        return SplitGeometry::cornerEdges(slice->absoluteInputPolygon(), slice->cornerCount());
    // The output edges are read from the mesh, so it has to exist first. The grid has one more
    // point per side than subdivisions: 4 subdivisions give 5 points.
    if (!slice->mesh().built)
        slice->updateGeometry();
    return SplitGeometry::meshEdges(slice->mesh(), slice->subdivisions() + 1, slice->cornerCount());
}

bool SplitAgent::refusesRectangleInput(Area *slice)
{
    // Either the slice's state or its parameter is enough to refuse; the parameter may be null.
    if (!slice->rectangleInput() && !(slice->rectangleInputParameter() && slice->rectangleInputParameter()->toBool()))
        return false;
    if (!m_rectangleInputWarned) {
        m_rectangleInputWarned = true;
        const EditQuestion open(QStringLiteral("Warning"));
        AskUser::warning(nullptr, QStringLiteral("Warning"),
                         QStringLiteral("The slices with the option 'rectangle input' is not support a splitting."),
                         QMessageBox::Ok);
    }
    return true;
}

bool SplitAgent::cyclicCorners(const QPolygonF &corners, int cornerCount, QPointF *out)
{
    if (corners.size() < cornerCount)
        return false;
    // Repeating the first corners lets a corner and its successor be read without wrapping: four
    // corners give 0, 1, 2, 3, 0 and three give 0, 1, 2, 0, 1.
    for (int i = 0; i < 5; ++i)
        out[i] = corners[i % cornerCount];
    return true;
}

void SplitAgent::placePieces(Area *slice, const QList<Area *> &pieces, const SplitGeometry::Pieces &corners,
                             SplitGeometry::Case which, bool inputMap, const QLineF &line)
{
    // value() yields null for a missing entry, so newB is set only when a corner is cut off and
    // two pieces were made.
    Area *newA = pieces.value(0);
    Area *newB = pieces.value(1);
    const bool cornerCut = which == SplitGeometry::Case::B;
    // The masks are cut on both maps across two opposite edges, else on the
    // output map only: the input-map pieces keep the copies they were made with.
    std::unique_ptr<Area> snapshot;
    if (which == SplitGeometry::Case::A || !inputMap)
        snapshot.reset(new Area(*slice));

    // The corners change only after the snapshot was taken: the masks' relative nodes still refer
    // to the outline on this map before this step.
    setCornersAbsolute(slice, corners.slice, inputMap);
    setCornersAbsolute(newA, corners.added, inputMap);
    if (cornerCut)
        setCornersAbsolute(newB, corners.extra, inputMap);

    if (snapshot) {
        splitMasks(slice, newA, snapshot.get(), line, inputMap);
        if (cornerCut) {
            refreshGeometry(newA);
            refreshGeometry(newB);
            // The five-point half belongs to the new slice when the old one kept the triangle,
            // otherwise to the old slice. Its masks are divided a second time along the diagonal,
            // and it serves as its own snapshot because its corners are already final.
            Area *owner = corners.slice.size() == 3 ? newA : slice;
            splitMasks(owner, newB, owner, corners.diagonal, inputMap);
        }
        // The copy never entered the project; its source reference goes
        // with it.
        snapshot.reset();
    }
    if (which != SplitGeometry::Case::A) {
        newA->invalidateGeometry();
        if (newB)
            newB->invalidateGeometry();
    }
    slice->invalidateGeometry();
}

// Cuts each mask of source along the line. With receiver equal to source all results stay on that
// slice; otherwise they are dealt between the two, and snapshot supplies the outline that relative
// nodes are converted through.
void SplitAgent::splitMasks(Area *source, Area *receiver, Area *snapshot, const QLineF &line, bool inputMap)
{
    const int side = inputMap ? VectorMask::InputSide : VectorMask::OutputSide;
    const QLineF lineUnit(source->fromAreaOnMap(line.p1(), inputMap), source->fromAreaOnMap(line.p2(), inputMap));
    // Records and masks are read before any mask is taken off, as they are paired by index further
    // down.
    const QList<PolygonRecord> records = inputMap ? source->inputMaskPolygons() : source->outputMaskPolygons();
    const QList<VectorMask *> masks = source->masks(side);
    // The list is rebuilt from the results below.
    for (VectorMask *mask : masks)
        source->takeMask(mask);

    // The masks taken off belong to this function now: each one is either put back through this
    // list or deleted once its pieces replace it.
    QList<VectorMask *> results;
    for (int index = 0; index < masks.size(); ++index) {
        VectorMask *mask = masks[index];
        PolygonRecord record = records.value(index);
        // Line, nodes and outline must share one coordinate system. Absolute masks are in map
        // coordinates already. Relative masks that stay on their slice keep their nodes, and the
        // line and outline move to the unit square instead; relative masks to be dealt out have
        // their nodes lifted to the map.
        const bool absolute = mask->absoluteCoordinates.toBool();
        QLineF cut = line;
        if (!absolute && receiver == source) {
            cut = lineUnit;
            for (QPointF &p : record.polygon)
                p = source->fromAreaOnMap(p, inputMap);
        } else if (!absolute && snapshot) {
            nodesToAbsolute(snapshot, mask, inputMap);
        }

        VectorMask *piece[2] = {new VectorMask(source, side), new VectorMask(source, side)};
        for (VectorMask *p : piece) {
            p->invert.setBoolValue(mask->invert.toBool());
            p->absoluteCoordinates.setBoolValue(absolute);
        }
        // The piece now receiving nodes; it flips at each crossing, and the crossing node goes to
        // both pieces so that each closes along the cut. For the square (0,0), (10,0), (10,10),
        // (0,10) cut at x = 4, piece 0 gets (0,0), (4,0), (4,10), (0,10) and piece 1 gets (4,0),
        // (10,0), (10,10), (4,10).
        int s = 0;
        int crossings = 0;
        int inserted = 0; // nodes inserted so far: the outline record still counts the old ones
        for (int k = 0; k < mask->nodes.size(); ++k) {
            const int nodeCount = mask->nodes.size();
            const VectorFigureNode a = mask->nodes[k];
            const VectorFigureNode b = mask->nodes[(k + 1) % nodeCount];
            piece[s]->appendNode(a);
            if (a.type == VectorFigureNode::Corner && b.type == VectorFigureNode::Corner) {
                QPointF at;
                if (SplitGeometry::crossing(cut, a.point, b.point, true, &at)) {
                    ++crossings;
                    VectorFigureNode node;
                    node.point = node.handleIn = node.handleOut = at;
                    node.type = VectorFigureNode::Corner;
                    node.steps = 1;
                    piece[s]->appendNode(node);
                    s ^= 1;
                    piece[s]->appendNode(node);
                }
                continue;
            }
            // A curved segment: its outline steps from the node's outline
            // point to the next node's, the last step included.
            const int first = record.nodeIndices.indexOf(k - inserted);
            if (first < 0)
                continue;
            const int total = record.polygon.size();
            // Collects outline points up to the next node; points between nodes carry -1. Indices
            // 0, -1, -1, 1 give the path 0, 1, 2, 3, which is three steps. After the last point
            // the path wraps to 0.
            QVector<int> path{first};
            for (int j = first + 1; j < total && record.nodeIndices.value(j) == -1; ++j)
                path << j;
            path << (path.last() + 1 < total ? path.last() + 1 : 0);
            const int steps = path.size() - 1;
            double done = 0.0; // the part of the segment before the current node
            int current = k;
            for (int n = 0; n < steps; ++n) {
                const QPointF p0 = record.polygon.value(path[n]);
                const QPointF p1 = record.polygon.value(path[n + 1]);
                QPointF at;
                if (!SplitGeometry::crossing(cut, p0, p1, true, &at))
                    continue;
                const double span = QLineF(p0, p1).length();
                const double f = span > 0 ? QLineF(p0, at).length() / span : 0.0;
                // Treats the outline steps as equal parts of the curve parameter: halfway through
                // the second of four steps is (1 + 0.5) / 4 = 0.375.
                const double t = (n + f) / steps;
                // Skips a crossing at the segment's start and one already taken, such as a shared
                // point found again by the next step.
                if (t <= done || done >= 1.0)
                    continue;
                ++crossings;
                // The remaining segment starts at the last inserted node: its
                // parameter runs from there.
                const double local = (t - done) / (1.0 - done);
                VectorFigureNode node;
                node.point = at;
                node.type = VectorFigureNode::Bezier;
                node.steps = 1;
                mask->splitSegment(current, node, local);
                // The start node was appended before the split, so it takes over the handle that
                // now fits the shorter curve.
                piece[s]->nodes.last().handleOut = mask->nodes[current].handleOut;
                VectorFigureNode made = mask->nodes[current + 1];
                VectorFigureNode closing = made;
                // The edge along the cut is straight, so the handle facing it is laid on the
                // point, here for the closing node and below for the opening one.
                closing.handleOut = closing.point;
                piece[s]->appendNode(closing);
                s ^= 1;
                VectorFigureNode opening = made;
                opening.handleIn = opening.point;
                piece[s]->appendNode(opening);
                ++current;
                ++inserted;
                // After a cut at 0.25, a crossing at 0.75 lies at 0.5 / 0.75, two thirds along
                // what remains.
                done = t;
            }
            // Jumps over the inserted nodes, so the loop continues with the next original node.
            k = current;
        }
        // Splitting the last segment can change the incoming handle of node 0, which was copied at
        // the very start.
        if (!piece[0]->nodes.isEmpty() && !mask->nodes.isEmpty())
            piece[0]->nodes[0].handleIn = mask->nodes[0].handleIn;

        // With an odd count the walk ends on the wrong piece and the outlines do not close, so the
        // mask is kept whole. Without crossings piece 0 is a full copy and the empty piece 1 is
        // dropped.
        if (crossings % 2 != 0) {
            delete piece[0];
            delete piece[1];
            results << mask;
        } else {
            delete mask;
            results << piece[0];
            if (!piece[1]->nodes.isEmpty())
                results << piece[1];
            else
                delete piece[1];
        }
    }

    if (receiver == source) {
        for (VectorMask *mask : qAsConst(results))
            source->addMask(mask);
    } else {
        refreshGeometry(source);
        // The receiver was made as a copy of a slice with its masks; those give way to the ones
        // dealt below.
        const QList<VectorMask *> copies = receiver->masks(side);
        for (VectorMask *copy : copies) {
            receiver->takeMask(copy);
            delete copy;
        }
        const QPolygonF editor = closed(source->editorPolygon(inputMap));
        for (VectorMask *mask : qAsConst(results)) {
            const QPolygonF overlap = closed(QPolygonF(*mask)).intersected(editor);
            // A piece that merely touches the source along the cut has next to no overlap and goes
            // to the receiver. An undivided mask lying over both slices stays with the source.
            Area *target = (overlap.isEmpty() || polygonArea(overlap) < 0.001) ? receiver : source;
            // Relative nodes are still in map coordinates here and must be expressed in the unit
            // square of the slice that gets them.
            if (!mask->absoluteCoordinates.toBool())
                nodesToUnit(target, mask, inputMap);
            target->addMask(mask);
        }
    }
    refreshGeometry(source);
}

void SplitAgent::splitCurrentMasks()
{
    Project *p = project();
    Canvas *c = canvas();
    if (!p || !c || !c->currentPointRef().primitive)
        return;
    auto *slice = qobject_cast<Area *>(p->currentPrimitive());
    if (!slice || !slice->hasFlags(Element::SliceFlag) || slice->isLocked())
        return;
    {
        HistoryPause pause(p);
        // The slice is its own receiver and keeps its corners, so no snapshot is needed.
        splitMasks(slice, slice, nullptr, QLineF(m_start, m_end), p->inputMode());
        slice->changed(false);
    }
    // Asked for after the block has ended, when the history is no longer suspended.
    HistoryStack::demandState();
    c->resetPointCache();
    c->refresh();
}
