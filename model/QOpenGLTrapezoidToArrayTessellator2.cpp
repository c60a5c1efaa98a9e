#include "model/QOpenGLTrapezoidToArrayTessellator2.h"

#include <QtGlobal>

#include <climits>
#include <cstdlib>
#include <cstring>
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

    // x of the edge a..b at the trapezoid's top and bottom.
    struct Side {
        double top;
        double bottom;
    };
    auto edgeX = [topY, bottomY](const Vertex *a, const Vertex *b) {
        const double x1 = a->x / 32.0;
        const double y1 = a->y / 32.0;
        const double x2 = b->x / 32.0;
        const double y2 = b->y / 32.0;
        const double k = (x2 - x1) / (y1 - y2);
        return Side{(y1 - topY) * k + x1, (y1 - bottomY) * k + x1};
    };

    const Side left = edgeX(trap.topLeft, trap.bottomLeft);
    const Side right = edgeX(trap.topRight, trap.bottomRight);
    const double topLeftX = left.top;
    const double bottomLeftX = left.bottom;
    const double topRightX = right.top;
    const double bottomRightX = right.bottom;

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
    const bool open = polygon.first() != polygon.last();
    const int count = polygon.size() + (open ? 1 : 0);

    // One tessellator and input array per thread, kept between calls: their
    // vertex arrays, edge table and output array are reused instead of
    // allocated and freed for every polygon.
    thread_local std::vector<float> input;
    input.resize(size_t(count) * 3);
    for (int i = 0; i < count; ++i) {
        const QPointF &p = polygon[i < polygon.size() ? i : 0];
        input[size_t(3 * i)] = float(p.x() * 10000);
        input[size_t(3 * i + 1)] = float(p.y() * 10000);
        input[size_t(3 * i + 2)] = 0.0f;
    }

    thread_local QOpenGLTrapezoidToArrayTessellator2 tessellator;
    tessellator.size = 0;
    tessellator.setWinding(false);
    tessellator.bounds = tessellator.tessellate(input.data(), count);

    // Back to map units on the way out.
    const int start = out.size();
    out.resize(start + int(tessellator.size * sizeof(float)));
    char *to = out.data() + start;
    const float *from = tessellator.vertices;
    for (int i = 0; i < tessellator.size; i += 3) {
        const float mapped[3] = {from[i] / 10000.0f, from[i + 1] / 10000.0f, from[i + 2]};
        std::memcpy(to + i * sizeof(float), mapped, sizeof mapped);
    }
}
