#pragma once

#include "model/MeshBufferInfo.h"

#include <QPolygonF>

// A slice mesh for render tests: a grid of `cells` x `cells` quads whose output
// positions span the given quad (corners bottom-left, bottom-right, top-right,
// top-left; default the unit square) and whose texture coordinates span 0..1,
// uploaded as a vertex buffer of (x, y, s, t) floats with a triangle-strip
// index buffer. A context must be current; free() deletes the buffers.
struct TestMesh
{
    static MeshBufferInfo create(int level, const QPolygonF &quad = QPolygonF());
    static void free(const MeshBufferInfo &mesh);
};
