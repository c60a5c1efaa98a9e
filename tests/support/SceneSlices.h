#pragma once

#include "model/MeshIndices.h"
#include "render/agent/SceneMessage.h"

#include <QByteArray>
#include <QRectF>

#include <cstring>

// Slices as the program's agent scene describes them, for the host plug-in's
// tests: a mesh of level 0 (4 x 4 cells) over a rectangle of the unit square
// (y down, as the program's map), whole input, fully opaque.
namespace SceneSlices {

inline SceneSlice rect(const QRectF &area)
{
    SceneSlice s;
    const int cells = MeshIndices::cellsOfLevel(0);
    s.gridPoints = cells + 1;
    s.geometryChanged = true;
    s.inputPolygon = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    s.shaderData.mesh.qualityLevel = 0;
    s.shaderData.mesh.indexCount = MeshIndices::stripCount(cells);
    s.shaderData.layerCount = 1;
    s.shaderData.layers[0].opacity = 1.0f;
    QByteArray vertices;
    for (int r = 0; r <= cells; ++r) {
        for (int c = 0; c <= cells; ++c) {
            const float u = float(c) / cells;
            const float v = float(r) / cells;
            const float point[4] = {float(area.left() + u * area.width()), float(area.top() + v * area.height()), u,
                                    v};
            vertices.append(reinterpret_cast<const char *>(point), int(sizeof point));
        }
    }
    s.vertexData = vertices;
    s.shaderData.mesh.vertexBytes = vertices.size();
    s.maskPolygons.outputBytes = 0;
    s.maskPolygons.inputBytes = 0;
    return s;
}

// One mask quad (x, y, edge value per vertex) over a rectangle: edge value 0
// cuts the slice there, 1 keeps it.
inline QByteArray maskQuad(const QRectF &area, float edge)
{
    const float v[12] = {float(area.left()),  float(area.top()),    edge, float(area.right()), float(area.top()),
                         edge,                float(area.right()),  float(area.bottom()), edge,
                         float(area.left()),  float(area.bottom()), edge};
    return QByteArray(reinterpret_cast<const char *>(v), int(sizeof v));
}

inline void setOutputMask(SceneSlice &s, const QByteArray &quads)
{
    s.outputMaskQuads = quads;
    s.maskPolygons.outputBytes = quads.size();
}

// An image mask of one grey value over the whole map.
inline SceneSlice::ImageMask imageMask(int width, int height, quint8 value, bool inputSide = false)
{
    SceneSlice::ImageMask m;
    m.data.width = width;
    m.data.height = height;
    m.data.side = inputSide ? 1 : 0;
    m.data.changed = 1;
    m.image = QByteArray(width * height, char(value));
    return m;
}

inline QByteArray message(const QVector<SceneSlice> &slices, int flags = 0, bool orderChanged = false)
{
    SceneMessageWriter w;
    w.setTargetSize({640, 480});
    w.setRendererSize({64, 48});
    w.setFlags(flags);
    w.setChanges(false, orderChanged);
    for (const SceneSlice &s : slices)
        w.addSlice(s, nullptr);
    return w.finish();
}

} // namespace SceneSlices
