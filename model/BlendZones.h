#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QSize>

#include <array>
#include <functional>

// The geometry of a slice's edge blending: four thin zones along its edges,
// each in input-map and output-map coordinates, and the texture quad grown
// outwards on edges with auto overlap of input. Edges are indexed 0 top,
// 1 right, 2 bottom, 3 left.
struct BlendInput
{
    float left = 0, right = 0, top = 0, bottom = 0; // fractions of the unit square
    bool overlapTop = false, overlapRight = false, overlapBottom = false, overlapLeft = false;
    bool triangle = false;
    QSize targetSize; // pixels; an empty size skips the growing step
    // Unit square of the slice <-> absolute input map; unit square -> output map.
    std::function<QPointF(QPointF)> unitToInput;
    std::function<QPointF(QPointF)> inputToUnit;
    std::function<QPointF(QPointF)> unitToOutput;
};

struct BlendResult
{
    std::array<QPolygonF, 4> inputZones;
    std::array<QPolygonF, 4> outputZones;
    bool textureQuadChanged = false;
    QPolygonF textureQuad; // unit square of the slice, set when textureQuadChanged
    // The zones in the unit square before growing, for checks.
    std::array<QPolygonF, 4> unitZones;
};

namespace BlendZones {

// Widths at or below this count as none.
inline constexpr float minimumWidth = 0.00001f;

bool anyWidth(const BlendInput &in);
BlendResult compute(const BlendInput &in);

} // namespace BlendZones
