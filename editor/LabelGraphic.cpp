/*
 * Breaks a name into lines and paints it in a round disc, in letters sized to the disc. The
 * constructor settles the line breaks and counts once; key() and paint() both work from that
 * broken text.
 */
#include "editor/LabelGraphic.h"

#include "app/UiFonts.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// The bold user-interface font, copied once.
QFont &labelFont()
{
    static QFont font = [] {
        QFont f = UiFonts::boldFont();
        f.setPixelSize(16);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        return f;
    }();
    return font;
}

} // namespace

LabelGraphic::LabelGraphic(int radius, const QColor &background, const QColor &textColour, const QString &text)
    : m_radius(radius)
    , m_background(background)
    , m_textColour(textColour)
    , m_text(text)
{
    int c = 1;
    int longest = 0;
    bool broke = false;
    // c counts the current character too: "Primary Slice" breaks at its space, where c is 8, while
    // "Slice 1" stays whole with c at 6.
    for (int i = 0; i < m_text.size(); ++i) {
        if (m_text[i] == QLatin1Char(' ') && c >= BreakAfter) {
            m_text[i] = QLatin1Char('\n');
            ++m_lines;
            longest = std::max(longest, c);
            broke = true;
            c = 1;
        }
        ++c;
    }
    m_longest = broke ? longest : int(m_text.size());
}

QString LabelGraphic::key() const
{
    // Integer division: radii 32 to 47 all give 2.
    return QStringLiteral("label|%1|%2|%3|%4")
        .arg(m_text, m_background.name(QColor::HexArgb), m_textColour.name(QColor::HexArgb))
        .arg(m_radius / 16);
}

QSize LabelGraphic::size() const
{
    return QSize(2 * m_radius, 2 * m_radius);
}

void LabelGraphic::paint(QPainter *painter)
{
    const int r = m_radius;
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_background);
    // Source writes the background's own alpha into the disc instead of blending it.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    // Inset by one pixel so that the outer half of the 2 pixel rim stays inside the square.
    const QRectF disc(1, 1, 2 * r - 2, 2 * r - 2);
    painter->drawEllipse(disc);

    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    QColor rim = m_background;
    rim.setAlpha(255);
    painter->setPen(QPen(rim, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(disc);

    QFont font = labelFont();
    font.setPixelSize(std::max(1, r));
    const QFontMetrics metrics(font);
    // Measured at pixel size r, then scaled until the larger estimate spans the diameter: r 32 and
    // m 128 give 32 * 64 / 128 + 1 = 17.
    const double m = std::max(double(metrics.averageCharWidth()) * m_longest, double(metrics.height()) * m_lines);
    if (m > 0)
        font.setPixelSize(std::max(1, std::min(MaxFontPixels, int(r * 2.0 * r / m + 1))));
    painter->setFont(font);
    painter->setPen(m_textColour);
    painter->drawText(QRectF(0, 0, 2 * r, 2 * r), Qt::AlignCenter | Qt::TextDontClip, m_text);
}
