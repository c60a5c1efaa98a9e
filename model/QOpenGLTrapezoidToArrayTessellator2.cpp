#include "model/QOpenGLTrapezoidToArrayTessellator2.h"

#include <QtGlobal>

#include <climits>
#include <cstdlib>
#include <vector>

QOpenGLTrapezoidToArrayTessellator2::QOpenGLTrapezoidToArrayTessellator2() = default;

QOpenGLTrapezoidToArrayTessellator2::~QOpenGLTrapezoidToArrayTessellator2()
{
    free(vertices);
}

void QOpenGLTrapezoidToArrayTessellator2::addTrapezoid(const Trapezoid &trap)
{
    // Grow geometrically, always keeping room for two quads.
    if (size > allocated - 24) {
        const qint64 grown = qMax<qint64>(qint64(allocated) * 3, 512);
        if (grown > INT_MAX / qint64(sizeof(float)))
            qBadAlloc();
        float *bigger = static_cast<float *>(realloc(vertices, size_t(grown) * sizeof(float)));
        Q_CHECK_PTR(bigger);
        vertices = bigger;
        allocated = int(grown);
    }

    const double topY = trap.top / 32.0;
    const double bottomY = trap.bottom / 32.0;

    auto edgeX = [](const Vertex *a, const Vertex *b, double atY) {
        const double x1 = a->x / 32.0;
        const double y1 = a->y / 32.0;
        const double x2 = b->x / 32.0;
        const double y2 = b->y / 32.0;
        const double k = (x2 - x1) / (y1 - y2);
        return (y1 - atY) * k + x1;
    };

    const double topLeftX = edgeX(trap.topLeft, trap.bottomLeft, topY);
    const double bottomLeftX = edgeX(trap.topLeft, trap.bottomLeft, bottomY);
    const double topRightX = edgeX(trap.topRight, trap.bottomRight, topY);
    const double bottomRightX = edgeX(trap.topRight, trap.bottomRight, bottomY);

    float *out = vertices + size;
    out[0] = float(topLeftX);
    out[1] = float(topY);
    out[2] = trap.topLeft->w;
    out[3] = float(topRightX);
    out[4] = float(topY);
    out[5] = trap.topRight->w;
    out[6] = float(bottomRightX);
    out[7] = float(bottomY);
    out[8] = trap.bottomRight->w;
    out[9] = float(bottomLeftX);
    out[10] = float(bottomY);
    out[11] = trap.bottomLeft->w;
    size += 12;
}

void QOpenGLTrapezoidToArrayTessellator2::appendPolygon(const QPolygonF &polygon, QByteArray &out)
{
    if (polygon.isEmpty())
        return;
    QPolygonF closed = polygon;
    if (closed.first() != closed.last())
        closed.append(closed.first());

    std::vector<float> input(size_t(closed.size()) * 3);
    for (int i = 0; i < closed.size(); ++i) {
        input[3 * i] = float(closed[i].x() * 10000);
        input[3 * i + 1] = float(closed[i].y() * 10000);
        input[3 * i + 2] = 0.0f;
    }

    // One tessellator per thread, kept between calls: its vertex arrays, edge
    // table and output array are reused instead of allocated and freed for
    // every polygon.
    thread_local QOpenGLTrapezoidToArrayTessellator2 tessellator;
    tessellator.size = 0;
    tessellator.setWinding(false);
    tessellator.bounds = tessellator.tessellate(input.data(), closed.size());
    for (int i = 0; i < tessellator.size; i += 3) {
        tessellator.vertices[i] /= 10000.0f;
        tessellator.vertices[i + 1] /= 10000.0f;
    }
    out.append(reinterpret_cast<const char *>(tessellator.vertices),
               int(tessellator.size * sizeof(float)));
}
