/*
 * Bends the mesh of a slice: handles become displaced grid nodes, a subclass splits the region
 * into rectangular blocks, and each block yields offsets from a bezier patch. The grid is only
 * read until all blocks have written to a separate offset field, which is then added in one pass.
 * Bounds and handles are kept in unit-square coordinates, so an operation works at any mesh
 * subdivision.
 */
#include "model/WarpOperation.h"

#include "app/LogCategory.h"
#include "model/BezierPatch.h"
#include "model/MapPrimitive.h"
#include "model/VectorFigure.h"

#include <QDataStream>
#include <QDebug>
#include <QLineF>

#include <array>
#include <cmath>
#include <vector>

namespace {

// Row stride of grids and offset fields at any subdivision: the node at column 3 of row 2 has
// index 2 * 65 + 3 = 133.
constexpr int fieldSize = 65;

// Stored bounds may hold any double. NaN counts as 0 and other values stop
// well inside the int range, so that a rectangle of them still has a width
// (callers clamp to their grid anyway).
int roundHalfUp(double value)
{
    constexpr double limit = 1 << 29;
    if (std::isnan(value))
        return 0;
    // Clamped before the cast, because converting a double outside the int range is undefined. 2.5
    // gives 3 and -2.5 gives -2.
    return int(qBound(-limit, std::floor(value + 0.5), limit));
}

} // namespace

WarpOperation::WarpOperation(int handleCount)
    : m_bounds(0, 0, 1, 1) // a new operation bends the whole mesh
    , m_handles(handleCount)
{
}

// Reads what store() writes, in the same order. The record does not hold the handle count, so a
// wrong handleCount shifts whatever is read next by 40 bytes a handle.
WarpOperation::WarpOperation(int handleCount, QDataStream &stream)
    : m_handles(handleCount)
{
    double x = 0, y = 0, w = 0, h = 0;
    stream >> x >> y >> w >> h;
    m_bounds = QRectF(x, y, w, h);
    for (WarpHandle &handle : m_handles) {
        double fx = 0, fy = 0, tx = 0, ty = 0;
        stream >> fx >> fy >> tx >> ty >> handle.smoothness;
        handle.from = QPointF(fx, fy);
        handle.to = QPointF(tx, ty);
    }
}

WarpOperation::WarpOperation(const WarpOperation &other)
    : QObject(),
      m_bounds(other.m_bounds),
      m_handles(other.m_handles)
{
}

WarpOperation::~WarpOperation() = default;

// The pointers reach into the storage of m_handles; take them anew after the vector changes or
// this operation is copied, since shared storage detaches on the next write.
QList<WarpHandle *> WarpOperation::handles()
{
    QList<WarpHandle *> list;
    for (WarpHandle &handle : m_handles)
        list.append(&handle);
    return list;
}

void WarpOperation::store(QDataStream &stream) const
{
    stream << m_bounds.x() << m_bounds.y() << m_bounds.width() << m_bounds.height();
    for (const WarpHandle &handle : m_handles)
        stream << handle.from.x() << handle.from.y() << handle.to.x() << handle.to.y()
               << handle.smoothness;
}

QRect WarpOperation::cellRect(int n) const
{
    return QRect(QPoint(roundHalfUp(m_bounds.left() * n), roundHalfUp(m_bounds.top() * n)),
                 QPoint(roundHalfUp(m_bounds.right() * n), roundHalfUp(m_bounds.bottom() * n)));
}

// Inverse of cellRect for the same n: cells 3 to 8 of 10 are stored as 0.3 to 0.8.
void WarpOperation::setCellRect(const QRect &cells, int n)
{
    if (n <= 0)
        return;
    qDebug() << "QRect:" << cells << " size:" << n << " bottom:" << cells.bottom();
    m_bounds = QRectF(QPointF(double(cells.left()) / n, double(cells.top()) / n),
                      QPointF(double(cells.right()) / n, double(cells.bottom()) / n));
    qDebug() << "QRectF:" << m_bounds;
}

void WarpOperation::apply(MapPrimitive *slice)
{
    if (slice)
        applyToGrid(slice, slice->mesh().grid);
}

void WarpOperation::applyToGrid(MapPrimitive *slice, QPointF *grid)
{
    if (!slice || !grid || m_handles.isEmpty())
        return;
    const int n = slice->subdivisions() + 1;
    const int last = n - 1;

    // Bounds outside the unit square are clamped to the grid in use, so no
    // block reaches past the slice's nodes.
    QRect region = cellRect(last);
    region = QRect(QPoint(qBound(0, region.left(), last), qBound(0, region.top(), last)),
                   QPoint(qBound(0, region.right(), last), qBound(0, region.bottom(), last)));

    QVector<QPoint> nodes;
    QVector<QPointF> displacements;
    // The nearest node moves by to - from and does not jump to the handle's target, so the gap
    // between node and handle does not matter.
    for (const WarpHandle &handle : std::as_const(m_handles)) {
        const QPointF from = slice->mapFromUnitSquare(handle.from, false);
        const QPointF to = slice->mapFromUnitSquare(handle.to, false);
        nodes.append(nearestMeshNode(grid, n, from));
        displacements.append(to - from);
    }

    // Zero offsets leave nodes outside the blocks in place. Blocks assign rather than add, so a
    // node on an edge shared by two blocks moves once, by the later block's value.
    std::vector<QPointF> offsets(fieldSize * fieldSize, QPointF(0, 0));
    // The first handle's smoothness applies to all blocks.
    const double smoothness = m_handles.first().smoothness;
    for (const Block &block : blocks(region, nodes, displacements))
        warpBlock(block, grid, smoothness, offsets.data());

    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column)
            grid[row * fieldSize + column] += offsets[row * fieldSize + column];
    }
}

void WarpOperation::warpBlock(const Block &block, const QPointF *grid, double smoothness,
                              QPointF *offsets)
{
    const QPoint *c = block.corner;
    const int w = c[1].x() - c[0].x();
    const int h = c[0].y() - c[3].y();
    if (w <= 0 || h <= 0)
        return;
    // Besides keeping the indices valid, this limits w and h to 64, so the patch fits its 65 x 65
    // buffer.
    for (const QPoint &corner : block.corner) {
        if (corner.x() < 0 || corner.y() < 0 || corner.x() >= fieldSize || corner.y() >= fieldSize)
            return;
    }

    QPointF p[4], q[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = grid[c[i].y() * fieldSize + c[i].x()];
        q[i] = p[i] + block.displacement[i];
    }

    std::array<VectorFigureNode, 4> nodes;
    for (int i = 0; i < 4; ++i) {
        nodes[i].point = p[i];
        nodes[i].type = VectorFigureNode::Bezier;
    }
    // Each handle points along the old edge, with a third of the new edge's length times
    // smoothness. An edge of 30 stretched to 60 at smoothness 1 has f = 60 / 30 / 3 = 2/3, so its
    // handles are 20 long.
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const QPointF chord = p[j] - p[i];
        const double chordLength = QLineF(p[i], p[j]).length();
        // Two corners on one mesh position give no direction to keep; the
        // handles then sit on the corners.
        const double f = chordLength > 0.0
                             ? smoothness * QLineF(q[i], q[j]).length() / chordLength / 3.0
                             : 0.0;
        nodes[i].handleOut = p[i] + f * chord;
        nodes[j].handleIn = p[i] + (1.0 - f) * chord;
    }
    // Must follow the handle computation, which needs the old corners; moving corner and handles
    // together keeps the tangents parallel to the old edges.
    for (int i = 0; i < 4; ++i) {
        const QPointF d = block.displacement[i];
        nodes[i].point += d;
        nodes[i].handleIn += d;
        nodes[i].handleOut += d;
    }

    std::vector<QPointF> patch(fieldSize * fieldSize);
    BezierPatch::fillBezierPatch(nodes, patch.data(), w, h);

    for (int k = 0; k <= h; ++k) {
        const QPointF left = p[3] + (p[0] - p[3]) * (double(k) / h);
        const QPointF right = p[2] + (p[1] - p[2]) * (double(k) / h);
        const int row = c[3].y() + k;
        if (row < 0 || row >= fieldSize)
            continue;
        for (int l = 0; l <= w; ++l) {
            const int column = c[3].x() + l;
            if (column < 0 || column >= fieldSize)
                continue;
            // Subtracting the interpolation of the present corners, not the grid itself, keeps
            // bends left by earlier operations: a node 2 units off it ends 2 units off the new
            // patch.
            const QPointF bilinear = left + (right - left) * (double(l) / w);
            offsets[row * fieldSize + column] = patch[k * fieldSize + l] - bilinear;
        }
    }
}

QPoint nearestMeshNode(const QPointF *grid, int n, const QPointF &point)
{
    QPoint best(0, 0);
    double bestDistance = 1e7;
    // Columns past 65 would run into the next row.
    n = qBound(0, n, fieldSize);
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column) {
            const QPointF d = grid[row * fieldSize + column] - point;
            const double distance = d.x() * d.x() + d.y() * d.y();
            if (distance < bestDistance) {
                bestDistance = distance;
                best = QPoint(column, row);
            }
        }
    }
    return best;
}
