// The frame targets of snapping and the snap offset of a drag.
#include "editor/Canvas.h"
#include "editor/CanvasPointCache.h"
#include "editor/tools/PointSnapper.h"
#include "model/Project.h"

#include <QVector>

namespace {

constexpr double Third = 1.0 / 3.0;
constexpr double TwoThirds = 2.0 / 3.0;

// The grid points of one guide rule (fractions a and b of the frame) on the
// frame edges and inside it, in the order the rule lists them.
void insertRule(QSet<QPointF> &set, double a, double b, bool withHalves)
{
    const QPointF points[] = {{a, 0}, {a, 1}, {b, 0}, {b, 1}, {0, a}, {1, a}, {0, b}, {1, b},
                              {a, a}, {b, a}, {b, b}, {a, b}};
    for (const QPointF &p : points)
        set.insert(p);
    if (withHalves) {
        for (const QPointF &p : {QPointF(a, 0.5), QPointF(b, 0.5), QPointF(0.5, a), QPointF(0.5, b)})
            set.insert(p);
    }
}

bool sameSpot(const QPointF &a, const QPointF &b)
{
    return qAbs(a.x() - b.x()) <= 1e-12 && qAbs(a.y() - b.y()) <= 1e-12;
}

} // namespace

void CanvasPointCache::addFrameSnapTargets()
{
    snapPoints.clear();
    const QPointF corners[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const QPointF &p : corners)
        snapPoints.insert(p);
    for (int i = 0; i < 4; ++i)
        snapLines.insert(QLineF(corners[i], corners[(i + 1) % 4]));

    const Project *project = canvas ? canvas->project() : nullptr;
    if (!project)
        return;
    const bool halves = project->option(Project::GuideHalves);
    if (halves) {
        for (const QPointF &p : {QPointF(0, 0.5), QPointF(1, 0.5), QPointF(0.5, 0), QPointF(0.5, 1), QPointF(0.5, 0.5)})
            snapPoints.insert(p);
    }
    if (project->option(Project::GuideThirds))
        insertRule(snapPoints, Third, TwoThirds, halves);
    if (project->option(Project::GuideQuarters))
        insertRule(snapPoints, 0.25, 0.75, halves);
}

QPointF CanvasPointCache::computeSnapOffset(const QPointF &delta, int restrictEntry) const
{
    // Each moving point once, whether it is selected, hovered or both.
    QList<CanvasPointIndex> moving;
    for (const QList<CanvasPointIndex> *list : {&selection, &hoverList}) {
        for (const CanvasPointIndex &r : *list) {
            if (!moving.contains(r))
                moving.append(r);
        }
    }

    QList<QPointF> moved;
    QVector<QPointF> starts;
    for (const CanvasPointIndex &r : std::as_const(moving)) {
        if (restrictEntry != -1 && r.entry != restrictEntry)
            continue;
        const CanvasPoint *p = pointAt(r);
        if (!p)
            continue;
        moved.append(p->pos + p->pendingOffset + delta);
        starts.append(p->pos);
    }

    // No point snaps onto where it, or a point lying on it, started.
    QSet<QPointF> targets;
    for (const QPointF &position : pointPositions) {
        bool own = false;
        for (const QPointF &s : std::as_const(starts)) {
            if (sameSpot(s, position)) {
                own = true;
                break;
            }
        }
        if (!own)
            targets.insert(position);
    }
    for (const QPointF &p : snapPoints)
        targets.insert(p);

    // Frame lines are never targets of a canvas drag.
    return PointSnapper(targets, snapLines).nearestOffsetExact(moved, true);
}
