#include "editor/tools/BoxSelectingAgent.h"

#include "editor/Canvas.h"
#include "editor/tools/ToolsController.h"

#include "app/COLORS.h"

#include <QPainter>
#include <QRectF>

BoxSelectingAgent::BoxSelectingAgent(ToolsController *controller)
    : m_controller(controller)
{
}

QPen BoxSelectingAgent::outlinePen()
{
    return QPen(QBrush(COLORS::instance()->uiText()), 0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
}

bool BoxSelectingAgent::pointsUnderPointer(ToolsController *controller)
{
    Canvas *canvas = controller ? controller->canvas() : nullptr;
    if (!canvas)
        return false;
    // The canvas set its pointer position to the press before offering it:
    // the hover is taken there, whether or not a move came first.
    canvas->hitTest();
    return !canvas->cache().hoverList.isEmpty();
}

void BoxSelectingAgent::mousePress(QPointF pos, Qt::MouseButtons, bool *handled)
{
    if (pointsUnderPointer(m_controller))
        return;
    m_active = true;
    m_start = pos;
    m_size = QPointF(0, 0);
    *handled = true;
}

void BoxSelectingAgent::mouseDrag(QPointF offset, Qt::MouseButtons, bool *handled)
{
    if (!m_active)
        return;
    m_size = offset;
    *handled = true;
}

void BoxSelectingAgent::mouseRelease(QPointF, Qt::MouseButtons buttons, bool *handled)
{
    if (!m_active)
        return;
    *handled = true;
    m_active = false;
    Canvas *canvas = m_controller ? m_controller->canvas() : nullptr;
    if (!canvas)
        return;
    if (!(buttons & Qt::ShiftModifier))
        canvas->clearSelection();
    // A negative size is a rectangle dragged up or to the left.
    canvas->selectPointsInRect(QRectF(m_start, QSizeF(m_size.x(), m_size.y())));
}

void BoxSelectingAgent::paintTopLayer(QPainter *painter)
{
    if (!m_active)
        return;
    painter->save();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(outlinePen());
    painter->drawRect(QRectF(m_start, QSizeF(m_size.x(), m_size.y())));
    painter->restore();
}
