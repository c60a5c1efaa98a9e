// The current item, the selection and the commands that act on the selected
// items' corners; the output target size.
#include "model/Project.h"

#include "model/MapPrimitive.h"
#include "model/Parameter.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <algorithm>
#include <array>

namespace {

// The current item counts as selected even while its own flag is off. current may be null, in
// which case the flag alone decides; item must not be null.
bool isSelectedOrCurrent(const MapPrimitive *item, const MapPrimitive *current)
{
    return item->isSelected() || item == current;
}

// The list holds x and y in turn, so corner 2 is read from entries 4 and 5. QList::value() gives
// null beyond the end, and a missing entry reads as 0.0.
QPointF cornerPoint(const QList<Parameter *> &list, int corner)
{
    return QPointF(list.value(2 * corner) ? list[2 * corner]->normalizedValue() : 0.0,
                   list.value(2 * corner + 1) ? list[2 * corner + 1]->normalizedValue() : 0.0);
}

// Uses the layout of cornerPoint(). A missing entry is skipped, and x and y are written
// independently of each other.
void setCornerPoint(const QList<Parameter *> &list, int corner, const QPointF &p)
{
    if (Parameter *x = list.value(2 * corner))
        x->setNormalizedValue(p.x());
    if (Parameter *y = list.value(2 * corner + 1))
        y->setNormalizedValue(p.y());
}

} // namespace

// Accepts only the very object the project holds under that id; null or a stranger with the same
// id leaves no current item. Flags and signals are left to the caller, which follows with
// selectCurrentOnly() and currentPrimitiveChanged().
void Project::setCurrentPrimitive(MapPrimitive *item)
{
    m_current = (item && m_primitives.value(item->id()) == item) ? item : nullptr;
}

// With no current item this deselects everything.
void Project::selectCurrentOnly()
{
    for (MapPrimitive *item : std::as_const(m_primitives)) {
        const bool selected = item == m_current;
        // Skipping items already in the right state keeps selectedChanged() to real changes.
        if (item->isSelected() == selected)
            continue;
        item->setSelected(selected);
        emit item->selectedChanged();
    }
}

QList<MapPrimitive *> Project::selectedInOrder(bool mapPrimitivesOnly) const
{
    QList<MapPrimitive *> items;
    // The hash's order differs between processes and project histories:
    // what a command makes of the selection (a group's place, the
    // clipboard's bytes) follows the project's order instead.
    const QList<MapPrimitive *> ordered = orderedPrimitives(false);
    for (MapPrimitive *item : ordered) {
        if (isSelectedOrCurrent(item, m_current)
            && (!mapPrimitivesOnly || item->hasFlags(Element::MapPrimitiveFlag)))
            items.append(item);
    }
    // An item the order does not list yet (added, not yet reordered, or
    // under a group that is gone) follows, by id.
    if (ordered.size() < m_primitives.size()) {
        // Hash keys come in no fixed order, so they are sorted to keep the result repeatable.
        QList<int> ids = m_primitives.keys();
        std::sort(ids.begin(), ids.end());
        for (int id : std::as_const(ids)) {
            MapPrimitive *item = m_primitives.value(id);
            if (isSelectedOrCurrent(item, m_current) && !items.contains(item)
                && (!mapPrimitivesOnly || item->hasFlags(Element::MapPrimitiveFlag)))
                items.append(item);
        }
    }
    return items;
}

QList<int> Project::selectedIds() const
{
    QList<int> ids;
    for (MapPrimitive *item : selectedInOrder(false))
        ids.append(item->id());
    return ids;
}

QList<MapPrimitive *> Project::selectedPrimitives() const
{
    return selectedInOrder(false);
}

QList<MapPrimitive *> Project::selectedMapPrimitives() const
{
    return selectedInOrder(true);
}

// Naming the item that is already current does nothing, so a multiple selection around it
// survives. Otherwise the flags are settled before currentPrimitiveChanged() goes out.
void Project::makeCurrentById(int id)
{
    MapPrimitive *item = m_primitives.value(id);
    if (!item || item == m_current)
        return;
    setCurrentPrimitive(item);
    selectCurrentOnly();
    emit currentPrimitiveChanged();
}

// Returns the clicked item first, then the items from the current one up to it. With the current
// item at index 1 and the clicked one at 3, the result is 3, 1, 2. Different parents at the two
// ends give an empty list. The selection itself is not touched.
QList<MapPrimitive *> Project::selectionRangeTo(MapPrimitive *clicked) const
{
    QList<MapPrimitive *> range;
    if (!m_current || !clicked || clicked->parentId() != m_current->parentId())
        return range;
    range.append(clicked);
    if (clicked == m_current)
        return range;
    const QList<MapPrimitive *> ordered = orderedPrimitives(false);
    const int from = ordered.indexOf(m_current);
    const int to = ordered.indexOf(clicked);
    if (from < 0 || to < 0)
        return range;
    const int step = to > from ? 1 : -1;
    // Stops short of the clicked item, which already heads the list. Only the two ends were
    // compared by parent, so items of other levels lying between them are taken too.
    for (int i = from; i != to; i += step)
        range.append(ordered.at(i));
    return range;
}

void Project::setAllCollapsed(bool collapsed)
{
    for (MapPrimitive *item : std::as_const(m_primitives))
        item->setCollapsed(collapsed);
    emit projectChanged();
}

// The rectangle's y grows downwards, the corner parameters' y upwards.
void Project::fitSelectionToRect(const QRectF &rect, bool outputSide)
{
    // The rectangle is in fractions of the whole. For x 0.25, y 0.1, w 0.5, h 0.2 the corners
    // become (0.25, 0.9), (0.75, 0.9), (0.75, 0.7) and (0.25, 0.7), clockwise from the top left.
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    for (MapPrimitive *item : std::as_const(m_primitives)) {
        if (!isSelectedOrCurrent(item, m_current) || !item->hasFlags(Element::MapPrimitiveFlag))
            continue;
        const QList<Parameter *> &list =
            outputSide ? item->outputCornerParameters() : item->inputCornerParameters();
        setCornerPoint(list, 0, QPointF(x, 1 - y));
        setCornerPoint(list, 1, QPointF(x + w, 1 - y));
        if (item->cornerCount() == 4) {
            setCornerPoint(list, 2, QPointF(x + w, 1 - y - h));
            setCornerPoint(list, 3, QPointF(x, 1 - y - h));
        } else {
            // The third corner goes to the middle of the bottom edge: (0.5, 0.7) for the rectangle
            // above.
            setCornerPoint(list, 2, QPointF(x + w * 0.5, 1 - y - h));
        }
    }
    // Taken once after the loop, so the whole selection is one history step.
    captureHistoryState();
}

// Sorts each item's four corners by position and deals them out again in the order asked for. For
// an upright rectangle the result depends on orientation alone, so repeating a call changes
// nothing further.
void Project::rotateSelectionCorners(int orientation, bool outputSide)
{
    for (MapPrimitive *item : std::as_const(m_primitives)) {
        if (!isSelectedOrCurrent(item, m_current) || !item->hasFlags(Element::MapPrimitiveFlag)
            || item->cornerCount() != 4)
            continue;
        const QList<Parameter *> &list =
            outputSide ? item->outputCornerParameters() : item->inputCornerParameters();
        // All four points are copied first, because the writes below go into the same parameters.
        std::array<QPointF, 4> read;
        std::array<int, 4> sorted{{0, 1, 2, 3}};
        for (int k = 0; k < 4; ++k)
            read[size_t(k)] = cornerPoint(list, k);
        // Ascending y; of equal y the point read later comes first.
        std::sort(sorted.begin(), sorted.end(), [&read](int a, int b) {
            if (read[size_t(a)].y() != read[size_t(b)].y())
                return read[size_t(a)].y() < read[size_t(b)].y();
            return a > b;
        });
        // For corners (0,1), (1,1), (1,0), (0,0) the sorted indices are 3, 2, 1, 0: the lower pair
        // comes first, then the upper pair. Each pair is then split by x.
        const QPointF s0 = read[size_t(sorted[0])], s1 = read[size_t(sorted[1])];
        const QPointF s2 = read[size_t(sorted[2])], s3 = read[size_t(sorted[3])];
        // With y upwards: P1 bottom-left, P2 bottom-right, P3 top-right, P4 top-left.
        const bool firstIsLeft = s0.x() < s1.x();
        const QPointF p1 = firstIsLeft ? s0 : s1;
        const QPointF p2 = firstIsLeft ? s1 : s0;
        const bool firstIsRight = s2.x() >= s3.x();
        const QPointF p3 = firstIsRight ? s2 : s3;
        const QPointF p4 = firstIsRight ? s3 : s2;

        std::array<QPointF, 4> out;
        // Case 0 runs clockwise from the top left, as fitSelectionToRect() does. Against it, case
        // 1 swaps left and right, case 3 top and bottom, and case 2 both.
        switch (orientation) {
        case 0: out = {{p4, p3, p2, p1}}; break;
        case 1: out = {{p3, p4, p1, p2}}; break;
        case 2: out = {{p2, p1, p4, p3}}; break;
        case 3: out = {{p1, p2, p3, p4}}; break;
        // This continues the outer loop, so an unknown orientation leaves the item's corners as
        // they are.
        default: continue;
        }
        for (int k = 0; k < 4; ++k)
            setCornerPoint(list, k, out[size_t(k)]);
    }
    captureHistoryState();
}

// The limit can be asked only while a GL context is current on this thread; without one the
// fallback of 16384 stands.
int Project::maxTargetEdge()
{
    GLint edge = 16384;
    if (QOpenGLContext *gl = QOpenGLContext::currentContext())
        gl->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &edge);
    return int(edge);
}

// Sizes from files and from the user end up here: never below 1 pixel, never
// above what the GL context can hold as a texture.
void Project::applyBoundedTargetSize(QSize size)
{
    const int edge = maxTargetEdge();
    // Each side is bounded alone, so proportions may change: 20000 x 0 with a limit of 16384
    // becomes 16384 x 1.
    int w = qMax(1, size.width());
    int h = qMax(1, size.height());
    if (edge > 0) {
        w = qMin(w, edge);
        h = qMin(h, edge);
    }
    m_targetSize = QSize(w, h);
}

// A size with a side of zero or less is replaced by 1024 x 768 before any bounding.
void Project::setTargetSize(QSize size)
{
    if (!size.isValid() || size.isEmpty())
        size = QSize(1024, 768);
    const QSize before = m_targetSize;
    applyBoundedTargetSize(size);
    // Compared after bounding, so a request that is cut back to the present size causes no reorder
    // and no signal.
    if (m_targetSize == before)
        return;
    reorder();
    emit targetSizeChanged();
}
