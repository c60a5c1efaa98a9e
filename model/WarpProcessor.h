#pragma once

#include "model/Processor.h"

#include <QMetaObject>

class WarpMatrixParameter;

// Free-form warping of a slice: applies the warp operations of its matrix, in
// order, to the slice's mesh on every geometry update. Bypassed while it holds
// no operation. Runs after the spline edges and before edge blending.
//
// GUI thread only; quality changes of the slice arrive queued.
class WarpProcessor : public Processor
{
    Q_OBJECT

public:
    static constexpr int warpOrder = 500;

    WarpProcessor();
    ~WarpProcessor() override;

    WarpMatrixParameter *matrix() const { return m_matrix; }

    bool isBypassed() const override;
    void setPrimitive(MapPrimitive *primitive) override;
    void processEdges() override;
    void processSecondPass() override;
    void applyToMesh(QPointF *grid) override;
    // A copy with copies of every operation: the split tool makes slices from
    // copies and they must keep their warping.
    Processor *clone() const override;
    void loadParameter(int index, QDataStream &stream, quint32 version) override;

public slots:
    // Rebuilds the slice's mesh at its new quality; the operations follow
    // because they keep unit-square coordinates.
    void qualityChanged();

private:
    MapPrimitive *slice() const;

    WarpMatrixParameter *m_matrix;
    QMetaObject::Connection m_qualityConnection;
};
