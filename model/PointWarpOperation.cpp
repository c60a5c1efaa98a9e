/*
 * Splits the region at its single node into four blocks that share that node as a corner. Only
 * this corner carries the displacement, so the region's outer border stays in place while the
 * inside stretches.
 */
#include "model/PointWarpOperation.h"

PointWarpOperation::PointWarpOperation()
    : WarpOperation(handleCount)
{
}

PointWarpOperation::PointWarpOperation(QDataStream &stream, quint32 version)
    : WarpOperation(handleCount, stream)
{
    Q_UNUSED(version)
}

WarpOperation *PointWarpOperation::clone() const
{
    return new PointWarpOperation(*this);
}

QVector<WarpOperation::Block> PointWarpOperation::blocks(const QRect &region,
                                                        const QVector<QPoint> &nodes,
                                                        const QVector<QPointF> &displacements) const
{
    if (nodes.size() < handleCount)
        return {};
    const int L = region.left(), T = region.top(), R = region.right(), B = region.bottom();
    const int nx = nodes[0].x(), ny = nodes[0].y();
    const QPointF d = displacements[0];
    const QPointF o(0, 0);
    // Corners run bottom-left, bottom-right, top-right, top-left, with displacements in the same
    // order. For L = 0, B = 99 and a node at (40, 30), the first block's third corner is (40, 30)
    // and gets d.
    return {
        {{{L, B}, {nx, B}, {nx, ny}, {L, ny}}, {o, o, d, o}},   // bottom-left
        {{{nx, B}, {R, B}, {R, ny}, {nx, ny}}, {o, o, o, d}},   // bottom-right
        {{{L, ny}, {nx, ny}, {nx, T}, {L, T}}, {o, d, o, o}},   // top-left
        {{{nx, ny}, {R, ny}, {R, T}, {nx, T}}, {d, o, o, o}},   // top-right
    };
}
