#pragma once

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QVector>

// Nearest-target search for points being dragged: the snap points, and
// optionally the infinite lines through the snap lines. The canvas drag and
// the transform tool build one from the same target sets.
class PointSnapper
{
public:
    // Distances (in the caller's units) within which snapOffset pulls.
    static constexpr double PointThreshold = 16.0;
    static constexpr double LineThreshold = 10.0;
    // What nearestOffset returns when there is no point or no target.
    static QPointF noOffset() { return QPointF(1e10, 1e9); }

    PointSnapper(const QSet<QPointF> &points, const QSet<QLineF> &lines);

    // The shortest offset from any of `points` to its nearest snap point and,
    // unless pointsOnly, to the nearest point of a snap line's infinite line;
    // the first of equal lengths wins. fromPoints (optional) tells whether
    // the winner is a point target. Computed in double precision so that the
    // moved point lands on the target itself.
    QPointF nearestOffset(const QList<QPointF> &points, bool pointsOnly, bool *fromPoints = nullptr) const;

private:
    QVector<QPointF> m_points;
    QVector<QLineF> m_lines;
};
