/*
 * Finds the shortest offset that brings a dragged point onto a snap target by scanning the point
 * and line sets. pointOffset and lineOffset search for one point; nearestOffsetExact runs them
 * over the moving points and keeps the shortest result, and snapOffset tests it against the
 * threshold for its kind of target. Lengths are compared squared, and offsets stay in double until
 * a wrapper narrows them to QVector2D's floats.
 */
#include "editor/tools/PointSnapper.h"

#include <cmath>

namespace {

// What a per-point search returns without a target, and the squared length
// that any real candidate must beat.
constexpr double NoTarget = 1e10;
// The no-target offset (1e10, 1e10) has a squared length of 2e20, above this limit, so an empty
// search can't win in nearestOffsetExact.
constexpr double NoTargetLength2 = 1e11;

double length2(const QPointF &v)
{
    return v.x() * v.x() + v.y() * v.y();
}

} // namespace

PointSnapper::PointSnapper(const QSet<QPointF> &points, const QSet<QLineF> &lines)
    : m_points(points)
    , m_lines(lines)
{
}

QPointF PointSnapper::pointOffset(const QPointF &p) const
{
    QPointF best(NoTarget, NoTarget);
    double bestLength2 = NoTargetLength2;
    for (const QPointF &s : m_points) {
        const QPointF v = s - p;
        const double l2 = length2(v);
        // A QSet has no defined order, so which of two equally near targets wins is not fixed.
        if (l2 < bestLength2) {
            best = v;
            bestLength2 = l2;
        }
    }
    return best;
}

QPointF PointSnapper::lineOffset(const QPointF &p) const
{
    QPointF best(NoTarget, NoTarget);
    double bestLength2 = NoTargetLength2;
    for (const QLineF &line : m_lines) {
        const QPointF a = line.p1();
        const QPointF b = line.p2();
        const double span2 = (b.y() - a.y()) * (b.y() - a.y()) + (b.x() - a.x()) * (b.x() - a.x());
        // Skips zero-length segments, which would divide by zero below; the negated test rejects
        // NaN as well.
        if (!(span2 > 0.0))
            continue;
        // Position of the perpendicular's foot along the segment, 0 at a and 1 at b. For a (0, 0),
        // b (10, 0) and p (4, 3), t is 40 / 100 = 0.4, the foot is (4, 0) and the offset (0, -3).
        const double t = ((b.x() - a.x()) * (p.x() - a.x()) + (b.y() - a.y()) * (p.y() - a.y())) / span2;
        if (!(t >= 0.0 && t <= 1.0))
            continue;
        const QPointF v = line.pointAt(t) - p;
        const double l2 = length2(v);
        if (l2 < bestLength2) {
            best = v;
            bestLength2 = l2;
        }
    }
    return best;
}

QVector2D PointSnapper::nearestPointOffset(const QPointF &p) const
{
    return QVector2D(pointOffset(p));
}

QVector2D PointSnapper::nearestLineOffset(const QPointF &p) const
{
    return QVector2D(lineOffset(p));
}

QPointF PointSnapper::nearestOffsetExact(const QList<QPointF> &moving, bool pointsOnly, bool *fromPoint) const
{
    QPointF result(1e10, 1e9);
    bool point = true;
    double best = NoTargetLength2;
    for (const QPointF &c : moving) {
        const QPointF v = pointOffset(c);
        const double lv = length2(v);
        if (lv < best) {
            result = v;
            point = true;
            best = lv;
        }
        if (pointsOnly)
            continue;
        const QPointF w = lineOffset(c);
        const double lw = length2(w);
        if (lw < best) {
            result = w;
            point = false;
            // A line winner sets the length to beat as well: else a point
            // target of a later moving point, farther than this line, would
            // still replace it.
            best = lw;
        }
    }
    if (fromPoint)
        *fromPoint = point;
    return result;
}

QVector2D PointSnapper::nearestOffset(const QList<QPointF> &moving, bool pointsOnly, bool *fromPoint) const
{
    return QVector2D(nearestOffsetExact(moving, pointsOnly, fromPoint));
}

QVector2D PointSnapper::snapOffset(const QList<QPointF> &moving, bool pointsOnly) const
{
    bool fromPoint = true;
    const QPointF v = nearestOffsetExact(moving, pointsOnly, &fromPoint);
    const double threshold = fromPoint ? pointThreshold : lineThreshold;
    if (std::hypot(v.x(), v.y()) < threshold)
        return QVector2D(v);
    return QVector2D(0.0f, 0.0f);
}
