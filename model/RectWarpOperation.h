#pragma once

#include "model/WarpOperation.h"

// Four handles on the corner nodes of a rectangle, placed bottom-left,
// bottom-right, top-right, top-left.
class RectWarpOperation : public WarpOperation
{
    Q_OBJECT

public:
    static constexpr int handleCount = 4;

    Q_INVOKABLE RectWarpOperation();
    // Reads the record; the format version does not change it.
    Q_INVOKABLE RectWarpOperation(QDataStream &stream, quint32 version);

    WarpOperation *clone() const override;

protected:
    QVector<Block> blocks(const QRect &region, const QVector<QPoint> &nodes,
                          const QVector<QPointF> &displacements) const override;

private:
    RectWarpOperation(const RectWarpOperation &other) = default;
};
