#pragma once

#include <QPointF>

// One draggable point of a warp operation, in the slice's unit square.
struct WarpHandle
{
    QPointF from;             // where the handle was placed; fixed while it is dragged
    QPointF to;               // where the handle is now
    double smoothness = 1.0;  // only the first handle's value is used
};
