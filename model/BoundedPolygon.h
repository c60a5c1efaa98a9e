#pragma once

#include <QPolygonF>
#include <QtGlobal>

#include <cmath>

// Mask nodes come from files and control input: a coordinate that is not a
// finite number, or is far beyond any output, would send the polygon
// boolean operations and the tessellator into overflow. NaN becomes 0 and
// everything else is held within a range far wider than any real mask.
inline QPolygonF boundedPolygon(const QPolygonF &polygon)
{
    auto bounded = [](double v) {
        const double limit = 1.0e6;
        return std::isnan(v) ? 0.0 : qBound(-limit, v, limit);
    };
    QPolygonF out;
    out.reserve(polygon.size());
    for (const QPointF &p : polygon)
        out.append(QPointF(bounded(p.x()), bounded(p.y())));
    return out;
}
