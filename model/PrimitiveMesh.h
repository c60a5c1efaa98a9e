#pragma once

#include <QPointF>
#include <QPolygonF>

// The mesh of a primitive, held by value at its largest size so that no
// geometry update allocates. Lower quality levels use the first n + 1 rows and
// columns with the same row stride of 65.
struct PrimitiveMesh
{
    static constexpr int stride = 65;

    bool built = false;
    QPointF leftEdge[stride];
    QPointF rightEdge[stride];
    QPointF topEdge[stride];
    QPointF bottomEdge[stride];
    // Row r (0 = bottom, n = top), column c (0 = left, n = right) at r * 65 + c.
    QPointF grid[stride * stride];
    float columnLengths[stride] = {};
    float rowLengths[stride] = {};
    int columns = 0;
    int rows = 0;
    QPolygonF textureQuad;

    QPointF &at(int row, int column) { return grid[row * stride + column]; }
    const QPointF &at(int row, int column) const { return grid[row * stride + column]; }
};
