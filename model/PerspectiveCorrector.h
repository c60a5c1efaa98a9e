#pragma once

#include "model/PerspectiveGrid.h"
#include "model/Processor.h"

class Parameter;
class ProxyParameter;

// Replaces the bilinear mesh of a four-corner slice by the perspective-correct
// grid, so that the picture looks like a flat plane seen in perspective. Every
// slice has one, bypassed until "Auto perspective" is switched on. Its two
// vanishing points also guide the spline-edge patch.
class PerspectiveCorrector : public Processor
{
    Q_OBJECT
public:
    PerspectiveCorrector();
    ~PerspectiveCorrector() override;

    void processEdges() override;
    void processSecondPass() override {}
    void applyToMesh(QPointF *grid) override;
    Processor *clone() const override;

    bool failed() const { return m_failed; }
    QPointF rowVanishingPoint() const { return m_grid.rowVanishingPoint(); }
    QPointF columnVanishingPoint() const { return m_grid.columnVanishingPoint(); }
    ProxyParameter *autoPerspective() const { return m_autoPerspective; }

private:
    ProxyParameter *m_autoPerspective;
    Parameter *m_adjustX;
    Parameter *m_adjustY;
    bool m_failed = false;
    PerspectiveGrid m_grid;
};
