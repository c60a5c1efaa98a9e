// The canvas point cache: rebuild, selection notifier, selection queries, the
// slots that keep the cache in step with the project, and the map-switch
// animation.
#include "editor/Canvas.h"

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/PolygonRecord.h"
#include "model/Project.h"

#include <algorithm>

namespace {

// Compares addresses only, so the listed elements are not dereferenced.
bool primitiveListed(const QList<Element *> &elements, const MapPrimitive *p)
{
    for (const Element *e : elements) {
        if (e == p)
            return true;
    }
    return false;
}

} // namespace

// Refills cache 0 for the map given by inputMap, which need not be the project's own:
// startMapSwitchAnimation() asks for both maps in turn. Entry i stands for primitive i of
// orderedPrimitives(false), and selection, hover and current point all name points by such
// indices.
void Canvas::rebuildCache(bool inputMap)
{
    // A held arrow's burst moves the positions cached at its start; the new
    // cache takes the positions it reached, so the burst goes on from there
    // (committed while the old cache still names its points).
    restartNudgeBurst();
    CanvasPointCache &c = m_caches[0];
    c.clearEntries();
    // Without a project an empty cache is the correct one, so it counts as valid.
    if (!m_project) {
        m_cacheInvalid = false;
        return;
    }
    const QList<MapPrimitive *> list = m_project->orderedPrimitives(false);
    const MapPrimitive *current = m_project->currentPrimitive();
    // With no current primitive the group is -1, and only primitives whose parentId() is -1 can
    // become active.
    const int group = current ? current->parentId() : -1;
    m_project->updateAllPrimitives();

    for (MapPrimitive *p : list) {
        auto *e = new CanvasPrimitive(p, p->cornerCount());
        const bool editable = inputMap ? p->editableOnInput() : p->editableOnOutput();
        e->active = editable && p->parentId() == group;
        const bool hidden = p->isHiddenInEditor();
        // A hidden primitive gets false for both flags. hitTestPrimitive() needs the first on the
        // input map and the second on the output map, so hidden corners cannot be picked on
        // either.
        e->sharesCurrentSource = !hidden && p->sharesCurrentSource();
        e->meshValid = !hidden && p->isMeshValid();
        c.entries.append(e);
        if (!p->isRenderable()) {
            // Kept with blank points so that indices stay aligned with the project.
            e->renderable = false;
            for (int i = 0; i < e->cornerCount; ++i) {
                CanvasPoint point;
                point.index = i;
                e->points.append(point);
            }
            continue;
        }
        e->renderable = true;
        const QPolygonF polygon = inputMap ? p->absoluteInputPolygon() : p->absoluteOutputPolygon();
        // At most four corners are taken: a polygon of six points gives four, one of three gives
        // three.
        const int corners = std::min(int(polygon.size()), 4);
        for (int i = 0; i < corners; ++i) {
            CanvasPoint point;
            point.kind = CanvasPoint::Corner;
            point.pos = polygon[i];
            point.index = i;
            e->points.append(point);
        }
        // From here on cornerCount is also the index of the first mask node: points below it are
        // corners, points from it on are nodes. selectAllPoints(), hitTest() and movePoints()
        // depend on this split.
        e->cornerCount = corners;
        if (const auto *slice = qobject_cast<const Area *>(p)) {
            const QList<PolygonRecord> &masks = inputMap ? slice->inputMaskPolygons() : slice->outputMaskPolygons();
            for (int m = 0; m < masks.size(); ++m) {
                const PolygonRecord &record = masks[m];
                // The shorter list sets the limit, so neither is read past its end. With
                // nodeIndices 0, -1, -1, 1 and four corners, the two real nodes become points 4
                // and 5, keeping node indices 0 and 1.
                const int count = std::min(int(record.polygon.size()), int(record.nodeIndices.size()));
                for (int j = 0; j < count; ++j) {
                    // Curve samples between nodes are drawn, not cached.
                    if (record.nodeIndices[j] < 0)
                        continue;
                    CanvasPoint node;
                    node.kind = CanvasPoint::MaskNode;
                    node.pos = record.polygon[j];
                    node.index = record.nodeIndices[j];
                    node.group = m;
                    e->points.append(node);
                }
            }
        }
        e->updateHandles(this);
    }
    // The entries are new objects, so highlights and selected flags are worked out again once all
    // of them are in place.
    c.updateHighlights();
    c.updateSelectedFlags();
    m_cacheInvalid = false;
}

// Counts the selection records that name a corner of entry i; mask nodes have higher point indices
// and do not count. With four corners, three selected corners plus two nodes give 3, which is not
// full.
bool Canvas::isEntryFullySelected(int i) const
{
    const CanvasPointCache &c = m_caches[0];
    const CanvasPrimitive *e = c.at(i);
    // An entry without corners must stop here, or 0 >= 0 would report it as fully selected.
    if (!e || e->cornerCount <= 0)
        return false;
    int count = 0;
    for (const CanvasPointIndex &r : c.selection) {
        if (r.entry == i && r.point < e->cornerCount)
            ++count;
    }
    return count >= e->cornerCount;
}

// Carries the point selection over to the primitives: one is selected when all its corners are. If
// the current primitive is no longer full, the first full entry takes its place.
void Canvas::notifySelection()
{
    CanvasPointCache &c = m_caches[0];
    // currentEntryIndex() answers 0 when there is no current primitive, so that case is turned
    // into -1 here.
    const int currentIndex = m_project && m_project->currentPrimitive() ? currentEntryIndex() : -1;
    bool takeOver = currentIndex >= 0 && currentIndex < c.count() && !isEntryFullySelected(currentIndex);
    if (c.entries.isEmpty())
        return;
    bool changed = false;
    // Making an entry current rebuilds the cache: entries are looked up again
    // by index on every round.
    for (int i = 0; i < c.entries.size(); ++i) {
        MapPrimitive *p = c.entries[i]->primitive;
        const bool full = isEntryFullySelected(i);
        // Say entry 0 is current with two of four corners selected, and entries 1 and 2 are full:
        // entry 1 becomes current, and entry 2 then takes the plain branch below and is only
        // marked selected.
        if (full && takeOver) {
            if (m_project->currentPrimitive() != p) {
                m_project->setCurrentPrimitive(p);
                m_project->selectCurrentOnly();
                emit m_project->currentPrimitiveChanged();
                changed = true;
            }
            takeOver = false;
            continue;
        }
        if (p && p->isSelected() != full) {
            p->setSelected(full);
            emit p->selectedChanged();
            changed = true;
        }
    }
    // Sent once, after the loop, and only when a primitive's state changed. Selecting a single
    // further corner may therefore send nothing from here.
    if (changed)
        emit selectionChanged();
}

// With an empty selection no entry is full, so notifySelection() deselects the cached primitives
// and leaves the current one in place. The selection lock is not looked at here; callers that
// honour it test it first.
void Canvas::clearSelectionAndNotify()
{
    m_caches[0].selection.clear();
    m_caches[0].updateSelectedFlags();
    notifySelection();
}

void Canvas::selectAllPoints()
{
    CanvasPointCache &c = m_caches[0];
    if (!m_project)
        return;
    const MapPrimitive *current = m_project->currentPrimitive();
    const bool maskEditing = m_project->editMode() == 1;
    const bool soloEdit = m_project->option(Project::SoloEdit);
    for (int i = 0; i < c.entries.size(); ++i) {
        const CanvasPrimitive *e = c.entries[i];
        if (!e->primitive || e->primitive->parentId() != m_shownGroupId)
            continue;
        const bool isCurrent = e->primitive == current;
        // Mask editing and solo editing both confine the selection to the current primitive.
        if ((maskEditing || soloEdit) && !isCurrent)
            continue;
        // The range follows the layout of the points: with four corners and seven points, corner
        // editing covers 0 to 3 and mask editing 4 to 6.
        const int from = maskEditing ? e->cornerCount : 0;
        const int to = maskEditing ? int(e->points.size()) : std::min(e->cornerCount, int(e->points.size()));
        for (int j = from; j < to; ++j) {
            // Point kinds are bits, tested against the mask that resetCurrentPoint() sets for the
            // edit mode.
            if (e->points[j].kind & m_pointKindMask)
                c.selection.append(CanvasPointIndex{i, 0, j});
        }
    }
    c.updateSelectedFlags();
    notifySelection();
}

// Works in the opposite direction to notifySelection(): the primitives' selected flags decide
// which corners are selected. It does not call notifySelection(), which would write those flags
// back from the points.
void Canvas::syncPointSelection(const QList<Element *> &elements)
{
    CanvasPointCache &c = m_caches[0];
    for (int i = 0; i < c.entries.size(); ++i) {
        const CanvasPrimitive *e = c.entries[i];
        if (!primitiveListed(elements, e->primitive))
            continue;
        for (int j = 0; j < e->cornerCount; ++j) {
            if (e->primitive->isSelected())
                c.selection.append(CanvasPointIndex{i, 0, j});
            else
                c.removeIndex(i, 0, j);
        }
    }
    c.updateSelectedFlags();
    emit selectionChanged();
}

// Returns -1 for an empty cache or a current primitive that has no entry, but 0 when there is no
// current primitive. A caller that must tell the last case apart has to ask the project itself.
int Canvas::currentEntryIndex() const
{
    if (m_caches[0].entries.isEmpty())
        return -1;
    const MapPrimitive *current = m_project ? m_project->currentPrimitive() : nullptr;
    if (!current)
        return 0;
    return entryIndexOfId(current->id());
}

CanvasPrimitive *Canvas::currentPrimitiveEntry() const
{
    const MapPrimitive *current = m_project ? m_project->currentPrimitive() : nullptr;
    if (!current)
        return nullptr;
    return m_caches[0].at(entryIndexOfId(current->id()));
}

// Gives the corners of the current primitive as displayed, including offsets not yet written back.
// On false, corners is left untouched.
bool Canvas::currentCornersShown(QVector<QPointF> *corners) const
{
    const CanvasPrimitive *entry = currentPrimitiveEntry();
    if (!entry || !entry->primitive)
        return false;
    const MapPrimitive *p = entry->primitive;
    const bool inputMap = m_project->inputMode();
    const bool editable = inputMap ? p->editableOnInput() : p->editableOnOutput();
    // The next paint takes the cached positions from the primitives again:
    // theirs are the ones shown then.
    const bool stale = m_cacheInvalid && !m_animating && !m_heldArrows.any();
    if (editable && entry->renderable && !stale) {
        // The vector must have its size before displacedPoints() writes through the bare pointer.
        corners->resize(std::min(entry->cornerCount, int(entry->points.size())));
        entry->displacedPoints(corners->data());
    } else {
        *corners = inputMap ? p->absoluteInputPolygon() : p->absoluteOutputPolygon();
    }
    return true;
}

int Canvas::entryIndexOfId(int id) const
{
    const QList<CanvasPrimitive *> &entries = m_caches[0].entries;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i]->primitive && entries[i]->primitive->id() == id)
            return i;
    }
    return -1;
}

CanvasPointRef Canvas::currentPointRef() const
{
    const CanvasPointCache &c = m_caches[0];
    if (c.currentPoint.entry == -1)
        return CanvasPointRef();
    const CanvasPoint *p = c.pointAt(c.currentPoint);
    if (!p)
        return CanvasPointRef();
    // pointAt() has found the point, so the entry index is in range. The last field, which
    // selectedPoints() fills with the point's kind, is -1 here.
    return CanvasPointRef{c.entries[c.currentPoint.entry]->primitive, p->group, p->index, -1};
}

QList<CanvasPointRef> Canvas::selectedPoints() const
{
    const CanvasPointCache &c = m_caches[0];
    QList<CanvasPointRef> refs;
    for (const CanvasPointIndex &r : c.selection) {
        if (const CanvasPoint *p = c.pointAt(r))
            refs.append(CanvasPointRef{c.entries[r.entry]->primitive, p->group, p->index, p->kind});
    }
    // The current point stands in only when no selection record led to a cached point.
    if (refs.isEmpty() && c.currentPoint.entry != -1) {
        if (const CanvasPoint *p = c.pointAt(c.currentPoint))
            refs.append(CanvasPointRef{c.entries[c.currentPoint.entry]->primitive, p->group, p->index, p->kind});
    }
    return refs;
}

void Canvas::updateAllHandles()
{
    for (CanvasPrimitive *e : std::as_const(m_caches[0].entries)) {
        if (e->renderable)
            e->updateHandles(this);
    }
}

// Sets the current point and the mask of selectable kinds together, to suit the edit mode. Needs
// an up-to-date cache, since it looks up the current entry's index and corner count.
void Canvas::resetCurrentPoint()
{
    CanvasPointCache &c = m_caches[0];
    c.currentPoint = CanvasPointIndex{0, 0, 0};
    const int a = currentEntryIndex();
    if (a >= 0 && m_project) {
        if (m_project->editMode() != 1) {
            c.currentPoint = CanvasPointIndex{a, 0, 0};
            m_pointKindMask = 1;
        } else {
            m_pointKindMask = 6;
            const auto *slice = qobject_cast<const Area *>(m_project->currentPrimitive());
            const bool hasMask =
                slice && !(m_project->inputMode() ? slice->inputMasks() : slice->outputMasks()).isEmpty();
            // The first mask node follows the corners, so with four corners it is point 4. Without
            // a mask the current point stays at {0, 0, 0}.
            if (hasMask && c.at(a))
                c.currentPoint = CanvasPointIndex{a, 0, c.at(a)->cornerCount};
        }
    }
    emit focusChanged();
}

// ------------------------------------------------------------------ slots

void Canvas::areasCountChanged()
{
    // Set before the early return, so that the cache stays marked for a rebuild when there is no
    // current primitive.
    m_cacheInvalid = true;
    if (!m_project || !m_project->currentPrimitive())
        return;
    CanvasPointCache &c = m_caches[0];
    // Selection records hold entry indices, which shift when primitives come or go: once entry 1
    // is gone, a record for entry 2 would name the former entry 3. So they are dropped before the
    // rebuild.
    c.selection.clear();
    c.updateSelectedFlags();
    rebuildCache(m_project->inputMode());
    notifySelection();
    const MapPrimitive *current = m_project->currentPrimitive();
    const int a = current ? entryIndexOfId(current->id()) : -1;
    if (a >= 0)
        c.currentPoint = CanvasPointIndex{a, 0, 0};
}

// The element is still alive: its entries go from the live cache and from
// the two copies a map-switch animation draws from, so no pass draws it.
void Canvas::elementDeleting(int id)
{
    bool removed = false;
    // The call stands before the || on purpose: the other way round, the first removal would
    // short-circuit the rest and leave the entry in the remaining caches.
    for (CanvasPointCache &c : m_caches)
        removed = c.removePrimitive(id) || removed;
    if (!removed)
        return;
    CanvasPointCache &c = m_caches[0];
    c.updateSelectedFlags();
    c.updateHighlights();
    m_cacheInvalid = true;
    update();
}

void Canvas::historyRestored()
{
    CanvasPointCache &c = m_caches[0];
    c.clearEntries();
    // Hovered and selected points are indices into the old entries, so both lists are emptied
    // before the rebuild creates new ones.
    c.hoverList.clear();
    c.updateHighlights();
    c.currentPoint.entry = 0;
    c.currentPoint.point = 0;
    c.updateSelectedFlags();
    c.selection.clear();
    c.updateSelectedFlags();
    m_cacheInvalid = true;
    rebuildCache(m_project && m_project->inputMode());
    notifySelection();
}

void Canvas::editModeChanged(bool)
{
    if (!m_selectionLocked)
        clearSelectionAndNotify();
    m_caches[0].hoverList.clear();
    m_caches[0].updateHighlights();
    // Comes after the clearing, and switches the selectable kinds between corners and mask nodes
    // for the new mode.
    resetCurrentPoint();
    m_cacheInvalid = true;
    update();
}

void Canvas::currentAreaChanged()
{
    m_cacheInvalid = true;
    const bool inputMap = m_project && m_project->inputMode();
    // The rebuild comes first because an entry's active flag depends on the current primitive's
    // group, and resetCurrentPoint() reads the new entries.
    rebuildCache(inputMap);
    resetCurrentPoint();
    const MapPrimitive *current = m_project ? m_project->currentPrimitive() : nullptr;
    const int group = current ? current->parentId() : -1;
    if (group == m_shownGroupId) {
        CanvasPointCache &c = m_caches[0];
        for (int i = 0; i < c.entries.size(); ++i) {
            MapPrimitive *p = c.entries[i]->primitive;
            // The flags are set here and not through notifySelection(), which could undo the
            // change: with entry 0 fully selected and entry 2 just made current, it would find
            // entry 2 not full and make entry 0 current again.
            const bool selected = p == current || isEntryFullySelected(i);
            if (p && p->isSelected() != selected) {
                p->setSelected(selected);
                emit p->selectedChanged();
            }
        }
    } else {
        // Stored before anything is selected again, since selectAllPoints(), the lasso and the
        // rectangle take only entries of this group.
        m_shownGroupId = group;
        if (!m_selectionLocked)
            clearSelectionAndNotify();
    }
    update();
}

void Canvas::inputModeChanged(bool)
{
    // Input and output masks are separate lists, so node indices selected on one map do not carry
    // over to the other; the lock is released to let the selection go.
    if (m_project && m_project->editMode() == 1)
        m_selectionLocked = false;
    if (!m_selectionLocked)
        clearSelectionAndNotify();
    if (!m_caches[0].entries.isEmpty() && m_animateMapSwitch) {
        startMapSwitchAnimation();
    } else {
        rebuildCache(m_project && m_project->inputMode());
        update();
    }
    resetCurrentPoint();
    rebuildZoomBar();
}

// ------------------------------------------------------------------ animation

void Canvas::startMapSwitchAnimation()
{
    if (m_firstPaintPending) {
        // No pass has drawn yet: the next one shows the new map at once.
        m_cacheInvalid = true;
        return;
    }
    const bool inputMap = m_project && m_project->inputMode();
    m_animating = true;
    // The order matters. Cache 1 takes the old map before the rebuild overwrites cache 0, cache 2
    // takes the new map, and the last rebuild puts cache 0 back on the old map, where the movement
    // starts.
    m_caches[1].copyFrom(m_caches[0]);
    rebuildCache(inputMap);
    m_caches[2].copyFrom(m_caches[0]);
    rebuildCache(!inputMap);
    m_animationStep = 0;
    m_animationTimer->start(AnimationTickMs);
}

void Canvas::animationTimerTick()
{
    // The step counts ticks, not elapsed time, so late ticks lengthen the animation. If a tick
    // were 20 and the length 200, the first tick would draw t = 0 and the eleventh would reach 1.0
    // and finish.
    const double t = double(m_animationStep) / AnimationLengthMs;
    if (t < 1.0) {
        CanvasPointCache &shown = m_caches[0];
        const CanvasPointCache &from = m_caches[1];
        const CanvasPointCache &to = m_caches[2];
        // The three caches can differ in length, so only entries present in all of them are moved.
        const int entries = std::min({from.count(), to.count(), shown.count()});
        for (int i = 0; i < entries; ++i) {
            CanvasPrimitive *e = shown.entries[i];
            const CanvasPrimitive *a = from.entries[i];
            const CanvasPrimitive *b = to.entries[i];
            const int corners = std::min({b->cornerCount, int(a->points.size()), int(b->points.size()),
                                          int(e->points.size())});
            for (int j = 0; j < corners; ++j) {
                const QPointF start = a->points[j].pos;
                const QPointF end = b->points[j].pos;
                // Linear between the two maps: from 100 to 300 at t = 0.25 gives 150. Only corners
                // move; mask nodes keep their old-map positions until the end.
                e->points[j].pos = start + (end - start) * t;
            }
            e->updateHandles(this);
        }
        m_animationStep += AnimationTickMs;
    } else {
        m_animationTimer->stop();
        // Cache 0 still holds old-map entries with in-between positions, so it is rebuilt from the
        // primitives for the new map before the current point is set.
        rebuildCache(m_project && m_project->inputMode());
        m_animating = false;
        resetCurrentPoint();
    }
    if (m_workContext)
        m_workContext->updateCanvas();
}
