/*
 * Builds a grid mesh over a quad on the CPU, uploads it into two GL buffers and hands their names
 * back in a MeshBufferInfo, which the caller later passes to free(). Vertices are stored row by
 * row, so the index of a vertex is row * c + column, and the strip relies on that order.
 */
#include "tests/support/TestMesh.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QVector>

MeshBufferInfo TestMesh::create(int level, const QPolygonF &quadIn)
{
    const int cells = level == 0 ? 4 : level == 1 ? 16 : 64;
    const int c = cells + 1;
    QPolygonF quad = quadIn;
    // Fewer than four corners, as with the default argument, give the unit square; corners past
    // the fourth are ignored.
    if (quad.size() < 4)
        quad = QPolygonF({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    QVector<float> vertices;
    vertices.reserve(c * c * 4);
    for (int row = 0; row < c; ++row) {
        const double t = double(row) / cells;
        for (int column = 0; column < c; ++column) {
            const double s = double(column) / cells;
            const QPointF bottom = quad[0] + (quad[1] - quad[0]) * s;
            const QPointF top = quad[3] + (quad[2] - quad[3]) * s;
            // Bilinear: s runs along the bottom and top edges, t between them, so row 0 lies on
            // the bottom edge.
            const QPointF p = bottom + (top - bottom) * t;
            vertices << float(p.x()) << float(p.y()) << float(s) << float(t);
        }
    }
    QVector<quint32> indices;
    for (int row = 0; row < cells; ++row) {
        if (row > 0)
            indices << quint32(row * c); // degenerate joint to the next row
        for (int column = 0; column < c; ++column)
            indices << quint32(row * c + column) << quint32((row + 1) * c + column);
        // Repeats the row's last index, as the next row repeats its first. At level 0 (c = 5) rows
        // 0 and 1 join as 4, 9, 9, 5, 5, 10: four triangles without area, and an even number of
        // indices per joint, which keeps the winding. That makes 4 * 10 + 3 * 2 = 46 indices.
        if (row < cells - 1)
            indices << quint32((row + 1) * c + cells);
    }
    auto *f = QOpenGLContext::currentContext()->versionFunctions<QOpenGLFunctions_2_1>();
    f->initializeOpenGLFunctions();
    MeshBufferInfo mesh;
    mesh.qualityLevel = level;
    mesh.indexCount = indices.size();
    mesh.vertexBytes = vertices.size() * int(sizeof(float));
    f->glGenBuffers(1, &mesh.vertexBuffer);
    f->glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
    f->glBufferData(GL_ARRAY_BUFFER, mesh.vertexBytes, vertices.constData(), GL_STATIC_DRAW);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glGenBuffers(1, &mesh.indexBuffer);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indexBuffer);
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * int(sizeof(quint32)), indices.constData(),
                    GL_STATIC_DRAW);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return mesh;
}

void TestMesh::free(const MeshBufferInfo &mesh)
{
    auto *f = QOpenGLContext::currentContext()->versionFunctions<QOpenGLFunctions_2_1>();
    GLuint buffers[2] = {mesh.vertexBuffer, mesh.indexBuffer};
    f->glDeleteBuffers(2, buffers);
}
