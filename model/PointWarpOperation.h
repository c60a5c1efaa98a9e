#pragma once

#include "model/WarpOperation.h"

// One handle: the node under it moves and the region around it follows.
class PointWarpOperation : public WarpOperation
{
    Q_OBJECT

public:
    static constexpr int handleCount = 1;

    Q_INVOKABLE PointWarpOperation();
    // Reads the record; the format version does not change it.
    Q_INVOKABLE PointWarpOperation(QDataStream &stream, quint32 version);

    WarpOperation *clone() const override;

protected:
    QVector<Block> blocks(const QRect &region, const QVector<QPoint> &nodes,
                          const QVector<QPointF> &displacements) const override;

private:
    PointWarpOperation(const PointWarpOperation &other) = default;
};
