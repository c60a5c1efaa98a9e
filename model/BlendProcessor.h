#pragma once

#include "model/BlendZones.h"
#include "model/Processor.h"

#include <QSize>

#include <array>

class Parameter;

// Turns four edge widths of a slice into blend zones along its edges, so that
// overlapping projector images fade into each other; with auto overlap of input
// the slice's texture quad grows outward by half the edge's width. The zones
// exist between two geometry updates; the slice reads them after the chain ran.
class BlendProcessor : public Processor
{
    Q_OBJECT
public:
    enum Edge { Top = 0, Right = 1, Bottom = 2, Left = 3 };

    BlendProcessor();
    ~BlendProcessor() override;

    bool isBypassed() const override;
    void processEdges() override;
    void processSecondPass() override {}
    void applyToMesh(QPointF *) override {}
    Processor *clone() const override;

    // The edge index of the blend tool: 0 top, 1 right, 2 bottom, 3 left.
    Parameter *width(int edge) const;
    Parameter *autoOverlap(int edge) const;

    // Pixels of the project's output, for the one-pixel growth of the zones.
    void setTargetSize(QSize size) { m_targetSize = size; }

    const std::array<QPolygonF, 4> &inputBlendZones() const { return m_result.inputZones; }
    const std::array<QPolygonF, 4> &outputBlendZones() const { return m_result.outputZones; }
    void clearZones() { m_result = BlendResult(); }

private:
    Parameter *m_left;
    Parameter *m_right;
    Parameter *m_top;
    Parameter *m_bottom;
    Parameter *m_overlap[4]; // by edge index
    QSize m_targetSize;
    BlendResult m_result;
};
