/*
 * Exposes a line's end points, colour and pen width as properties a sketch can bind. Position and
 * size follow from them, so values set on the item's own x, y, width or height are overwritten at
 * the next change of an end point or the pen.
 */
#pragma once

#include <QColor>
#include <QQuickPaintedItem>

// One straight line between two points of the parent's coordinates; the item
// sizes itself to the line and its pen.
class Line : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(int x1 READ x1 WRITE setX1 NOTIFY x1Changed)
    Q_PROPERTY(int y1 READ y1 WRITE setY1 NOTIFY y1Changed)
    Q_PROPERTY(int x2 READ x2 WRITE setX2 NOTIFY x2Changed)
    Q_PROPERTY(int y2 READ y2 WRITE setY2 NOTIFY y2Changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(int penWidth READ penWidth WRITE setPenWidth NOTIFY penWidthChanged)
public:
    explicit Line(QQuickItem *parent = nullptr);

    int x1() const { return m_x1; }
    int y1() const { return m_y1; }
    int x2() const { return m_x2; }
    int y2() const { return m_y2; }
    QColor color() const { return m_color; }
    int penWidth() const { return m_penWidth; }

    void setX1(int v);
    void setY1(int v);
    void setX2(int v);
    void setY2(int v);
    void setColor(const QColor &c);
    void setPenWidth(int w);

    void paint(QPainter *painter) override;

signals:
    void x1Changed();
    void y1Changed();
    void x2Changed();
    void y2Changed();
    void colorChanged();
    void penWidthChanged();

private:
    void updateGeometry();
    // Also serves the pen width, which affects the geometry too. Returns false for an equal value,
    // so the setter neither signals nor repaints.
    bool setCoordinate(int &field, int v);

    // The ends may come in any order; the smaller value on each axis decides the item's position.
    int m_x1 = 0;
    int m_y1 = 0;
    int m_x2 = 0;
    int m_y2 = 0;
    QColor m_color;
    int m_penWidth = 0;
};
