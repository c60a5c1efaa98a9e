#pragma once

#include "model/WarpHandle.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QVector>

class MapPrimitive;
class QDataStream;

// One local deformation of a slice's mesh: handles inside a rectangular region
// of the grid. Dragging a handle moves the node under it; the rest of the
// region follows along bezier-shaped edges and nodes outside stay put.
//
// Stored record (big-endian doubles): bounds x, y, width, height, then per
// handle from x, from y, to x, to y, smoothness. The class name written before
// the record selects the kind on reading.
//
// Used in the GUI thread only (tool edits and the slice's geometry update).
class WarpOperation : public QObject
{
    Q_OBJECT

public:
    // Four grid nodes (column, row) in the order (x0, y1), (x1, y1), (x1, y0),
    // (x0, y0) with y0 < y1, and the displacement of each.
    struct Block
    {
        QPoint corner[4];
        QPointF displacement[4];
    };

    ~WarpOperation() override;

    virtual QList<WarpHandle *> handles();
    // Deforms the slice's own mesh grid.
    virtual void apply(MapPrimitive *slice);
    // The same on a grid of the slice's layout (65 points a row).
    void applyToGrid(MapPrimitive *slice, QPointF *grid);
    virtual void store(QDataStream &stream) const;
    virtual WarpOperation *clone() const = 0;

    QRectF bounds() const { return m_bounds; }
    void setBounds(const QRectF &bounds) { m_bounds = bounds; }
    const QVector<WarpHandle> &handleRecords() const { return m_handles; }

    // The region in grid cells for n cells a side: each side of bounds times
    // n, rounded half up; right and bottom are inclusive.
    QRect cellRect(int n) const;
    void setCellRect(const QRect &cells, int n);

    // The record's size in bytes for a number of handles.
    static constexpr int recordSize(int handleCount) { return 32 + 40 * handleCount; }

    // One block of the region: the bezier patch of its displaced corners minus
    // the bilinear grid of its present corners goes into offsets (65 x 65).
    // Writes nothing for a block without width or height, and never outside
    // the field.
    static void warpBlock(const Block &block, const QPointF *grid, double smoothness,
                          QPointF *offsets);

protected:
    WarpOperation(int handleCount);
    WarpOperation(int handleCount, QDataStream &stream);
    WarpOperation(const WarpOperation &other);

    // The blocks of this kind for the region (L, T, R, B as left, top, right
    // and bottom of the rectangle, inclusive) and the handles' nodes and
    // displacements (grid units, slice coordinates).
    virtual QVector<Block> blocks(const QRect &region, const QVector<QPoint> &nodes,
                                  const QVector<QPointF> &displacements) const = 0;

    QRectF m_bounds;
    QVector<WarpHandle> m_handles;
};

// The (column, row) of the node among the first n x n (65 points a row)
// nearest to point; the first minimum in row-by-row order wins. A point
// farther than about 3162 units from every node yields (0, 0).
QPoint nearestMeshNode(const QPointF *grid, int n, const QPointF &point);
