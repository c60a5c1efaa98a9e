// What the canvas offers its own input handling and the tools: the hover hit
// test, geometric tests, selection by polygon, rectangle, primitive or mask,
// moving points through their primitives and committing the edits, queries
// of the selection, and the end of a native painting block.
#include "editor/Canvas.h"

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/PolygonRecord.h"
#include "model/Project.h"
#include "model/VectorMask.h"
#include "render/KorboOpenGLFunctions.h"

#include <QHash>
#include <QPainter>

#include <algorithm>

namespace {

// A point's key in the set of moved points: its primitive and its index
// (64 bits, so that large ids cannot overflow).
qint64 pointKey(const MapPrimitive *p, int point)
{
    // Keys stay distinct as long as point is below 65536: id 3 with point 5 gives 196613. The id
    // is widened before the multiplication, not after it.
    return qint64(p->id()) * 65536 + point;
}

bool editsMasks(const Project *project)
{
    return project && project->editMode() == 1;
}

// Adds to the selection every point of the shown group's entries (of the
// current entry alone in solo editing) whose kind is in kindMask and whose
// position passes the test: the lasso and the rectangle select alike.
template <typename Inside>
void appendPointsWhere(CanvasPointCache &c, const CanvasPrimitive *current, bool solo, int shownGroupId, int kindMask,
                       Inside inside)
{
    for (int i = 0; i < c.entries.size(); ++i) {
        const CanvasPrimitive *e = c.entries[i];
        // In solo editing without a current entry, this skips all entries and nothing is selected.
        if ((solo && e != current) || !e->primitive || e->primitive->parentId() != shownGroupId)
            continue;
        for (int j = 0; j < e->points.size(); ++j) {
            const CanvasPoint &p = e->points[j];
            // Tests the cached position, without any pending offset.
            if ((p.kind & kindMask) && inside(p.pos))
                c.selection.append(CanvasPointIndex{i, 0, j});
        }
    }
}

} // namespace

// ------------------------------------------------------------------ cache records

void CanvasPointCache::addHover(CanvasPrimitive *entry, int handle, int point)
{
    hoverList.append(CanvasPointIndex{indexOf(entry), quint8(handle), point});
    updateHighlights();
}

QList<CanvasPointIndex> CanvasPointCache::movingPoints() const
{
    // Selected points first, then hovered ones not yet in the list, so a point that is both is
    // moved once: selection A, B with hover B, C gives A, B, C.
    QList<CanvasPointIndex> moving = selection;
    for (const CanvasPointIndex &r : hoverList) {
        if (!moving.contains(r))
            moving.append(r);
    }
    return moving;
}

void CanvasPointCache::mergeHover(bool toggle)
{
    // Without toggle the hovered points replace the selection, so an empty hover list clears it.
    // With toggle each hovered point changes state: selection A, B with hover B, C leaves A, C.
    if (!toggle) {
        selection = hoverList;
    } else {
        for (const CanvasPointIndex &r : std::as_const(hoverList)) {
            if (selection.contains(r))
                selection.removeAll(r);
            else
                selection.append(r);
        }
    }
    updateSelectedFlags();
}

void CanvasPointCache::selectCurrentPoint()
{
    if (currentPoint.entry == -1 || !selection.contains(currentPoint))
        selection.append(currentPoint);
    updateSelectedFlags();
}

void CanvasPointCache::toggleCurrentPoint()
{
    const int at = currentPoint.entry == -1 ? -1 : selection.indexOf(currentPoint);
    if (at >= 0)
        selection.removeAt(at);
    else
        selection.append(currentPoint);
    updateSelectedFlags();
}

void CanvasPointCache::setCurrentPoint(CanvasPrimitive *entry, int handle, int point)
{
    currentPoint = CanvasPointIndex{indexOf(entry), quint8(handle), point};
}

// ------------------------------------------------------------------ hit test

bool Canvas::nearSegment(const QPointF &start, const QPointF &end) const
{
    // Measured in view coordinates, so the grab distance stays the same on screen at any zoom.
    return distanceToSegment(mapToView(m_mousePos), mapToView(start), mapToView(end)) < EdgeHitPx;
}

// Counts the edges that lie to the right of p at its height; an odd count means inside. For the
// square (0,0), (1,0), (1,1), (0,1) and p = (0.5, 0.5), the right edge gives 0.25 and counts, the
// left gives -0.25 and does not, so the count is 1. With n = 0 the answer is false.
bool Canvas::pointInCornerPolygon(const QPointF *points, int n, const QPointF &p)
{
    int crossings = 0;
    for (int i = 0; i < n; ++i) {
        const QPointF &a = points[i];
        const QPointF &b = points[(i + 1) % n];
        const QPointF &lower = a.y() <= b.y() ? a : b;
        const QPointF &upper = a.y() <= b.y() ? b : a;
        // The lower end is excluded and the upper included, so a corner shared by two edges that
        // continue upwards is counted once, and horizontal edges are never counted.
        if (!(p.y() > lower.y() && p.y() <= upper.y()))
            continue;
        // p strictly left of the edge directed from its lower to its upper end.
        const double halfCross =
            0.5 * ((upper.x() - lower.x()) * (p.y() - lower.y()) - (upper.y() - lower.y()) * (p.x() - lower.x()));
        if (halfCross > 1e-9)
            ++crossings;
    }
    return (crossings & 1) != 0;
}

// Edge i runs from point i to the next, and the last one closes the polygon: with four points,
// edge 3 joins points 3 and 0. If nothing is nearer than maxDistance, *edge becomes -1; edge
// itself may be null.
bool Canvas::nearestPolygonEdge(const QPolygonF &polygon, const QPointF &p, double maxDistance, int *edge)
{
    double best = 10000000.0;
    int found = -1;
    const int n = polygon.size();
    for (int i = 0; i < n; ++i) {
        const double d = distanceToSegment(p, polygon[i], polygon[(i + 1) % n]);
        // Strictly smaller, so of two edges at equal distance the first is kept.
        if (d < maxDistance && d < best) {
            best = d;
            found = i;
        }
    }
    if (edge)
        *edge = found;
    return found != -1;
}

void Canvas::polygonToView(QPolygonF &polygon) const
{
    for (QPointF &p : polygon)
        p = mapToView(p);
}

// The result tells hitTest() whether to go on with other entries, not whether something was hit.
// False comes only from the centre handle; a corner or edge hit returns true, so corners of
// several primitives lying on one spot are hovered together.
bool Canvas::hitTestPrimitive(CanvasPrimitive *entry)
{
    if (!entry || !entry->active || !entry->renderable || !entry->primitive || entry->primitive->isLocked())
        return true;
    const bool pickable = m_project->inputMode() ? entry->sharesCurrentSource : entry->meshValid;
    if (!pickable || !m_slicePointsPickable)
        return true;
    CanvasPointCache &c = m_caches[0];
    const QPointF pointer = mapToView(m_mousePos);
    const int n = std::min({entry->cornerCount, int(entry->points.size()), 4});

    // Tested before the corners, so the handle wins where they overlap. It hovers all corners,
    // which makes the whole primitive move.
    if (m_project->option(Project::ShowLabels) && !m_project->manyPrimitives()
        && QLineF(pointer, entry->centre).length() < entry->handleRadius) {
        for (int i = 0; i < n; ++i)
            c.addHover(entry, 0, i);
        return false;
    }
    // Each round tests a corner and then the edge leaving it, and the first hit ends the loop.
    for (int i = 0; i < n; ++i) {
        if (QLineF(pointer, entry->viewCorners[i]).length() < CornerHitPx) {
            c.addHover(entry, 0, i);
            return true;
        }
        const int j = (i + 1) % n;
        // Pending offsets are added, so the edge is tested where the points now stand and not
        // where they were cached.
        const QPointF a = entry->points[i].pos + entry->points[i].pendingOffset;
        const QPointF b = entry->points[j].pos + entry->points[j].pendingOffset;
        // Near its far corner the edge is passed over, so that the next round can hover that
        // corner alone instead of both ends.
        if (nearSegment(a, b) && !(QLineF(pointer, entry->viewCorners[j]).length() < CornerHitPx)) {
            // An edge grab: both ends move.
            c.addHover(entry, 1, i);
            c.addHover(entry, 0, j);
            return true;
        }
    }
    return true;
}

void Canvas::hitTest()
{
    CanvasPointCache &c = m_caches[0];
    // Cleared before the early return, so no old hover remains when there is no current primitive.
    c.hoverList.clear();
    c.updateHighlights();
    CanvasPrimitive *current = currentPrimitiveEntry();
    if (!current || !m_project)
        return;
    const bool solo = m_project->option(Project::SoloEdit);

    if (!editsMasks(m_project)) {
        if (solo) {
            hitTestPrimitive(current);
            return;
        }
        // The current primitive goes first, so its centre handle takes precedence over all others.
        if (!hitTestPrimitive(current))
            return;
        for (CanvasPrimitive *e : std::as_const(c.entries)) {
            if (e != current && !hitTestPrimitive(e))
                return;
        }
        return;
    }

    // Mask editing: the nodes first.
    const QPointF pointer = mapToView(m_mousePos);
    for (CanvasPrimitive *e : std::as_const(c.entries)) {
        if (!e->primitive || e->primitive->isLocked() || e->primitive->isHiddenInEditor())
            continue;
        if (solo && e != current)
            continue;
        // No mask has the number -2, so the first node is always tested. After a hit the mask's
        // other nodes are skipped, which hovers at most one node per mask; this works because
        // rebuildCache() stores the nodes mask by mask.
        int lastMask = -2;
        bool hit = false;
        for (int j = e->cornerCount; j < e->points.size(); ++j) {
            const CanvasPoint &p = e->points[j];
            if (p.group == lastMask)
                continue;
            if (QLineF(pointer, mapToView(p.pos + p.pendingOffset)).length() < CornerHitPx) {
                c.addHover(e, 0, j);
                lastMask = p.group;
                hit = true;
                if (solo)
                    break;
            }
        }
        if (solo && hit)
            break;
    }
    // Nodes take precedence: outlines are tried only when no node is under the pointer.
    if (!c.hoverList.isEmpty())
        return;

    // Then the outlines: touching one hovers all the nodes of its mask.
    const bool inputMap = m_project->inputMode();
    for (CanvasPrimitive *e : std::as_const(c.entries)) {
        auto *slice = qobject_cast<Area *>(e->primitive);
        if (!slice || slice->isLocked() || slice->isHiddenInEditor() || (solo && e != current))
            continue;
        const QList<PolygonRecord> &masks = inputMap ? slice->inputMaskPolygons() : slice->outputMaskPolygons();
        for (int m = 0; m < masks.size(); ++m) {
            // A copy, because polygonToView() converts in place. The record's polygon includes the
            // curve samples that are missing from the cache, so the test follows the curve and not
            // straight lines between nodes.
            QPolygonF outline = masks[m].polygon;
            polygonToView(outline);
            int edge = -1;
            if (!nearestPolygonEdge(outline, pointer, MaskOutlineHitPx, &edge))
                continue;
            for (int j = 0; j < e->points.size(); ++j) {
                if (e->points[j].kind == CanvasPoint::MaskNode && e->points[j].group == m)
                    c.addHover(e, 0, j);
            }
        }
    }
}

int Canvas::updateHoveredPoints()
{
    hitTest();
    return m_caches[0].hoverList.size();
}

// ------------------------------------------------------------------ after mask edits

void Canvas::resetPointCache()
{
    // Hover list and current point name points by index, and a mask edit can shift those: removing
    // one node moves each later node of the entry down by one. Both are therefore reset before the
    // rebuild.
    CanvasPointCache &c = m_caches[0];
    c.clearEntries();
    c.hoverList.clear();
    c.updateHighlights();
    c.currentPoint = CanvasPointIndex{0, 0, 0};
    c.updateSelectedFlags();
    c.updateHighlights();
    rebuildCache(m_project && m_project->inputMode());
}

// Finds the cached point by mask and node number, since its place in the entry also depends on the
// corners and the masks before it. If there is no such node, the current point stays and no signal
// is sent.
void Canvas::setCurrentMaskPoint(const MapPrimitive *slice, int nodeIndex, int maskIndex)
{
    if (maskIndex < 0 || !slice)
        return;
    CanvasPointCache &c = m_caches[0];
    const int entry = entryIndexOfId(slice->id());
    CanvasPrimitive *e = c.at(entry);
    if (!e)
        return;
    for (int j = 0; j < e->points.size(); ++j) {
        const CanvasPoint &p = e->points[j];
        if (p.kind == CanvasPoint::MaskNode && p.group == maskIndex && p.index == nodeIndex) {
            c.setCurrentPoint(e, 0, j);
            emit focusChanged();
            return;
        }
    }
}

// ------------------------------------------------------------------ selection

void Canvas::selectPointsInPolygon(const QPolygonF &polygon)
{
    // Adds to the selection instead of replacing it. The winding rule also counts areas where the
    // lasso crosses itself; the odd-even rule could leave holes there.
    if (polygon.size() < 4 || !m_project)
        return;
    appendPointsWhere(m_caches[0], currentPrimitiveEntry(), m_project->option(Project::SoloEdit), m_shownGroupId,
                      m_pointKindMask, [&polygon](const QPointF &p) { return polygon.containsPoint(p, Qt::WindingFill); });
    m_caches[0].updateSelectedFlags();
    notifySelection();
}

void Canvas::selectPointsInRect(const QRectF &rect)
{
    // Only a zero width or height is refused. A rectangle dragged up or to the left has a negative
    // size, which QRectF::contains() can handle.
    if (rect.width() == 0.0 || rect.height() == 0.0 || !m_project)
        return;
    appendPointsWhere(m_caches[0], currentPrimitiveEntry(), m_project->option(Project::SoloEdit), m_shownGroupId,
                      m_pointKindMask, [&rect](const QPointF &p) { return rect.contains(p); });
    m_caches[0].updateSelectedFlags();
    notifySelection();
}

void Canvas::selectCurrentPrimitivePoints()
{
    // Outside mask editing only; selectCurrentMaskPoints() is the counterpart, and both leave a
    // locked selection alone.
    if (!m_project || editsMasks(m_project) || m_selectionLocked)
        return;
    CanvasPointCache &c = m_caches[0];
    c.selection.clear();
    c.updateSelectedFlags();
    if (CanvasPrimitive *e = currentPrimitiveEntry()) {
        for (int j = 0; j < e->cornerCount && j < e->points.size(); ++j)
            c.appendSelection(e, 0, j);
    }
    c.updateSelectedFlags();
    notifySelection();
}

void Canvas::selectCurrentMaskPoints()
{
    CanvasPointCache &c = m_caches[0];
    if (!m_project || !editsMasks(m_project) || m_selectionLocked || c.currentPoint.entry == -1)
        return;
    const CanvasPoint *current = c.pointAt(c.currentPoint);
    if (!current)
        return;
    // The current point decides which mask is meant. Its number is read before the selection is
    // replaced.
    const int group = current->group;
    c.selection.clear();
    c.updateSelectedFlags();
    if (CanvasPrimitive *e = currentPrimitiveEntry()) {
        for (int j = 0; j < e->points.size(); ++j) {
            if (e->points[j].group == group)
                c.appendSelection(e, 0, j);
        }
    }
    c.updateSelectedFlags();
    notifySelection();
}

void Canvas::clearSelection()
{
    // Unlike clearSelectionAndNotify(), this respects the selection lock.
    if (m_selectionLocked)
        return;
    clearSelectionAndNotify();
}

// With anyPoint one selected point of any kind is enough; otherwise all corners are needed. The
// result is a set, so its order means nothing.
QSet<MapPrimitive *> Canvas::selectedPrimitives(bool anyPoint) const
{
    const CanvasPointCache &c = m_caches[0];
    QSet<MapPrimitive *> out;
    QHash<MapPrimitive *, int> cornersLeft;
    for (const CanvasPointIndex &r : c.selection) {
        const CanvasPoint *p = c.pointAt(r);
        if (!p)
            continue;
        const CanvasPrimitive *e = c.entries[r.entry];
        if (!e->primitive)
            continue;
        if (anyPoint) {
            out.insert(e->primitive);
            continue;
        }
        // Mask nodes carry their mask's number, zero or more, and must not count as corners.
        if (p->group >= 0)
            continue;
        auto it = cornersLeft.find(e->primitive);
        // Counts down the corners still missing: for four corners the records leave 3, 2, 1, 0 and
        // the primitive is taken, while three records leave 1 and it is not.
        if (it == cornersLeft.end())
            cornersLeft.insert(e->primitive, e->cornerCount - 1);
        else
            --it.value();
    }
    for (auto it = cornersLeft.cbegin(); it != cornersLeft.cend(); ++it) {
        if (it.value() <= 0)
            out.insert(it.key());
    }
    return out;
}

// ------------------------------------------------------------------ moving points

void Canvas::movePoints(const QList<CanvasPointIndex> &points, const QPointF &offset, bool currentOnly)
{
    // Works in two passes. The first marks the pending offsets on the cached points, the second
    // writes each touched primitive's new positions to its mask nodes and corner parameters. All
    // offsets must be set before the second pass reads an entry's displaced points.
    if (!m_project)
        return;
    CanvasPointCache &c = m_caches[0];
    const MapPrimitive *current = m_project->currentPrimitive();
    const bool inputMap = m_project->inputMode();

    QSet<qint64> keys;
    QList<CanvasPrimitive *> touched;
    for (const CanvasPointIndex &r : points) {
        CanvasPrimitive *e = c.at(r.entry);
        if (!e || !e->primitive)
            continue;
        if (currentOnly && e->primitive != current)
            continue;
        if (r.point < 0 || r.point >= e->points.size() || e->primitive->isLocked())
            continue;
        // Assigned, not added: calls with 5 and then 8 on the same cached point leave an offset of
        // 8, not 13.
        e->points[r.point].pendingOffset = offset;
        keys.insert(pointKey(e->primitive, r.point));
        touched.append(e);
    }

    QVector<MapPrimitive *> changed;
    QSet<CanvasPrimitive *> done;
    for (CanvasPrimitive *e : std::as_const(touched)) {
        // An entry is in the list once for each of its moved points but must be written only once.
        if (done.contains(e))
            continue;
        done.insert(e);
        MapPrimitive *p = e->primitive;
        QVector<QPointF> displaced(e->points.size());
        e->allDisplacedPoints(displaced.data());
        const int n = std::min(e->cornerCount, int(e->points.size()));

        if (auto *slice = qobject_cast<Area *>(p)) {
            const QList<VectorMask *> &masks = inputMap ? slice->inputMasks() : slice->outputMasks();
            // k runs on across all masks, in the order in which rebuildCache() stored the nodes.
            // With four corners and masks of three and five nodes, node 1 of the second mask has k
            // = 4 and is point 8.
            int k = 0;
            bool maskMoved = false;
            for (VectorMask *mask : masks) {
                for (int i = 0; i < mask->nodes.size(); ++i, ++k) {
                    const int point = n + k;
                    if (point >= displaced.size() || !keys.contains(pointKey(p, point)))
                        continue;
                    QPointF position = displaced[point];
                    // Relative masks keep their nodes in the slice's unit square,
                    // so they follow the slice when its corners move later.
                    if (!mask->absoluteCoordinates.toBool())
                        position = slice->fromAreaOnMap(position, inputMap);
                    VectorFigureNode &node = mask->nodes[i];
                    // Taken after the conversion, so it is in the same coordinates as the node.
                    // Moving both handles by it keeps the shape of the curve around the node.
                    const QPointF change = position - node.point;
                    node.point = position;
                    node.handleIn += change;
                    node.handleOut += change;
                    // The mask holds its points a second time as a list of its own, which has to
                    // stay in step with the nodes.
                    if (i < mask->size())
                        (*mask)[i] = position;
                    maskMoved = true;
                }
            }
            if (maskMoved) {
                m_cacheInvalid = true;
                slice->changed(false);
            }
        }

        const QList<Parameter *> &corners = inputMap ? p->inputCornerParameters() : p->outputCornerParameters();
        const MapPrimitive *group = p->parentGroup();
        // Corners of a primitive inside a group are stored relative to that group, so they are
        // converted first. The group != p test keeps a primitive from being treated as its own
        // parent.
        const bool inGroup = group && group != p && group->hasFlags(Element::MapPrimitiveFlag);
        for (int j = 0; j < n; ++j) {
            if (!keys.contains(pointKey(p, j)) || 2 * j + 1 >= corners.size())
                continue;
            QPointF position = displaced[j];
            if (inGroup)
                position = group->fromAreaOnMap(position, inputMap);
            // x and y alternate in the list: corner 2 uses parameters 4 and 5. The bounds test
            // above makes sure that both exist.
            corners[2 * j]->setNormalizedValue(position.x());
            corners[2 * j + 1]->setNormalizedValue(position.y());
        }
        p->invalidateGeometry();
        // The primitive's change asks for a rebuild of the cached positions.
        m_cacheInvalid = true;
        if (!changed.contains(p))
            changed.append(p);
    }

    for (const CanvasPointIndex &r : points) {
        if (CanvasPrimitive *e = c.at(r.entry))
            e->updateHandles(this);
    }
    // Announces a change in progress; commitPointEdits() later sends elementsChanged for the
    // finished edit.
    if (m_workContext)
        emit m_workContext->elementsChanging(QVector<Element *>(changed.begin(), changed.end()));
}

void Canvas::moveSelection(const QPointF &offset, bool currentOnly)
{
    movePoints(m_caches[0].selection, offset, currentOnly);
    // The press position follows the pointer, so an offset measured from it next time covers only
    // the new movement.
    m_pressPos = m_mousePos;
}

void Canvas::commitPointEdits(const QList<CanvasPointIndex> &points)
{
    // Several points of one primitive lead to a single entry in the list, so each primitive is
    // clamped and reported once.
    const CanvasPointCache &c = m_caches[0];
    QVector<MapPrimitive *> primitives;
    for (const CanvasPointIndex &r : points) {
        const CanvasPrimitive *e = c.at(r.entry);
        if (e && e->primitive && !primitives.contains(e->primitive))
            primitives.append(e->primitive);
    }
    primitivesEdited(primitives);
}

void Canvas::primitivesEdited(const QVector<MapPrimitive *> &primitives)
{
    // Clamping comes before the signal, so that receivers see the final values. It touches only
    // the corners of the map being edited.
    if (m_project && !m_project->option(Project::AllowOutside)) {
        for (MapPrimitive *p : primitives)
            p->clampCornerParameters(m_project->inputMode());
    }
    if (m_workContext)
        emit m_workContext->elementsChanged(QVector<Element *>(primitives.begin(), primitives.end()));
}

void Canvas::primitiveEdited(MapPrimitive *primitive)
{
    if (primitive)
        primitivesEdited({primitive});
}

// ------------------------------------------------------------------ native painting

void Canvas::beginNativePainting(QPainter *painter)
{
    const QTransform t = painter->deviceTransform();
    // Spreads the 3x3 transform over a 4x4 matrix and leaves z alone. QTransform multiplies row
    // vectors, so its rows land where OpenGL expects columns: x becomes m11 * x + m21 * y + dx,
    // with dx in element 12.
    const GLfloat matrix[16] = {GLfloat(t.m11()), GLfloat(t.m12()), 0, GLfloat(t.m13()),
                                GLfloat(t.m21()), GLfloat(t.m22()), 0, GLfloat(t.m23()),
                                0,                0,                1, 0,
                                GLfloat(t.dx()),  GLfloat(t.dy()),  0, GLfloat(t.m33())};
    painter->beginNativePainting();
    KorboOpenGLFunctions *f = m_glFunctions;
    // The painter is already in its native block at this point, so endNativePainting() must still
    // be called; it pops matrices only under the same condition.
    if (!f)
        return;
    // The viewport needs physical pixels: a device of 400 by 300 with a ratio of 2 gives 800 by
    // 600.
    const qreal dpr = painter->device()->devicePixelRatioF();
    const int w = int(painter->device()->width() * dpr);
    const int h = int(painter->device()->height() * dpr);
    f->glViewport(0, 0, w, h);
    f->glMatrixMode(GL_PROJECTION);
    f->glPushMatrix();
    f->glLoadIdentity();
    // Bottom is h and top is 0, so y grows downwards as it does in QPainter.
    f->glOrtho(0, w, h, 0, -999999, 999999);
    f->glMatrixMode(GL_MODELVIEW);
    f->glPushMatrix();
    f->glLoadMatrixf(matrix);
    f->glMatrixMode(GL_TEXTURE);
    f->glPushMatrix();
    f->glLoadIdentity();
    f->glColor4f(1, 1, 1, 1);
}

void Canvas::endNativePainting(QPainter *painter)
{
    // Undoes the three pushes of beginNativePainting(). Each matrix mode has its own stack, so the
    // mode is selected before each pop, and all of it happens before the painter takes over again.
    if (KorboOpenGLFunctions *f = m_glFunctions) {
        f->glMatrixMode(GL_TEXTURE);
        f->glPopMatrix();
        f->glMatrixMode(GL_MODELVIEW);
        f->glPopMatrix();
        f->glMatrixMode(GL_PROJECTION);
        f->glPopMatrix();
    }
    painter->endNativePainting();
}
