#pragma once

#include "model/WarpOperation.h"

#include <array>

// Two handles, the ends of a segment: the rectangle they span moves with
// them and the rest of the region follows.
class LineWarpOperation : public WarpOperation
{
    Q_OBJECT

public:
    static constexpr int handleCount = 2;

    Q_INVOKABLE LineWarpOperation();
    // Reads the record; the format version does not change it.
    Q_INVOKABLE LineWarpOperation(QDataStream &stream, quint32 version);

    WarpOperation *clone() const override;

    // Displacements of the corners of the rectangle spanned by nodes a and b,
    // in the order bottom-left, bottom-right, top-right, top-left (bottom is
    // the larger row). A corner on a or b takes its displacement; the two
    // others blend their neighbours', fading towards the region's border.
    static std::array<QPointF, 4> innerCornerDisplacements(const QRect &region, const QPoint &a,
                                                           const QPoint &b, const QPointF &da,
                                                           const QPointF &db);

protected:
    QVector<Block> blocks(const QRect &region, const QVector<QPoint> &nodes,
                          const QVector<QPointF> &displacements) const override;

private:
    LineWarpOperation(const LineWarpOperation &other) = default;
};
