#pragma once

#include "editor/UIGraphicsCache.h"

#include <QColor>
#include <QString>

// The round name label drawn in a primitive's centre handle: a filled disc
// with an opaque rim and the name laid out on one or more lines.
class LabelGraphic : public UIGraphic
{
public:
    // Lines break at a space once they hold at least this many characters.
    static constexpr int BreakAfter = 8;
    static constexpr int MaxFontPixels = 60;

    LabelGraphic(int radius, const QColor &background, const QColor &textColour, const QString &text);

    int radius() const { return m_radius; }
    QString text() const { return m_text; }
    int longest() const { return m_longest; }
    int lines() const { return m_lines; }

    // Text, colours and radius / 16: near radii share one texture.
    QString key() const override;
    QSize size() const override;
    void paint(QPainter *painter) override;

private:
    int m_radius;
    QColor m_background;
    QColor m_textColour;
    QString m_text;
    int m_longest = BreakAfter;
    int m_lines = 1;
};
