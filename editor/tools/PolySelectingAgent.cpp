/*
 * Gathers a lasso polygon from press, drag and release and gives the closed shape to the canvas as
 * a point selection. m_active ties the handlers together: a press sets it, a release clears it,
 * and without it drags, releases and painting do nothing. Events that are passed over leave
 * *handled as it was.
 */
#include "editor/tools/PolySelectingAgent.h"

#include "editor/Canvas.h"
#include "editor/tools/BoxSelectingAgent.h"
#include "editor/tools/ToolsController.h"

#include <QPainter>

PolySelectingAgent::PolySelectingAgent(ToolsController *controller)
    : m_controller(controller)
{
}

void PolySelectingAgent::mousePress(QPointF pos, Qt::MouseButtons, bool *handled)
{
    if (BoxSelectingAgent::pointsUnderPointer(m_controller))
        return;
    // A press while a lasso is open (its release went elsewhere) adds a vertex.
    m_start = pos;
    m_polygon.append(pos);
    m_active = true;
    *handled = true;
}

void PolySelectingAgent::mouseDrag(QPointF offset, Qt::MouseButtons, bool *handled)
{
    if (!m_active)
        return;
    // The offset is taken as the whole distance from the latest press, not as a step from the
    // previous drag.
    m_polygon.append(m_start + offset);
    *handled = true;
}

void PolySelectingAgent::mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled)
{
    if (!m_active)
        return;
    *handled = true;
    m_active = false;
    m_polygon.append(pos);
    // first() is valid because the press that set m_active also added a vertex.
    m_polygon.append(m_polygon.first());
    // The polygon is copied and the member cleared before the canvas is called, so the lasso is
    // already reset whichever way the method ends.
    const QPolygonF closed = m_polygon;
    m_polygon.clear();
    Canvas *canvas = m_controller ? m_controller->canvas() : nullptr;
    if (!canvas)
        return;
    if (!(buttons & Qt::ShiftModifier))
        canvas->clearSelection();
    canvas->selectPointsInPolygon(closed);
}

void PolySelectingAgent::paintTopLayer(QPainter *painter)
{
    if (!m_active)
        return;
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(BoxSelectingAgent::outlinePen());
    painter->drawPolygon(m_polygon, Qt::WindingFill);
    painter->restore();
}
