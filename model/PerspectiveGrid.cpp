/*
 * Fills a grid by recursive halving. build finds the vanishing points of the two pairs of opposite
 * sides, then subdivide puts the crossing of a quad's diagonals at its centre, runs lines from
 * there to the vanishing points to split the sides, and repeats on the four smaller quads. A
 * failure at any depth sets m_failed, which build returns inverted.
 */
#include "model/PerspectiveGrid.h"

#include <QLineF>

namespace {

// a moved towards b by distance (used as the "point at infinity" of parallel
// edges).
QPointF movedTowards(QPointF a, QPointF b, double distance)
{
    const QLineF line(a, b);
    const double length = line.length();
    if (length == 0.0)
        return a;
    return a + (b - a) / length * distance;
}

QPointF vanishing(QPointF a0, QPointF a1, QPointF b0, QPointF b1, QPointF farFrom, QPointF farTo)
{
    QPointF p;
    // Parallel sides get a point so far away that lines drawn to it are in practice parallel to
    // them.
    if (QLineF(a0, a1).intersects(QLineF(b0, b1), &p) == QLineF::NoIntersection)
        return movedTowards(farFrom, farTo, 1e50);
    return p;
}

// Intersection of unbounded lines; false when they are parallel.
bool meet(const QLineF &l1, const QLineF &l2, QPointF *p)
{
    return l1.intersects(l2, p) != QLineF::NoIntersection;
}

} // namespace

bool PerspectiveGrid::build(const std::array<QPointF, 4> &corners, int n)
{
    if (!m_grid)
        m_grid = std::make_unique<Grid>();
    // The origin marks a cell as not yet computed, so points of an earlier build must go or
    // edgePoint would keep them.
    m_grid->fill(QPointF(0, 0));
    m_failed = false;
    const QPointF &c0 = corners[0], &c1 = corners[1], &c2 = corners[2], &c3 = corners[3];
    m_rowVanishing = vanishing(c0, c1, c3, c2, c0, c1);
    m_columnVanishing = vanishing(c0, c3, c1, c2, c0, c3);
    if (n < 2 || n >= stride) {
        m_failed = true;
        return false;
    }
    // For n = 4 this starts at cell (2, 2) with a = 2, then visits centres 1 and 3 with a = 1.
    // Halving reaches every cell only when n is a power of two. The corners are never written by
    // subdivide, hence the assignments below.
    subdivide(n / 2, n / 2, n / 2, corners);
    cell(n, 0) = c0;
    cell(n, n) = c1;
    cell(0, n) = c2;
    cell(0, 0) = c3;
    return !m_failed;
}

void PerspectiveGrid::subdivide(int x, int y, int a, const std::array<QPointF, 4> &q)
{
    QPointF m;
    const QLineF d0(q[0], q[2]);
    const QLineF d1(q[1], q[3]);
    // The diagonals of a convex quad cross inside both of them; parallel
    // diagonals (a degenerate quad) count as a failure too.
    if (d0.intersects(d1, &m) != QLineF::BoundedIntersection) {
        m_failed = true;
        return;
    }
    cell(y, x) = m;
    auto edgePoint = [&](int row, int column, QPointF toward, QPointF e0, QPointF e1) {
        QPointF &p = cell(row, column);
        // Neighbouring quads share this side point; the second one takes the value already stored,
        // so both meet exactly.
        if (p == QPointF(0, 0)) {
            QPointF hit;
            if (meet(QLineF(m, toward), QLineF(e0, e1), &hit))
                p = hit;
        }
        return p;
    };
    const QPointF e01 = edgePoint(y + a, x, m_columnVanishing, q[0], q[1]);
    const QPointF e32 = edgePoint(y - a, x, m_columnVanishing, q[3], q[2]);
    const QPointF e03 = edgePoint(y, x - a, m_rowVanishing, q[0], q[3]);
    const QPointF e12 = edgePoint(y, x + a, m_rowVanishing, q[1], q[2]);
    if (a < 2)
        return;
    const int h = a / 2;
    subdivide(x - h, y + h, h, {q[0], e01, m, e03});
    subdivide(x + h, y + h, h, {e01, q[1], e12, m});
    subdivide(x + h, y - h, h, {m, e12, q[2], e32});
    subdivide(x - h, y - h, h, {e03, m, e32, q[3]});
}
