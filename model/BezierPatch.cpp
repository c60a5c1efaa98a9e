/*
 * Fills a grid of points inside a four-sided figure whose edges may be Bezier curves. Both fill
 * functions sample the edge from node 0 to 1 and the opposite one from node 2 to 3, then join
 * matching points with cubic columns whose handles blend from one side edge to the other. The
 * perspective variant also shifts the points in unit coordinates, and falls back to the plain one
 * when it lacks the data for that.
 */
#include "model/BezierPatch.h"

#include <QLineF>

#include <cmath>

namespace BezierPatch {

namespace {

// Handles are returned as offsets from their node, so they can be blended and added to other
// points. A corner node has none and gives zero.
QPointF incoming(const VectorFigureNode &n)
{
    return n.type != VectorFigureNode::Corner ? n.handleIn - n.point : QPointF(0, 0);
}

QPointF outgoing(const VectorFigureNode &n)
{
    return n.type != VectorFigureNode::Corner ? n.handleOut - n.point : QPointF(0, 0);
}

QPolygonF cubic(QPointF p0, QPointF p1, QPointF p2, QPointF p3, int steps)
{
    VectorFigureNode a, b;
    a.type = b.type = VectorFigureNode::Bezier;
    a.point = p0;
    a.handleOut = p1;
    b.handleIn = p2;
    b.point = p3;
    return VectorFigure::segmentPoints(a, b, steps);
}

QPointF lerp(QPointF a, QPointF b, double f)
{
    return a + (b - a) * f;
}

double length(QPointF a, QPointF b)
{
    return QLineF(a, b).length();
}

} // namespace

// Returns m points spaced evenly along the length of p. For (0,0), (3,0), (4,0) and m = 3 the
// total is 4 and the step 2, so the middle point lies two thirds along the first segment, at
// (2,0). An empty p gives m points at the origin.
QPolygonF resampleByLength(const QPolygonF &p, int m)
{
    QPolygonF out(m);
    if (m <= 0 || p.isEmpty())
        return out;
    double total = 0.0;
    for (int j = 0; j + 1 < p.size(); ++j)
        total += length(p[j], p[j + 1]);
    if (total <= 0.0) {
        out.fill(p.last());
        return out;
    }
    const double step = m > 1 ? total / (m - 1) : 0.0;
    for (int i = 0; i < m; ++i) {
        const double d = step * i;
        double acc = 0.0;
        for (int j = 0; j + 1 < p.size(); ++j) {
            const double s = length(p[j], p[j + 1]);
            // The strict upper bound skips segments of zero length, so the division below never
            // has s = 0.
            if (acc <= d && d < acc + s) {
                out[i] = lerp(p[j], p[j + 1], (d - acc) / s);
                break;
            }
            acc += s;
        }
    }
    // At the full length no segment passes the strict test above, so the end point is set
    // directly.
    out[m - 1] = p.last();
    return out;
}

QPolygonF polyline(const VectorFigureNode &a, const VectorFigureNode &b, int steps)
{
    VectorFigureNode from = a; // segmentPoints records its step count in the node
    return VectorFigure::segmentPoints(from, b, steps);
}

void fillBezierPatch(const std::array<VectorFigureNode, 4> &n, QPointF *grid, int c, int r)
{
    // Keeps the highest index, r * stride + c, within stride * stride points, which the caller's
    // grid must be able to hold.
    c = qBound(1, c, stride - 1);
    r = qBound(1, r, stride - 1);
    const QPolygonF top = resampleByLength(polyline(n[0], n[1], 64), c + 1);
    const QPolygonF bottom = resampleByLength(polyline(n[2], n[3], 64), c + 1);
    const QPointF t0 = incoming(n[0]), t1 = outgoing(n[1]);
    const QPointF b0 = outgoing(n[3]), b1 = incoming(n[2]);
    for (int i = 0; i <= c; ++i) {
        const double f = double(i) / c;
        const QPointF u = top[i];
        // The second edge runs from node 2 back to node 3, against the first, so it is read from
        // its end.
        const QPointF v = bottom[c - i];
        const QPolygonF column = resampleByLength(
            cubic(v, v + b0 + (b1 - b0) * f, u + t0 + (t1 - t0) * f, u, 64), r + 1);
        // Columns start on the edge between nodes 2 and 3, so grid row 0 lies there and row r on
        // the edge between nodes 0 and 1.
        for (int j = 0; j <= r; ++j)
            grid[j * stride + i] = column[j];
    }
}

// Equals q * w / ((q - 1) * w + 1), which keeps 0 and 1 in place and moves what lies between. With
// q = 2, w = 0.5 becomes 2 * (1 - 1 / 1.5), about 0.667. At q = 1 the written form would divide by
// zero, and the mapping is the identity.
double reparametrise(double q, double w)
{
    if (q == 1.0)
        return w;
    return q / (q - 1.0) * (1.0 - 1.0 / ((q - 1.0) * w + 1.0));
}

void fillPerspectivePatch(const std::array<VectorFigureNode, 4> &n, QPointF *grid, int c, int r,
                          QPointF vr, QPointF vc, const UnitMapping &map)
{
    c = qBound(1, c, stride - 1);
    r = qBound(1, r, stride - 1);
    const double dr0 = length(vr, n[0].point), dr3 = length(vr, n[3].point);
    // Both distances are divisors below, and the two mappings are called for each point.
    if (dr0 == 0.0 || dr3 == 0.0 || !map.toUnit || !map.fromUnit) {
        fillBezierPatch(n, grid, c, r);
        return;
    }
    const double e = length(vr, n[1].point) / dr0;
    const double f = length(vr, n[2].point) / dr3;
    QPolygonF top = polyline(n[0], n[1], c);
    QPolygonF bottom = polyline(n[2], n[3], c);
    for (QPointF &p : top) {
        const QPointF st = map.toUnit(p);
        p = map.fromUnit({1.0 - reparametrise(e, 1.0 - st.x()), st.y()});
    }
    for (QPointF &p : bottom) {
        const QPointF st = map.toUnit(p);
        p = map.fromUnit({1.0 - reparametrise(f, 1.0 - st.x()), st.y()});
    }
    const QPointF t0 = incoming(n[0]), t1 = outgoing(n[1]);
    const QPointF b0 = outgoing(n[3]), b1 = incoming(n[2]);
    for (int j = 0; j <= c; ++j) {
        const double y = 1.0 - double(j) / c;
        // The same shift as applied to the edge points above, so the handles are blended at the
        // place where the column now stands.
        const double zt = c * (1.0 - reparametrise(e, y));
        const double zb = c * (1.0 - reparametrise(f, y));
        const QPointF u = top[qMin(j, top.size() - 1)];
        const QPointF v = bottom[qMax(0, qMin(c - j, bottom.size() - 1))];
        const double du = length(vc, u);
        // A column whose upper end coincides with vc has no usable ratio and keeps its spacing, as
        // q = 1 leaves values unchanged.
        const double q = du == 0.0 ? 1.0 : length(vc, v) / du;
        const QPolygonF column =
            cubic(v, v + b0 + (b1 - b0) * (zb / c), u + t0 + (t1 - t0) * (zt / c), u, r);
        for (int k = 0; k <= r && k < column.size(); ++k) {
            const QPointF st = map.toUnit(column[k]);
            grid[k * stride + j] = map.fromUnit({st.x(), reparametrise(q, st.y())});
        }
    }
}

} // namespace BezierPatch
