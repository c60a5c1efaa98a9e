#pragma once

#include <QPointF>
#include <Qt>

class QKeyEvent;
class QPainter;

// The receiver of the canvas's painting and input while its tool is current
// (the ToolsController passes each canvas event to the current tool's agent).
// Agents are plain objects owned by their tool; they reach the WorkContext,
// the project and the canvas through the controller.
//
// Positions are map units of the shown map (y grows upwards); a drag carries
// the pointer's displacement in map units from the press (axis locks
// applied); `buttons` is the keyboard modifiers OR the mouse buttons (for a
// release the released button). An agent that takes an event sets *handled,
// and the canvas then skips its own handling of it; a handled release is
// followed by one undo-state request from the canvas. The painter of the two
// paint layers draws in map units.
//
// Elements come and go at every load, undo, redo and snapshot switch (each
// ends in Project::projectChanged, after which the controller deactivates and
// reactivates the current tool): an agent never keeps a raw element pointer
// across them. It holds elements as QPointer, or drops its hover and press
// state when its tool is deactivated.
//
// GUI thread only, inside the canvas's event and paint handlers.
class IToolAgent
{
public:
    virtual ~IToolAgent() = default;

    virtual void prepare() {}
    virtual void paintDownLayer(QPainter *painter) { Q_UNUSED(painter) }
    virtual void paintTopLayer(QPainter *painter) { Q_UNUSED(painter) }
    virtual void keyPress(QKeyEvent *event, bool *handled) { Q_UNUSED(event) Q_UNUSED(handled) }
    virtual void keyRelease(QKeyEvent *event, bool *handled) { Q_UNUSED(event) Q_UNUSED(handled) }
    virtual void mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled)
    {
        Q_UNUSED(pos) Q_UNUSED(buttons) Q_UNUSED(handled)
    }
    virtual void mouseDblPress(QPointF pos, Qt::MouseButtons buttons, bool *handled)
    {
        Q_UNUSED(pos) Q_UNUSED(buttons) Q_UNUSED(handled)
    }
    virtual void mouseMove(QPointF pos, Qt::MouseButtons buttons, bool *handled)
    {
        Q_UNUSED(pos) Q_UNUSED(buttons) Q_UNUSED(handled)
    }
    virtual void mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *handled)
    {
        Q_UNUSED(offset) Q_UNUSED(buttons) Q_UNUSED(handled)
    }
    virtual void mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled)
    {
        Q_UNUSED(pos) Q_UNUSED(buttons) Q_UNUSED(handled)
    }
    // delta: the wheel's angle delta, 120 per notch.
    virtual void mouseWheel(double delta, Qt::MouseButtons buttons, bool *handled)
    {
        Q_UNUSED(delta) Q_UNUSED(buttons) Q_UNUSED(handled)
    }
};
