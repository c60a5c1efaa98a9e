#pragma once

#include <QPointF>

#include <array>
#include <memory>

// The perspective-correct mesh of a four-corner slice: the image of the
// regular grid of the unit square under the projective map onto the slice's
// output corners, built by recursive subdivision through the two vanishing
// points (each grid point is an intersection of lines, found once).
class PerspectiveGrid
{
public:
    static constexpr int stride = 65;

    // corners: C0 (grid row n, column 0), C1 (row n, column n),
    // C2 (row 0, column n), C3 (row 0, column 0); n is 4, 16 or 64.
    // Returns false (failed) when the quad is not convex or is degenerate.
    bool build(const std::array<QPointF, 4> &corners, int n);

    bool failed() const { return m_failed; }
    QPointF rowVanishingPoint() const { return m_rowVanishing; }
    QPointF columnVanishingPoint() const { return m_columnVanishing; }

    // Row-major, 65 points a row; rows and columns 0..n are filled, corners
    // included. Null (points) or the origin (at) before the first build.
    const QPointF *points() const { return m_grid ? m_grid->data() : nullptr; }
    QPointF at(int row, int column) const { return m_grid ? (*m_grid)[size_t(row * stride + column)] : QPointF(); }

private:
    using Grid = std::array<QPointF, stride * stride>;

    void subdivide(int x, int y, int a, const std::array<QPointF, 4> &quad);
    QPointF &cell(int row, int column) { return (*m_grid)[size_t(row * stride + column)]; }

    bool m_failed = false;
    QPointF m_rowVanishing;
    QPointF m_columnVanishing;
    // Made by the first build: some 70 KB that every four-corner slice's
    // corrector would otherwise clear when the slice is made or read.
    std::unique_ptr<Grid> m_grid;
};
