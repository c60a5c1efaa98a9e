#pragma once

#include <QtGlobal>

#include <vector>

// Index data of the slice meshes, shared by the program's renderers and the
// host plug-in (which builds it itself: the scene message carries none). A
// mesh of n cells per side has (n + 1)^2 points, point index = row x (n + 1) +
// column, row 0 at the bottom.
namespace MeshIndices {

// Cells per side of mesh level 0, 1, 2; any other level counts as 1.
inline int cellsOfLevel(int level)
{
    return level == 0 ? 4 : level == 2 ? 64 : 16;
}

inline int stripCount(int cells)
{
    return cells < 1 ? 0 : 2 * cells * cells + 4 * cells - 2;
}

// One triangle strip over the grid, row by row, with two repeated indices
// (degenerate triangles) between rows.
inline std::vector<quint32> strip(int cells)
{
    std::vector<quint32> out;
    if (cells < 1)
        return out;
    out.reserve(size_t(stripCount(cells)));
    const quint32 width = quint32(cells + 1);
    for (int r = 0; r < cells; ++r) {
        for (int c = 0; c <= cells; ++c) {
            out.push_back(quint32(r) * width + quint32(c));
            out.push_back(quint32(r + 1) * width + quint32(c));
        }
        if (r + 1 < cells) {
            out.push_back(quint32(r + 1) * width + quint32(cells));
            out.push_back(quint32(r + 1) * width);
        }
    }
    return out;
}

// The grid-line lattice tracing every `step`-th row and column as one line strip.
inline std::vector<quint32> gridLines(int cells, int step)
{
    std::vector<quint32> out;
    if (cells < 1 || step < 1)
        return out;
    const int n = cells;
    const int c = n + 1;
    out.reserve(size_t(c) * c * 2);
    auto at = [c](int row, int column) { return quint32(row * c + column); };

    // Rows, alternating direction, joined by climbs up the edge column.
    bool leftToRight = true;
    for (int row = 0; row <= n; row += step) {
        for (int i = 0; i < c; ++i)
            out.push_back(at(row, leftToRight ? i : n - i));
        if (row != n && step != 1) {
            const int edge = leftToRight ? n : 0;
            for (int j = 1; j < step && row + j <= n; ++j)
                out.push_back(at(row + j, edge));
        }
        leftToRight = !leftToRight;
    }
    // Columns from the right, alternating direction, joined along the edge row.
    bool downward = true;
    for (int column = n; column >= 0; column -= step) {
        for (int i = 0; i < c; ++i)
            out.push_back(at(downward ? n - i : i, column));
        if (column != 0 && step != 1) {
            const int edge = downward ? 0 : n;
            for (int j = 1; j < step && column - j >= 0; ++j)
                out.push_back(at(edge, column - j));
        }
        downward = !downward;
    }
    return out;
}

// The grid-line step of each level's wireframe: every line of level 0, every
// second of level 1, every eighth of level 2.
inline int gridLineStep(int level)
{
    return level == 0 ? 1 : level == 2 ? 8 : 2;
}

} // namespace MeshIndices
