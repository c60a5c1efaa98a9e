/*
 * Works out where a line cuts a three- or four-cornered outline and which corners the resulting
 * pieces get. findCrossings splits the edges from cornerEdges or meshEdges into two halves,
 * cutCase classifies them by size, and matchingCut and pieceCorners use that case. These last two
 * index into the halves without range checks, so they need the case cutCase returned for the same
 * Crossings.
 */
#include "editor/tools/SplitGeometry.h"

#include "model/PrimitiveMesh.h"

#include <algorithm>
#include <cmath>

namespace SplitGeometry {

namespace {

// Relative comparison in single precision, to about 1 part in 100000: 1000 and 1000.005 match,
// while 0 matches only 0.
bool fuzzySingle(double a, double b)
{
    const float fa = float(a);
    const float fb = float(b);
    return std::fabs(fa - fb) * 100000.f <= std::min(std::fabs(fa), std::fabs(fb));
}

bool fuzzyPoint(const QPointF &a, const QPointF &b)
{
    return fuzzySingle(a.x(), b.x()) && fuzzySingle(a.y(), b.y());
}

bool nearPoint(const QPointF &a, const QPointF &b)
{
    return std::fabs(a.x() - b.x()) <= 1e-12 && std::fabs(a.y() - b.y()) <= 1e-12;
}

} // namespace

// A vertex on an end of the line is credited to the segment that starts there and refused to the
// one that ends there, so neighbouring segments don't both count it. fuzzyNext picks the tolerance
// for the refusal, and *out is written only on success.
bool crossing(const QLineF &line, const QPointF &a, const QPointF &b, bool fuzzyNext, QPointF *out)
{
    QPointF candidate;
    if (fuzzyPoint(a, line.p1()) || fuzzyPoint(a, line.p2()))
        candidate = a;
    else if (line.intersects(QLineF(a, b), &candidate) != QLineF::BoundedIntersection)
        return false;
    const bool nextAtEnd = fuzzyNext ? (fuzzyPoint(b, line.p1()) || fuzzyPoint(b, line.p2()))
                                     : (nearPoint(b, line.p1()) || nearPoint(b, line.p2()));
    if (nextAtEnd)
        return false;
    *out = candidate;
    return true;
}

QVector<QPolygonF> cornerEdges(const QPolygonF &corners, int cornerCount)
{
    QVector<QPolygonF> edges;
    if (cornerCount < 1 || corners.size() < cornerCount)
        return edges;
    for (int e = 0; e < cornerCount; ++e)
        edges << QPolygonF(QVector<QPointF>{corners[e], corners[(e + 1) % cornerCount]});
    return edges;
}

// Walks the border of the n by n grid so that edges join end to end. For n = 3 and four corners,
// e0 runs from at(2, 0) to at(2, 2), e1 to at(0, 2), e2 to at(0, 0) and e3 back to at(2, 0). With
// three corners the row 0 edge is left out, so at(0, 0) and at(0, n - 1) must coincide for the
// outline to close.
QVector<QPolygonF> meshEdges(const PrimitiveMesh &mesh, int n, int cornerCount)
{
    QVector<QPolygonF> edges;
    if (n < 2 || n > PrimitiveMesh::stride)
        return edges;
    QPolygonF e0, e1, e2, e3;
    for (int i = 0; i < n; ++i) {
        e0 << mesh.at(n - 1, i);
        e1 << mesh.at(n - 1 - i, n - 1);
        e2 << (cornerCount == 4 ? mesh.at(0, n - 1 - i) : mesh.at(i, 0));
        e3 << mesh.at(i, 0);
    }
    edges << e0 << e1 << e2;
    if (cornerCount == 4)
        edges << e3;
    return edges;
}

// Corners go to the current half; a crossing goes to both halves and switches sides. A square c0
// to c3 cut at X on edge 0 and Y on edge 2 gives halves[0] = c0, X, Y, c3 and halves[1] = X, c1,
// c2, Y, with first = 1 and second = 2.
Crossings findCrossings(const QVector<QPolygonF> &edges, const QLineF &line)
{
    Crossings found;
    QPolygonF *h = found.halves;
    int side = 0;
    for (const QPolygonF &edge : edges) {
        if (edge.isEmpty())
            continue;
        h[side] << edge.first();
        for (int i = 0; i + 1 < edge.size(); ++i) {
            QPointF at;
            if (!crossing(line, edge[i], edge[i + 1], false, &at))
                continue;
            h[side] << at;
            side ^= 1;
            h[side] << at;
            if (found.count == 0)
                found.first = h[0].size() - 1;
            else if (found.count == 1)
                found.second = h[0].size() - 1;
            ++found.count;
            // At most one crossing per edge is taken; the rest of the edge is skipped.
            break;
        }
    }
    return found;
}

Case cutCase(int cornerCount, const Crossings &crossings)
{
    if (crossings.count != 2)
        return Case::None;
    // Two crossings add four entries to the corners, so the sizes sum to 8 or 7. Opposite edges of
    // a quad give 4 and 4, adjacent ones 3 and 5, and a triangle 3 and 4.
    const int s0 = crossings.halves[0].size();
    const int s1 = crossings.halves[1].size();
    if (cornerCount == 4 && s0 == 4 && s1 == 4)
        return Case::A;
    if (cornerCount == 4 && ((s0 == 3 && s1 == 5) || (s0 == 5 && s1 == 3)))
        return Case::B;
    if (cornerCount == 3 && ((s0 == 3 && s1 == 4) || (s0 == 4 && s1 == 3)))
        return Case::C;
    return Case::None;
}

// Carries the cut over to another outline by keeping each crossing's fraction along its edge: 3
// along an edge of length 10 lands at 0.3 of the matching edge. Both arrays must repeat corner 0
// after the last corner, because a cut through the closing edge reads it: in case A with x1 = 3,
// entry 4.
QLineF matchingCut(const Crossings &crossings, Case which, const QPointF *cutCorners, const QPointF *otherCorners)
{
    const QPolygonF &h0 = crossings.halves[0];
    const int x0 = crossings.first;
    const int x1 = crossings.second;
    const int s0 = h0.size();
    auto match = [cutCorners, otherCorners](const QPointF &x, int k, int m) {
        const double span = QLineF(cutCorners[k], cutCorners[m]).length();
        const double t = span > 0 ? QLineF(cutCorners[k], x).length() / span : 0.0;
        return otherCorners[k] + t * (otherCorners[m] - otherCorners[k]);
    };
    // halves[0] holds corners 0 to x0 - 1 before the first crossing, so that crossing lies between
    // corners x0 - 1 and x0.
    const QPointF first = match(h0[x0], x0 - 1, x0);
    QPointF second;
    switch (which) {
    case Case::A:
        second = match(h0[x1], x1, x1 + 1);
        break;
    case Case::B:
        second = s0 == 3 ? match(h0[2], 3, 0) : match(h0[x1], x0 + 1, x0);
        break;
    case Case::C:
        second = s0 == 3 ? match(h0[x1], x1, x1 + 1) : match(h0[x1], x1 - 1, x1);
        break;
    case Case::None:
        return QLineF();
    }
    const QLineF l(first, second);
    // Lengthened by 0.1% at both ends, so that rounding doesn't leave the cut just short of the
    // edges it should cross.
    return QLineF(l.pointAt(-0.001), l.pointAt(1.001));
}

Pieces pieceCorners(const Crossings &crossings, Case which)
{
    const QPolygonF &h0 = crossings.halves[0];
    const QPolygonF &h1 = crossings.halves[1];
    const int x0 = crossings.first;
    const int x1 = crossings.second;
    Pieces pieces;
    switch (which) {
    case Case::A:
    case Case::C:
        pieces.slice = h0;
        pieces.added = h1;
        break;
    case Case::B:
        if (h0.size() == 3) {
            pieces.slice = h0;
            // Here h1 is X, c1, c2, c3, Y. The five points become the quad X, c1, c3, Y and the
            // triangle c1, c2, c3, which share the diagonal c1 to c3.
            pieces.added = QPolygonF(QVector<QPointF>{h1[0], h1[1], h1[3], h1[4]});
            pieces.extra = QPolygonF(QVector<QPointF>{h1[1], h1[2], h1[3]});
            pieces.diagonal = QLineF(h1[1], h1[3]);
        } else {
            // Indices wrap: the half is extended by its first two points.
            QPolygonF g = h0;
            g << h0[0] << h0[1];
            // For h0 = c0, c1, c2, X, Y with x0 = 3 and x1 = 4, the slice is c2, X, Y, c0 and the
            // extra triangle c2, c0, c1; its last index, 6, is why two points are added.
            pieces.slice = QPolygonF(QVector<QPointF>{g[x0 - 1], g[x0], g[x1], g[x1 + 1]});
            pieces.added = h1;
            pieces.extra = QPolygonF(QVector<QPointF>{g[x0 - 1], g[x1 + 1], g[x1 + 2]});
            pieces.diagonal = QLineF(g[x0 - 1], g[x1 + 1]);
        }
        break;
    case Case::None:
        break;
    }
    return pieces;
}

} // namespace SplitGeometry
