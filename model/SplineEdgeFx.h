#pragma once

#include "model/Processor.h"
#include "model/VectorFigure.h"

#include <array>
#include <functional>

class Parameter;

// Bends the four edges of a slice into cubic bezier curves and fills its mesh
// with a smooth patch bounded by them. Each corner has handle A along the edge
// to the next corner and handle B along the edge to the previous one, stored
// as offsets from the corner. Corners never touched by the operator keep
// straight-looking handles at a third of their edges.
class SplineEdgeFx : public Processor
{
    Q_OBJECT
public:
    SplineEdgeFx();
    ~SplineEdgeFx() override;

    bool isBypassed() const override;
    void setPrimitive(MapPrimitive *primitive) override;
    QList<ProcessorHandle> handles(int corner, int sub) override;
    void moveHandle(const ProcessorHandle &handle, const QPointF &position) override;
    void splitEdge(MapPrimitive *first, MapPrimitive *second, int corner,
                   const QPointF &splitPoint) override;
    void processEdges() override {}
    void processSecondPass() override {}
    void applyToMesh(QPointF *grid) override;
    Processor *clone() const override;

    void resetUntouchedHandles();

    Parameter *touched(int corner) const { return m_touched[corner & 3]; }
    // p1 A x, p1 A y, p1 B x, p1 B y, p2 A x, ...: corner k's A at 4k, B at 4k + 2.
    Parameter *handleOffset(int index) const { return m_offsets[index & 15]; }
    // The four nodes of the slice's output outline with their handles.
    std::array<VectorFigureNode, 4> figure() const;

    // The editor shows the input map: handles are not moved then. Installed by
    // the project; false when none is installed.
    static void setInputModeQuery(std::function<bool()> query);

private:
    QPointF offset(int index) const;
    void setOffset(int index, QPointF value);
    QPointF corner(int k) const;

    Parameter *m_touched[4];
    Parameter *m_offsets[16];
    std::array<QPointF, 65 * 65> m_grid{};
};
