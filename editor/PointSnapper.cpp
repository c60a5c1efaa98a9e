/*
 * Searches by brute force for the shortest move that brings one of several points onto a target.
 * The constructor copies both sets into vectors, and nearestOffset() tries every point against
 * every target, comparing squared lengths so that no square root is needed.
 */
#include "editor/PointSnapper.h"

#include <limits>

namespace {

// The foot of the perpendicular from p onto the infinite line through l.
bool footOnLine(const QLineF &l, const QPointF &p, QPointF *foot)
{
    const QPointF d = l.p2() - l.p1();
    const double len2 = d.x() * d.x() + d.y() * d.y();
    // A line whose ends coincide has no direction, and the division below would be by zero.
    if (len2 <= 0.0)
        return false;
    const QPointF r = p - l.p1();
    // Not limited to 0..1: for (0,0)-(10,0) and p (15,3), t is 150 / 100 = 1.5 and the foot is
    // (15,0).
    const double t = (r.x() * d.x() + r.y() * d.y()) / len2;
    *foot = l.p1() + d * t;
    return true;
}

} // namespace

PointSnapper::PointSnapper(const QSet<QPointF> &points, const QSet<QLineF> &lines)
{
    m_points.reserve(points.size());
    for (const QPointF &p : points)
        m_points.append(p);
    m_lines.reserve(lines.size());
    for (const QLineF &l : lines)
        m_lines.append(l);
}

QPointF PointSnapper::nearestOffset(const QList<QPointF> &points, bool pointsOnly, bool *fromPoints) const
{
    QPointF best = noOffset();
    double bestLength2 = std::numeric_limits<double>::infinity();
    bool bestFromPoints = false;
    bool found = false;
    for (const QPointF &p : points) {
        for (const QPointF &target : m_points) {
            const QPointF d = target - p;
            const double length2 = d.x() * d.x() + d.y() * d.y();
            // On a tie between a snap point and a line for the same p, the snap point wins because
            // it is tried first.
            if (!found || length2 < bestLength2) {
                best = d;
                bestLength2 = length2;
                bestFromPoints = true;
                found = true;
            }
        }
        if (pointsOnly)
            continue;
        for (const QLineF &line : m_lines) {
            QPointF foot;
            if (!footOnLine(line, p, &foot))
                continue;
            const QPointF d = foot - p;
            const double length2 = d.x() * d.x() + d.y() * d.y();
            if (!found || length2 < bestLength2) {
                best = d;
                bestLength2 = length2;
                bestFromPoints = false;
                found = true;
            }
        }
    }
    // False when nothing was found, so noOffset() is not reported as a point target.
    if (fromPoints)
        *fromPoints = found && bestFromPoints;
    return best;
}
