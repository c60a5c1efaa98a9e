/*
 * Computes the blend strips of a slice in its unit square and maps them to input and output
 * coordinates. Auto overlap moves the corners outwards first, and the strips are then measured
 * from the moved corners, so that order has to stay. Before mapping, a strip is grown by about a
 * pixel if the target size and the input maps are given.
 */
#include "model/BlendZones.h"

#include <QLineF>

#include <cmath>

namespace BlendZones {

namespace {

// Extends the line from c through a by d: a (0,1), c (1,1) and d 0.1 give (-0.1,1). Coinciding
// points have no direction and would divide by zero, so a comes back unchanged.
QPointF movedAway(QPointF a, QPointF c, double d)
{
    const double length = QLineF(a, c).length();
    if (length == 0.0)
        return a;
    return a + (a - c) / length * d;
}

// The distance d is not limited by the length, so a width above 1 carries the point past c.
QPointF movedTowards(QPointF a, QPointF c, double d)
{
    const double length = QLineF(a, c).length();
    if (length == 0.0)
        return a;
    return a + (c - a) / length * d;
}

// Pushes every corner of the zone about one pixel outwards (along the bisector
// of its two sides) so that no seam shows at the slice's edge.
QPolygonF grow(const QPolygonF &zone, const BlendInput &in)
{
    const double w = in.targetSize.width(), h = in.targetSize.height();
    if (w <= 0 || h <= 0 || !in.unitToInput || !in.inputToUnit)
        return zone;
    QPolygonF copy;
    for (QPointF p : zone) {
        // Growth is measured in pixels, so the fractions of the input map are scaled by the target
        // size first; otherwise a wide output would grow more in x than in y.
        const QPointF a = in.unitToInput(p);
        copy.append({a.x() * w, a.y() * h});
    }
    // Repeating the first corner lets copy[i + 1] serve the last one too. This needs a zone with
    // at least one point; addZone is given four.
    copy.append(copy.first());
    const double c = double(std::sqrt(2.2049997f));
    QPolygonF grown(zone.size());
    for (int i = 0; i < zone.size(); ++i) {
        const QPointF prev = i == 0 ? copy[zone.size() - 1] : copy[i - 1];
        const QPointF next = copy[i + 1];
        // Both helper points lie 10 pixels beyond the corner, so their middle is on the outward
        // bisector. For a corner (100,100) with neighbours (200,100) and (100,200) they are
        // (90,100) and (100,90), the middle is (95,95), and the corner moves about 1.485 along the
        // diagonal to (98.95,98.95).
        const QPointF a = movedAway(copy[i], prev, 10.0);
        const QPointF b = movedAway(copy[i], next, 10.0);
        const QPointF moved = movedTowards(copy[i], (a + b) / 2.0, c);
        grown[i] = in.inputToUnit({moved.x() / w, moved.y() / h});
    }
    return grown;
}

} // namespace

bool anyWidth(const BlendInput &in)
{
    return in.left > minimumWidth || in.right > minimumWidth || in.top > minimumWidth
           || in.bottom > minimumWidth;
}

BlendResult compute(const BlendInput &in)
{
    BlendResult out;
    QPointF p1(0, 1), p2(1, 1), p3(1, 0), p4(0, 0);
    const double l = in.left, r = in.right, t = in.top, b = in.bottom;

    if (in.overlapTop || in.overlapRight || in.overlapBottom || in.overlapLeft) {
        if (l > 0 && in.overlapLeft) {
            // The neighbour gives just the direction. A left width of 0.2 moves p1 from (0,1) to
            // (-0.1,1) and p4 from (0,0) to (-0.1,0) in a four-cornered slice.
            p1 = movedAway(p1, p2, l / 2);
            p4 = movedAway(p4, in.triangle ? p2 : p3, l / 2);
        }
        if (r > 0 && in.overlapRight) {
            p2 = movedAway(p2, p1, r / 2);
            p3 = movedAway(p3, in.triangle ? p1 : p4, r / 2);
        }
        if (t > 0 && in.overlapTop) {
            p1 = movedAway(p1, p4, t / 2);
            p2 = movedAway(p2, p3, t / 2);
        }
        if (!in.triangle && b > 0 && in.overlapBottom) {
            p4 = movedAway(p4, p1, b / 2);
            p3 = movedAway(p3, p2, b / 2);
        }
        // Set even if the flagged edges have no width; the quad is then the plain unit square.
        out.textureQuadChanged = true;
        out.textureQuad = QPolygonF(QVector<QPointF>{p1, p2, p3, p4});
    }

    auto addZone = [&](int edge, const QPolygonF &zone) {
        out.unitZones[size_t(edge)] = zone;
        const QPolygonF grown = grow(zone, in);
        for (QPointF p : grown) {
            out.inputZones[size_t(edge)].append(in.unitToInput ? in.unitToInput(p) : p);
            out.outputZones[size_t(edge)].append(in.unitToOutput ? in.unitToOutput(p) : p);
        }
    };
    // Zones list the two outer corners first, then the two inner ones. With overlap and a width of
    // 0.2 the strip runs from -0.1 to 0.1 and so straddles the original edge; without overlap it
    // runs from 0 to 0.2.
    if (l > 0) {
        const QPointF a1 = movedTowards(p1, p2, l);
        const QPointF a4 = movedTowards(p4, in.triangle ? p2 : p3, l);
        addZone(3, QPolygonF(QVector<QPointF>{p1, p4, a4, a1}));
    }
    if (r > 0) {
        const QPointF a2 = movedTowards(p2, p1, r);
        const QPointF a3 = movedTowards(p3, in.triangle ? p1 : p4, r);
        addZone(1, QPolygonF(QVector<QPointF>{p3, p2, a2, a3}));
    }
    if (!in.triangle && b > 0) {
        const QPointF a4 = movedTowards(p4, p1, b);
        const QPointF a3 = movedTowards(p3, p2, b);
        addZone(2, QPolygonF(QVector<QPointF>{p4, p3, a3, a4}));
    }
    if (t > 0) {
        const QPointF a1 = movedTowards(p1, p4, t);
        const QPointF a2 = movedTowards(p2, p3, t);
        addZone(0, QPolygonF(QVector<QPointF>{p2, p1, a1, a2}));
    }
    return out;
}

} // namespace BlendZones
