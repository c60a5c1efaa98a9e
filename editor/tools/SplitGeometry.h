#pragma once

#include <QLineF>
#include <QPointF>
#include <QPolygonF>
#include <QVector>

struct PrimitiveMesh;

// The plane geometry of the Split tool's cut, free of slices and masks: the
// edges of a slice's outline, where a cut line crosses them, which case of
// cut that is, the matching cut on the other map and the corners of each
// piece. Everything is in map coordinates.
namespace SplitGeometry {

// The crossing of the cut line with the step a -> b: a itself when it is one
// of the line's ends (single-precision fuzzy equality), else their bounded
// intersection. None is taken when b is one of the line's ends (the next
// step finds it), compared within 1e-12, or in single precision when
// fuzzyNext is set (mask outlines).
bool crossing(const QLineF &line, const QPointF &a, const QPointF &b, bool fuzzyNext, QPointF *out);

// Edge e of a slice with cornerCount corners as the straight pair from
// corner e to the next one (the input map).
QVector<QPolygonF> cornerEdges(const QPolygonF &corners, int cornerCount);
// Edge e as the boundary of an n x n mesh grid, each from its start point
// (the output map): 0 along the top row left to right, 1 down the right
// column, 2 along the bottom row right to left (for a three-corner slice up
// the left column), 3 up the left column.
QVector<QPolygonF> meshEdges(const PrimitiveMesh &mesh, int n, int cornerCount);

// Where the line crosses the outline: the outline's points split into two
// halves at the first and second crossing (at most one per edge).
struct Crossings
{
    // Half 0: the points before the first crossing, both crossings and the
    // points after the second; half 1: the first crossing, the points
    // between the crossings and the second crossing.
    QPolygonF halves[2];
    // The crossings' places in half 0, -1 while not found.
    int first = -1;
    int second = -1;
    int count = 0;
};
Crossings findCrossings(const QVector<QPolygonF> &edges, const QLineF &line);

// A: a four-corner slice cut across two opposite edges (4, 4); B: a corner
// cut off a four-corner slice (3, 5 either way); C: a three-corner slice cut
// in two (3, 4 either way); None for any other pair of half sizes.
enum class Case { None, A, B, C };
Case cutCase(int cornerCount, const Crossings &crossings);

// The cut on the other map that matches this one: each crossing is placed at
// the same fraction along the matching corner pair of the other map's
// corners, and the line between them is lengthened by a thousandth at each
// end. Corner arrays hold five entries, written cyclically.
QLineF matchingCut(const Crossings &crossings, Case which, const QPointF *cutCorners, const QPointF *otherCorners);

// The corners of the pieces on the map being cut: the slice keeps `slice`,
// the new slice `added`, and in case B the second new slice `extra`, the
// five-point half being divided along `diagonal`.
struct Pieces
{
    QPolygonF slice;
    QPolygonF added;
    QPolygonF extra;
    QLineF diagonal;
};
Pieces pieceCorners(const Crossings &crossings, Case which);

} // namespace SplitGeometry
