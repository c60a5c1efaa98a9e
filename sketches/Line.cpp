/*
 * Draws the line inside an item that is moved and resized to fit it. Each setter stores its value,
 * recomputes the geometry where it matters, signals and asks for a repaint. updateGeometry and
 * paint derive the same origin separately, so a change to one needs the same change in the other.
 */
#include "sketches/Line.h"

#include <QPainter>
#include <QPen>

#include <cstdlib>

Line::Line(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
}

void Line::updateGeometry()
{
    const int half = m_penWidth / 2;
    setX(qMin(m_x1, m_x2) - half);
    setY(qMin(m_y1, m_y2) - half);
    // From x 10 to 30 with pen 4, the item starts at 8 and is 24 wide. The 64-bit difference
    // cannot overflow for far-apart ends.
    setWidth(std::abs(qint64(m_x2) - m_x1) + m_penWidth);
    setHeight(std::abs(qint64(m_y2) - m_y1) + m_penWidth);
}

bool Line::setCoordinate(int &field, int v)
{
    if (field == v)
        return false;
    field = v;
    updateGeometry();
    return true;
}

void Line::setX1(int v)
{
    if (setCoordinate(m_x1, v)) {
        emit x1Changed();
        update();
    }
}

void Line::setY1(int v)
{
    if (setCoordinate(m_y1, v)) {
        emit y1Changed();
        update();
    }
}

void Line::setX2(int v)
{
    if (setCoordinate(m_x2, v)) {
        emit x2Changed();
        update();
    }
}

void Line::setY2(int v)
{
    if (setCoordinate(m_y2, v)) {
        emit y2Changed();
        update();
    }
}

void Line::setPenWidth(int w)
{
    if (setCoordinate(m_penWidth, w)) {
        emit penWidthChanged();
        update();
    }
}

void Line::setColor(const QColor &c)
{
    if (c == m_color)
        return;
    m_color = c;
    emit colorChanged();
    update();
}

void Line::paint(QPainter *painter)
{
    QPen pen(QBrush(m_color), m_penWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter->setPen(pen);
    if (smooth())
        painter->setRenderHint(QPainter::Antialiasing, true);
    const int half = m_penWidth / 2;
    const int ox = qMin(m_x1, m_x2) - half;
    const int oy = qMin(m_y1, m_y2) - half;
    // Parent coordinates become item coordinates: in that example 10 and 30 turn into 2 and 22.
    painter->drawLine(QPoint(m_x1 - ox, m_y1 - oy), QPoint(m_x2 - ox, m_y2 - oy));
}
