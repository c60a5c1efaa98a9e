/*
 * Recolours grey-scale icons by blending two palette colours per pixel. scheme() hands out one of
 * the constant tables, render() resolves the pair for the wanted image to real colours once per
 * call, and mapPixel() blends them through mix(). No rendered image is kept here, so an icon drawn
 * before a palette change has to be rendered again.
 */
#include "app/IconColorScheme.h"

namespace {

using P = IconColorScheme::Pair;
constexpr UiColor dark = UiColor::DarkControl;
constexpr UiColor text = UiColor::UIText;
constexpr UiColor sel = UiColor::Selected;
constexpr UiColor clear = UiColor::Transparent;

// Integer steps truncated toward zero, as the icons were always tinted: a
// falling channel rounds up, a rising one down.
int mix(int black, int white, int grey)
{
    // Multiplying before dividing keeps the precision: mix(200, 0, 100) is 200 - 78 = 122, and
    // mix(0, 200, 100) is 78. Grey 0 gives exactly black and 255 exactly white.
    return black + (white - black) * grey / 255;
}

} // namespace

const IconColorScheme &IconColorScheme::scheme(int index)
{
    // Normal, Active, Selected, fourth image; each pair is (black, white).
    static const std::array<IconColorScheme, schemeCount> schemes {{
        IconColorScheme(P {dark, text}, P {text, dark}, P {dark, sel}, P {sel, dark}),
        IconColorScheme(P {dark, text}, P {dark, text}, P {dark, text}, P {dark, text}),
        IconColorScheme(P {text, sel}, P {text, sel}, P {dark, text}, P {dark, text}),
        IconColorScheme(P {text, sel}, P {text, sel}, P {dark, sel}, P {dark, sel}),
        IconColorScheme(P {text, text}, P {text, text}, P {dark, text}, P {dark, text}),
        IconColorScheme(P {clear, text}, P {clear, text}, P {clear, sel}, P {clear, sel}),
        IconColorScheme(P {text, clear}, P {text, clear}, P {text, sel}, P {text, sel}),
        IconColorScheme(P {sel, text}, P {sel, text}, P {text, dark}, P {text, dark}),
    }};
    if (index < 0 || index >= schemeCount)
        index = 0;
    return schemes[size_t(index)];
}

QRgb IconColorScheme::mapPixel(QRgb pixel, const QColor &black, const QColor &white)
{
    const int grey = (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3;
    const int alpha = mix(black.alpha(), white.alpha(), grey);
    // The pixel's own alpha scales the blended one, so a fully transparent pixel stays transparent
    // whatever the pair.
    return qRgba(mix(black.red(), white.red(), grey), mix(black.green(), white.green(), grey),
                 mix(black.blue(), white.blue(), grey), alpha * qAlpha(pixel) / 255);
}

QImage IconColorScheme::render(const QImage &icon, Image image) const
{
    const Pair colours = pair(image);
    // Read at render time: the table may have changed since the last icon.
    const QColor black = UiColors::color(colours.black);
    const QColor white = UiColors::color(colours.white);
    // The conversion makes each pixel one QRgb, which the cast below relies on. Writing through
    // scanLine() detaches shared data, so the caller's icon stays unchanged.
    QImage out = icon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = mapPixel(line[x], black, white);
    }
    return out;
}
