/*
 * Keeps the canvas's copy of the shown primitives and the records that point into it. Each entry
 * derives its handle geometry in view pixels from points held in map coordinates. Selection, hover
 * list and current point name points by entry index, so removing an entry has to renumber them,
 * and pointAt() checks each index before use. The flags on the points are derived from those
 * lists: after a list changes, updateSelectedFlags() or updateHighlights() must run for the flags
 * to follow.
 */
#include "editor/CanvasPointCache.h"

#include "editor/Canvas.h"
#include "model/MapPrimitive.h"

#include <QVector2D>

#include <algorithm>
#include <cmath>

// Distance from p to the segment a-b, the foot of the perpendicular clamped
// to the segment; the projection factor is taken in single precision.
double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QVector2D ab(b - a);
    const QVector2D ap(p - a);
    const float len2 = QVector2D::dotProduct(ab, ab);
    // A segment of zero length has no direction, so t stays 0 and the result is the distance to a.
    // For p (3,4), a (0,0), b (2,0), t is 6/4, clamped to 1: the foot is b and the distance about
    // 4.12.
    float t = len2 > 0.0f ? QVector2D::dotProduct(ap, ab) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const QPointF foot = a + (b - a) * double(t);
    return QLineF(p, foot).length();
}

namespace {

QLineF lineToward(const QPointF &from, const QPointF &to, double length)
{
    QLineF line(from, to);
    // Coinciding points give no direction, so the line keeps its zero length.
    if (line.length() > 0.0)
        line.setLength(length);
    return line;
}

} // namespace

// --------------------------------------------------------------- CanvasPrimitive

CanvasPrimitive::CanvasPrimitive(MapPrimitive *p, int corners)
    : primitive(p)
    , cornerCount(corners)
{
    points.reserve(corners + ReservedMaskNodes);
}

// The caller owns the copy. The primitive pointer is shared, and the points are copied only when
// one side writes to them.
CanvasPrimitive *CanvasPrimitive::clone() const
{
    auto *copy = new CanvasPrimitive(primitive, cornerCount);
    copy->centre = centre;
    copy->handleRadius = handleRadius;
    copy->viewCorners = viewCorners;
    copy->handleLines = handleLines;
    copy->points = points;
    return copy;
}

void CanvasPrimitive::updateHandles(const Canvas *canvas)
{
    // Corners come first in points, with mask nodes behind them. The smaller count guards against
    // an entry whose points are not all filled in.
    const int n = std::min(cornerCount, int(points.size()));
    std::array<QPointF, 4> v{};
    // The pending offset is included, so the handles follow a drag before it is committed.
    for (int i = 0; i < n && i < 4; ++i)
        v[i] = canvas->mapToView(points[i].pos + points[i].pendingOffset);
    const int m = std::min(n, 4);

    centre = QPointF(0, 0);
    double shortestEdge = 1e9;
    if (m > 1) {
        for (int i = 0; i < m; ++i) {
            centre += v[i];
            shortestEdge = std::min(shortestEdge, QLineF(v[i], v[(i + 1) % m]).length());
        }
        centre /= m;
    }
    if (m == 3) {
        // A triangle with a shortest edge of 90 pixels gets a radius of 30. The lower bound below
        // does not apply to this branch.
        handleRadius = shortestEdge / 3.0;
    } else {
        double d = 1e13;
        for (int i = 0; i < m; ++i)
            d = std::min(d, distanceToSegment(centre, v[i], v[(i + 1) % m]));
        // Half the distance from the centre to the nearest edge: a 100-pixel square gives 50 / 2 =
        // 25, and a 10-pixel one is raised from 2.5 to 10.
        handleRadius = std::max(d / 2.0, MinHandleRadius);
    }
    handleRadius = std::min(handleRadius, MaxHandleRadius);

    for (int k = 0; k < m; ++k) {
        viewCorners[k] = v[k];
        // Slots 0 to 3 point to the previous corner and 4 to 7 to the next: with four corners,
        // corner 0 aims at 3 here and at 1 below.
        handleLines[k] = lineToward(v[k], v[(k + m - 1) % m], HandleLineLength);
        handleLines[k + 4] = lineToward(v[k], v[(k + 1) % m], HandleLineLength);
    }
}

// The caller's array needs room for cornerCount points; allDisplacedPoints() needs room for
// points.size().
void CanvasPrimitive::displacedPoints(QPointF *out) const
{
    const int n = std::min(cornerCount, int(points.size()));
    for (int i = 0; i < n; ++i)
        out[i] = points[i].pos + points[i].pendingOffset;
}

void CanvasPrimitive::allDisplacedPoints(QPointF *out) const
{
    for (int i = 0; i < points.size(); ++i)
        out[i] = points[i].pos + points[i].pendingOffset;
}

// --------------------------------------------------------------- CanvasPointCache

CanvasPointCache::CanvasPointCache(Canvas *owner)
    : canvas(owner)
{
    hoverMarks.fill(qMakePair(-1, -1));
}

CanvasPointCache::~CanvasPointCache()
{
    qDeleteAll(entries);
}

int CanvasPointCache::indexOf(const CanvasPrimitive *entry) const
{
    // Matches by pointer, giving -1 for an entry that is not in this cache.
    return entries.indexOf(const_cast<CanvasPrimitive *>(entry));
}

CanvasPoint *CanvasPointCache::pointAt(const CanvasPointIndex &record) const
{
    if (record.entry < 0 || record.entry >= entries.size())
        return nullptr;
    CanvasPrimitive *e = entries[record.entry];
    if (record.point < 0 || record.point >= e->points.size())
        return nullptr;
    // The pointer holds only until the entry or its points vector changes.
    return &e->points[record.point];
}

void CanvasPointCache::clearEntries()
{
    qDeleteAll(entries);
    // The selection, hover list and current point stay, and will name whatever entries take those
    // indices next.
    entries.clear();
    addFrameSnapTargets();
}

bool CanvasPointCache::removePrimitive(int id)
{
    bool removed = false;
    // Runs backwards so that a removal does not shift entries still to be visited.
    for (int i = entries.size() - 1; i >= 0; --i) {
        CanvasPrimitive *e = entries[i];
        if (!e->primitive || e->primitive->id() != id)
            continue;
        delete e;
        entries.removeAt(i);
        removed = true;
        // With entry 2 removed, records of entry 2 are erased and a record of entry 5 becomes 4.
        auto follow = [i](QList<CanvasPointIndex> &list) {
            for (auto it = list.begin(); it != list.end();) {
                if (it->entry == i) {
                    it = list.erase(it);
                } else {
                    if (it->entry > i)
                        --it->entry;
                    ++it;
                }
            }
        };
        follow(hoverList);
        follow(selection);
        if (currentPoint.entry == i)
            currentPoint = CanvasPointIndex{};
        else if (currentPoint.entry > i)
            --currentPoint.entry;
    }
    return removed;
}

// Entries are cloned, so each cache deletes its own. Snap targets, point positions and hover marks
// are not taken over.
void CanvasPointCache::copyFrom(const CanvasPointCache &other)
{
    qDeleteAll(entries);
    entries.clear();
    canvas = other.canvas;
    hoverList = other.hoverList;
    selection = other.selection;
    currentPoint = other.currentPoint;
    entries.reserve(other.entries.size());
    for (const CanvasPrimitive *e : other.entries)
        entries.append(e->clone());
}

void CanvasPointCache::updateSelectedFlags()
{
    // Rebuilt along with the flags, from positions without the pending offset; computeSnapOffset()
    // uses them as targets, so they must be refreshed when points move.
    pointPositions.clear();
    for (CanvasPrimitive *e : std::as_const(entries)) {
        for (CanvasPoint &p : e->points) {
            p.selected = 0;
            pointPositions.insert(p.pos);
        }
    }
    for (const CanvasPointIndex &r : std::as_const(selection)) {
        // Records left out of range by a rebuild are skipped, and duplicates just set the flag
        // twice.
        if (CanvasPoint *p = pointAt(r))
            p->selected = 1;
    }
}

void CanvasPointCache::updateHighlights()
{
    hoverMarks.fill(qMakePair(-1, -1));
    for (CanvasPrimitive *e : std::as_const(entries)) {
        for (CanvasPoint &p : e->points) {
            p.hovered = 0;
            p.edgeHovered = 0;
        }
    }
    int marks = 0;
    for (int j = 0; j < entries.size(); ++j) {
        CanvasPrimitive *e = entries[j];
        for (const CanvasPointIndex &r : std::as_const(hoverList)) {
            if (r.entry != j || r.point < 0 || r.point >= e->points.size())
                continue;
            // Past ten marks, points still get their hover flags but are not published.
            if (marks < MaxHoverMarks && e->primitive)
                hoverMarks[marks++] = qMakePair(e->primitive->id(), r.point);
            CanvasPoint &p = e->points[r.point];
            p.hovered = 1;
            p.edgeHovered = r.handle;
        }
    }
    if (canvas)
        canvas->publishHoverMarks(*this);
}

void CanvasPointCache::removeIndex(int entry, quint8 handle, int point)
{
    const CanvasPointIndex record{entry, handle, point};
    // Handle and point must match too, and only the first of several equal records goes.
    const int at = selection.indexOf(record);
    if (at >= 0)
        selection.removeAt(at);
}

void CanvasPointCache::appendSelection(CanvasPrimitive *entry, quint8 handle, int point)
{
    // An entry from outside this cache is recorded with index -1, which pointAt() answers with
    // null.
    selection.append(CanvasPointIndex{indexOf(entry), handle, point});
}
