#pragma once

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QVector2D>

// Points are kept in hashed sets with QPointF's fuzzy equality (coordinates
// within 1e-12); the hash combines the hashes of x and y.
inline uint qHash(const QPointF &p, uint seed = 0)
{
    const uint hx = ::qHash(p.x());
    return hx ^ ::qHash(p.y(), hx) ^ seed;
}

inline uint qHash(const QLineF &line, uint seed = 0)
{
    return qHash(line.p1(), seed) ^ (qHash(line.p2(), seed) * 31u);
}

// The snap search for points being dragged: the shortest displacement that
// puts one of the moving points exactly onto a snap point, or onto the
// nearest point of a snap line segment. A small value object built on demand
// from two target sets (held as implicitly shared copies, so building one per
// drag event copies nothing). All lengths are in the caller's units: the
// canvas drag passes map units, the transform tool's anchor view pixels.
class PointSnapper
{
public:
    static constexpr double DefaultPointThreshold = 16.0;
    static constexpr double DefaultLineThreshold = 10.0;

    PointSnapper(const QSet<QPointF> &points, const QSet<QLineF> &lines);

    // The offset from p to its nearest snap point; (1e10, 1e10) when there
    // is none (targets farther than sqrt(1e11) count as none).
    QVector2D nearestPointOffset(const QPointF &p) const;
    // The offset from p to the foot of its perpendicular on the nearest snap
    // segment whose foot lies on it (ends included); segments of zero length
    // and feet beyond a segment's ends are ignored; (1e10, 1e10) when none.
    QVector2D nearestLineOffset(const QPointF &p) const;
    // The offset to the nearest target over all moving points, in their
    // order; a strictly shorter candidate replaces, so the earlier of equal
    // ones stays and a point target beats a line target at the same distance.
    // fromPoint tells whether the winner is a snap point. Without any target:
    // (1e10, 1e9) with fromPoint true.
    QVector2D nearestOffset(const QList<QPointF> &moving, bool pointsOnly, bool *fromPoint = nullptr) const;
    // nearestOffset when it is strictly shorter than the threshold of its
    // kind of target (pointThreshold for a point, lineThreshold for a line),
    // else (0, 0).
    QVector2D snapOffset(const QList<QPointF> &moving, bool pointsOnly) const;

    // The same search as nearestOffset with the offset kept in double
    // precision, so that a dragged map point lands on the target itself.
    QPointF nearestOffsetExact(const QList<QPointF> &moving, bool pointsOnly, bool *fromPoint = nullptr) const;

    double pointThreshold = DefaultPointThreshold;
    double lineThreshold = DefaultLineThreshold;

private:
    QPointF pointOffset(const QPointF &p) const;
    QPointF lineOffset(const QPointF &p) const;

    QSet<QPointF> m_points;
    QSet<QLineF> m_lines;
};
