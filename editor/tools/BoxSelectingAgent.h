#pragma once

#include "editor/tools/IToolAgent.h"

#include <QPen>
#include <QPointF>

class ToolsController;

// Rectangle selection of the Select tool: a press away from the canvas's
// points starts a rectangle, drawn dashed while the button is held; the
// release selects the canvas points inside it, after clearing the selection
// unless Shift is held. A press on a hovered point is left to the canvas.
// Holds map positions only.
class BoxSelectingAgent : public IToolAgent
{
public:
    explicit BoxSelectingAgent(ToolsController *controller);

    void paintTopLayer(QPainter *painter) override;
    void mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;

    bool isActive() const { return m_active; }
    QPointF start() const { return m_start; }
    QPointF size() const { return m_size; }

    // The dashed one-pixel outline of both selecting agents, in the current
    // scheme's text colour.
    static QPen outlinePen();
    // Whether the canvas has points under the pointer (the press position),
    // which a press then leaves to the canvas.
    static bool pointsUnderPointer(ToolsController *controller);

private:
    ToolsController *m_controller;
    bool m_active = false;
    QPointF m_start;
    QPointF m_size;
};
