#pragma once

#include "editor/tools/IToolAgent.h"

#include <QPointF>
#include <QPolygonF>

class ToolsController;

// Free (lasso) selection of the Select tool: a press away from the canvas's
// points starts a polygon, each accepted drag adds a vertex, and the release
// closes it and selects the canvas points inside (winding rule), after
// clearing the selection unless Shift is held. A press on a hovered point is
// left to the canvas. Holds map positions only.
class PolySelectingAgent : public IToolAgent
{
public:
    explicit PolySelectingAgent(ToolsController *controller);

    void paintTopLayer(QPainter *painter) override;
    void mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;

    bool isActive() const { return m_active; }
    QPolygonF polygon() const { return m_polygon; }

private:
    ToolsController *m_controller;
    bool m_active = false;
    QPointF m_start;
    QPolygonF m_polygon;
};
