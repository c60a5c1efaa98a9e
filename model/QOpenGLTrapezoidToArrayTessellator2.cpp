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

    // Dividing by 1 is exact, so the unscaled output is the plain float.
    const float d = divisor;
    float *out = vertices + size;
    out[0] = float(topLeftX) / d;
    out[1] = float(topY) / d;
    out[2] = trap.topLeft->w;
    out[3] = float(topRightX) / d;
    out[4] = float(topY) / d;
    out[5] = trap.topRight->w;
    out[6] = float(bottomRightX) / d;
    out[7] = float(bottomY) / d;
    out[8] = trap.bottomRight->w;
    out[9] = float(bottomLeftX) / d;
    out[10] = float(bottomY) / d;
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
    // Back to map units as the quads are written.
    tessellator.divisor = 10000.0f;
    tessellator.bounds = tessellator.tessellate(input.data(), count);

    if (tessellator.size == 0)
        return;
    const int start = out.size();
    out.resize(start + int(tessellator.size * sizeof(float)));
    std::memcpy(out.data() + start, tessellator.vertices, size_t(tessellator.size) * sizeof(float));
}
