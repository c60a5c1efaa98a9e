/*
 * Carries a region along with a segment whose two ends are moved. blocks cuts the region into a
 * grid of up to nine quads around the rectangle the nodes span, and innerCornerDisplacements
 * supplies the shifts of that rectangle's corners. The region's border does not move, and quads
 * that meet at a corner use the same displacement for it, so they stay joined.
 */
#include "model/LineWarpOperation.h"

#include <QRect>

#include <cmath>
#include <cstdlib>

LineWarpOperation::LineWarpOperation()
    : WarpOperation(handleCount)
{
}

LineWarpOperation::LineWarpOperation(QDataStream &stream, quint32 version)
    : WarpOperation(handleCount, stream)
{
    Q_UNUSED(version)
}

WarpOperation *LineWarpOperation::clone() const
{
    return new LineWarpOperation(*this);
}

namespace {

// 1 - inner / outer, the linear fade from the inner rectangle to the region's
// border; no room to fade (outer 0) gives no share.
double fade(int inner, int outer)
{
    if (outer == 0)
        return 0.0;
    return 1.0 - double(inner) / double(outer);
}

} // namespace

std::array<QPointF, 4> LineWarpOperation::innerCornerDisplacements(const QRect &region,
                                                                   const QPoint &a, const QPoint &b,
                                                                   const QPointF &da,
                                                                   const QPointF &db)
{
    const int L = region.left(), T = region.top(), R = region.right(), B = region.bottom();
    const int IL = qMin(a.x(), b.x()), IR = qMax(a.x(), b.x());
    const int IT = qMin(a.y(), b.y()), IB = qMax(a.y(), b.y());
    const int iw = IR - IL, ih = IB - IT;
    // Fourth powers swing the weight quickly to the nearer neighbour: a rectangle 20 wide and 10
    // high gives E = 160000 / 170000, about 0.94, for the vertical neighbour.
    const double iw4 = std::pow(double(iw), 4), ih4 = std::pow(double(ih), 4);
    // A segment of one node has no shape to weigh; its corners all coincide
    // with the node anyway.
    const double E = iw4 + ih4 > 0.0 ? iw4 / (iw4 + ih4) : 0.5;

    enum { BL, BR, TR, TL };
    const QPoint corner[4] = {{IL, IB}, {IR, IB}, {IR, IT}, {IL, IT}};
    std::array<QPointF, 4> result;
    bool onNode[4];
    for (int i = 0; i < 4; ++i) {
        onNode[i] = corner[i] == a || corner[i] == b;
        // If both nodes coincide, da wins and db has no effect.
        result[i] = corner[i] == a ? da : corner[i] == b ? db : QPointF(0, 0);
    }
    // Per corner: its vertical and horizontal neighbours and the region edges
    // that bound the fade.
    struct Blend
    {
        int vertical, horizontal, edgeRow, edgeColumn;
    };
    const Blend blend[4] = {
        {TL, BR, B, L}, // bottom-left
        {TR, BL, B, R}, // bottom-right
        {BR, TL, T, R}, // top-right
        {BL, TR, T, L}, // top-left
    };
    // Corners that are not on a node lie opposite each other, so both neighbours read from this
    // copy are on nodes.
    std::array<QPointF, 4> nodeDisplacement = result;
    for (int i = 0; i < 4; ++i) {
        if (onNode[i])
            continue;
        const Blend &k = blend[i];
        // Example: region 0..100 both ways, a = (20, 20), b = (60, 60). The bottom-left corner
        // (20, 60) has fy = 1 - 40 / 80 = 0.5 for a and fx = 1 - 40 / 60 = 0.33 for b; with E =
        // 0.5 it moves by about 0.25 * da + 0.17 * db.
        const double fy = fade(ih, std::abs(k.edgeRow - corner[k.vertical].y()));
        const double fx = fade(iw, std::abs(k.edgeColumn - corner[k.horizontal].x()));
        result[i] = E * fy * nodeDisplacement[k.vertical]
                    + (1.0 - E) * fx * nodeDisplacement[k.horizontal];
    }
    return result;
}

QVector<WarpOperation::Block> LineWarpOperation::blocks(const QRect &region,
                                                       const QVector<QPoint> &nodes,
                                                       const QVector<QPointF> &displacements) const
{
    if (nodes.size() < handleCount)
        return {};
    const int L = region.left(), T = region.top(), R = region.right(), B = region.bottom();
    const QPoint a = nodes[0], b = nodes[1];
    const int IL = qMin(a.x(), b.x()), IR = qMax(a.x(), b.x());
    const int IT = qMin(a.y(), b.y()), IB = qMax(a.y(), b.y());
    const int iw = IR - IL, ih = IB - IT;
    const auto d = innerCornerDisplacements(region, a, b, displacements[0], displacements[1]);
    const QPointF dBL = d[0], dBR = d[1], dTR = d[2], dTL = d[3];
    const QPointF o(0, 0);

    // Corners run bottom-left, bottom-right, top-right, top-left, and the second list gives their
    // displacements in the same order.
    QVector<Block> list;
    list.append({{{L, B}, {IL, B}, {IL, IB}, {L, IB}}, {o, o, dBL, o}});           // bottom-left
    list.append({{{IR, B}, {R, B}, {R, IB}, {IR, IB}}, {o, o, o, dBR}});           // bottom-right
    // Quads without area are left out: a vertical segment has no bottom, top or centre quad, and a
    // single point leaves just the four corner quads.
    if (iw > 0)
        list.append({{{IL, B}, {IR, B}, {IR, IB}, {IL, IB}}, {o, o, dBR, dBL}});  // bottom side
    list.append({{{L, IT}, {IL, IT}, {IL, T}, {L, T}}, {o, dTL, o, o}});           // top-left
    if (ih > 0)
        list.append({{{L, IB}, {IL, IB}, {IL, IT}, {L, IT}}, {o, dBL, dTL, o}});  // left side
    list.append({{{IR, IT}, {R, IT}, {R, T}, {IR, T}}, {dTR, o, o, o}});           // top-right
    if (iw > 0)
        list.append({{{IL, IT}, {IR, IT}, {IR, T}, {IL, T}}, {dTL, dTR, o, o}});  // top side
    if (ih > 0)
        list.append({{{IR, IB}, {R, IB}, {R, IT}, {IR, IT}}, {dBR, o, o, dTR}});  // right side
    if (iw > 0 && ih > 0)
        list.append({{{IL, IB}, {IR, IB}, {IR, IT}, {IL, IT}}, {dBL, dBR, dTR, dTL}}); // centre
    return list;
}
