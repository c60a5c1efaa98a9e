#pragma once

#include <QRectF>

#include <memory>

// Scanline tessellator: cuts one closed polygon, possibly concave and
// self-intersecting, into horizontal trapezoids that exactly cover its inside
// under the odd-even or the non-zero winding rule.
//
// Input points are float triples (x, y, w). x and y become 27.5 fixed point
// (value x 32, truncated toward zero); w is carried through untouched to the
// vertices of the trapezoids. All geometry after the conversion is exact
// integer arithmetic. Coordinates are clamped to the 32-bit fixed-point range
// before conversion and products are formed in 128 bits (in 64 bits when every
// coordinate is small enough for them to fit), so no input can overflow the
// arithmetic (coordinates beyond about 6.7e7 units are clamped).
class QTessellator
{
public:
    // Vertex flags: the polygon edge before the vertex (from the previous
    // vertex) and after it (to the next one). "Starts" means the edge runs
    // downward (to larger y) from this vertex, "ends" that it arrives here from
    // above.
    enum VertexFlag {
        BeforeStarts = 0x1,
        BeforeEnds = 0x2,
        BeforeHorizontal = 0x4,
        AfterStarts = 0x8,
        AfterEnds = 0x10,
        AfterHorizontal = 0x20,
    };

    struct Vertex {
        int x = 0; // fixed point
        int y = 0; // fixed point
        float w = 0.0f;
        int flags = 0;
    };

    // One output trapezoid between top and bottom (fixed-point y, top < bottom).
    // The left side lies on the polygon edge topLeft..bottomLeft, the right
    // side on topRight..bottomRight; those are the edge's end vertices, not the
    // corners of the trapezoid.
    struct Trapezoid {
        int top = 0;
        int bottom = 0;
        const Vertex *topLeft = nullptr;
        const Vertex *bottomLeft = nullptr;
        const Vertex *topRight = nullptr;
        const Vertex *bottomRight = nullptr;
    };

    QTessellator();
    virtual ~QTessellator();

    QTessellator(const QTessellator &) = delete;
    QTessellator &operator=(const QTessellator &) = delete;

    // true: non-zero winding rule; false (default): odd-even rule.
    void setWinding(bool winding);
    bool winding() const;

    // points holds count float triples; the polygon is closed by repeating the
    // first point at the end (an unclosed polygon is closed implicitly).
    // Returns the bounding rectangle of all given points in float coordinates.
    QRectF tessellate(const float *points, int count);

    // Largest magnitude a fixed-point coordinate may take; larger inputs clamp.
    static constexpr int maxFixedCoordinate = 0x7fffff00;

protected:
    virtual void addTrapezoid(const Trapezoid &trapezoid) = 0;

private:
    class Private;
    std::unique_ptr<Private> d;
};
