#pragma once

#include "model/VectorFigure.h"

#include <QPointF>
#include <QPolygonF>

#include <array>
#include <functional>

// Filling a mesh grid with a smooth patch bounded by four bezier edges. Used by
// the spline-edge processor for a whole slice and by the warp operations for
// each of their blocks. Grids are row-major with 65 points a row.
namespace BezierPatch {

inline constexpr int stride = 65;

// m points equally spaced along the polyline by arc length, the last one being
// the polyline's last point. A polyline of zero length gives its point m times.
QPolygonF resampleByLength(const QPolygonF &polyline, int m);

// The polyline of the segment from node a to node b with the given steps.
QPolygonF polyline(const VectorFigureNode &a, const VectorFigureNode &b, int steps);

// Rows 0..rows run from the edge N3-N2 to the edge N0-N1, columns 0..columns from
// the side N3-N0 to the side N2-N1; nothing else of the grid is written.
void fillBezierPatch(const std::array<VectorFigureNode, 4> &nodes, QPointF *grid, int columns,
                     int rows);

// The map between the slice's output map and its unit square, for the
// perspective patch.
struct UnitMapping
{
    std::function<QPointF(QPointF)> toUnit;   // output-map point -> unit coordinates
    std::function<QPointF(QPointF)> fromUnit; // unit coordinates -> output-map point
};

// The same patch with perspective foreshortening along rows and columns taken
// from the two vanishing points of the slice's perspective corrector. Distances
// of zero to a vanishing point fall back to the plain patch.
void fillPerspectivePatch(const std::array<VectorFigureNode, 4> &nodes, QPointF *grid, int columns,
                          int rows, QPointF rowVanishingPoint, QPointF columnVanishingPoint,
                          const UnitMapping &mapping);

// The foreshortening g_q(w) for a ratio q of distances to a vanishing point.
double reparametrise(double q, double w);

} // namespace BezierPatch
