/*
 * Cuts a rectangular region into up to nine quads around four handles: four corner blocks, up to
 * four side blocks and a centre. Every block pairs its four points with four displacements in the
 * order bottom-left, bottom-right, top-right, top-left. Points on the region's border get a zero
 * displacement, so the shift fades out towards the border and the picture outside stays joined.
 * The border blocks choose their handles by distance to the region's corners, the centre by index.
 */
#include "model/RectWarpOperation.h"

RectWarpOperation::RectWarpOperation()
    : WarpOperation(handleCount)
{
}

RectWarpOperation::RectWarpOperation(QDataStream &stream, quint32 version)
    : WarpOperation(handleCount, stream)
{
    Q_UNUSED(version)
}

WarpOperation *RectWarpOperation::clone() const
{
    // The copy constructor is private, so a copy is made through this method.
    return new RectWarpOperation(*this);
}

namespace {

// The handle whose node is nearest to the point in grid units; the higher
// index wins among equally near ones.
int nearestHandle(const QVector<QPoint> &nodes, const QPoint &point)
{
    int best = 0;
    // A negative distance means that no node has been looked at yet; an empty list gives index 0.
    qint64 bestDistance = -1;
    for (int i = 0; i < nodes.size(); ++i) {
        const qint64 dx = nodes[i].x() - point.x(), dy = nodes[i].y() - point.y();
        // Summed in 64 bits, since a difference of 50000 already overflows a 32-bit int when
        // squared.
        const qint64 distance = dx * dx + dy * dy;
        if (bestDistance < 0 || distance <= bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

} // namespace

QVector<WarpOperation::Block> RectWarpOperation::blocks(const QRect &region,
                                                       const QVector<QPoint> &nodes,
                                                       const QVector<QPointF> &displacements) const
{
    // The indexes found below also address displacements, which must therefore be at least as long
    // as nodes.
    if (nodes.size() < handleCount)
        return {};
    const int L = region.left(), T = region.top(), R = region.right(), B = region.bottom();
    // In a region from 0 to 10 with nodes (2,8), (8,8), (8,2), (2,2), this gives k = 0, k2 = 1, m
    // = 3 and p = 2. Handles that were dragged across each other can give another order, or one
    // handle for two corners.
    const int k = nearestHandle(nodes, {L, B});
    const int k2 = nearestHandle(nodes, {R, B});
    const int m = nearestHandle(nodes, {L, T});
    const int p = nearestHandle(nodes, {R, T});
    const QPoint Nk = nodes[k], Nk2 = nodes[k2], Nm = nodes[m], Np = nodes[p];
    const QPointF dk = displacements[k], dk2 = displacements[k2], dm = displacements[m],
                  dp = displacements[p];
    const QPoint N0 = nodes[0], N1 = nodes[1], N2 = nodes[2], N3 = nodes[3];
    const QPointF d0 = displacements[0], d1 = displacements[1], d2 = displacements[2],
                  d3 = displacements[3];
    const QPointF o(0, 0);

    QVector<Block> list;
    // With the nodes above this is the quad (0,10), (2,10), (2,8), (0,8), where just the handle's
    // own point (2,8) moves.
    list.append({{{L, B}, {Nk.x(), B}, Nk, {L, Nk.y()}}, {o, o, dk, o}});                // bottom-left
    list.append({{{Nk2.x(), B}, {R, B}, {R, Nk2.y()}, Nk2}, {o, o, o, dk2}});            // bottom-right
    // A side block needs a positive width and height; crossed or merged handles would give an
    // empty or flipped quad.
    if (Nk2.x() > Nk.x() && B > Nk2.y())
        list.append({{{Nk.x(), B}, {Nk2.x(), B}, Nk2, Nk}, {o, o, dk2, d0}});            // bottom side
    list.append({{{L, Nm.y()}, Nm, {Nm.x(), T}, {L, T}}, {o, dm, o, o}});                // top-left
    if (Nk.y() > Nm.y())
        list.append({{{L, Nk.y()}, Nk, Nm, {L, Nm.y()}}, {o, d0, dm, o}});               // left side
    list.append({{Np, {R, Np.y()}, {R, T}, {Np.x(), T}}, {dp, o, o, o}});                // top-right
    if (Np.x() > Nm.x())
        list.append({{Nm, Np, {Np.x(), T}, {Nm.x(), T}}, {d3, dp, o, o}});               // top side
    if (Nk2.y() > Np.y())
        list.append({{Nk2, {R, Nk2.y()}, {R, Np.y()}, Np}, {d1, o, o, dp}});             // right side
    if (N1.x() > N0.x() && N0.y() > N3.y())
        list.append({{N0, N1, N2, N3}, {d0, d1, d2, d3}});                               // centre
    return list;
}
