#pragma once

#include <QPolygonF>
#include <QVector>

// A polygon with per-point data: the output of mask polygonisation, the input
// of the slice tessellation and the form of a primitive's mesh outline.
struct PolygonRecord
{
    QPolygonF polygon;
    QVector<int> pointFlags;  // one 0 per point from polygonisation
    QVector<int> nodeIndices; // per point: the figure node it is, or -1 between nodes
    quint8 inverted = 0;      // 1 for an inverted mask

    PolygonRecord() = default;

    // A record of a bare polygon: a single 0 in the first vector, one 0 per
    // point in the second, not inverted.
    explicit PolygonRecord(const QPolygonF &points)
        : polygon(points), pointFlags(1, 0), nodeIndices(points.size(), 0)
    {
    }
};
