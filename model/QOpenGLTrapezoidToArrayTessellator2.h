#pragma once

#include "model/QOpenGLTessellator2.h"

#include <QByteArray>
#include <QPolygonF>
#include <QRectF>

// Collects the trapezoids of a tessellation as GL_QUADS: four vertices of
// three floats (x, y, w) per trapezoid, in the order top-left, top-right,
// bottom-right, bottom-left, in one array grown with realloc.
class QOpenGLTrapezoidToArrayTessellator2 : public QOpenGLTessellator2
{
public:
    QOpenGLTrapezoidToArrayTessellator2();
    ~QOpenGLTrapezoidToArrayTessellator2() override;

    // Output array and its fill; valid until the next tessellation.
    float *vertices = nullptr;
    int allocated = 0; // capacity in floats
    int size = 0;      // floats written
    QRectF bounds;

    // Tessellates one polygon in map units with the odd-even rule and appends
    // its quads (float triples, map units, w 0) to out. Map units are scaled
    // by 10000 on the way into the fixed-point tessellator. An empty polygon
    // appends nothing; an open one is closed first.
    static void appendPolygon(const QPolygonF &polygon, QByteArray &out);

protected:
    void addTrapezoid(const Trapezoid &trapezoid) override;

private:
    float divisor = 1.0f; // x and y of the output are divided by it

};
