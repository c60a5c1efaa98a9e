#pragma once

#include "app/UiColors.h"

#include <QImage>

#include <array>

// How a grey-scale icon is coloured. A scheme holds four pairs, one per image
// the icon stylizer renders (Normal, Active and Selected modes, and a fourth
// image kept beside them). A pair names the colour for black pixels and the
// colour for white pixels; a pixel of grey level v (mean of red, green, blue)
// becomes the colour interpolated at v/255 between them, with alpha = the
// interpolated alpha times the pixel's own alpha / 255.
//
// The pairs name rows of the colour table rather than copying colours, so a
// new colour scheme changes every icon rendered afterwards.
class IconColorScheme
{
public:
    enum Image { Normal = 0, Active = 1, Selected = 2, Fourth = 3, ImageCount = 4 };
    static constexpr int schemeCount = 8;

    struct Pair
    {
        UiColor black;
        UiColor white;
    };

    // Scheme 0 to 7; an index outside that range gives scheme 0.
    static const IconColorScheme &scheme(int index);

    Pair pair(Image image) const { return m_pairs[size_t(image)]; }

    // The icon coloured with the pair of one image, as ARGB32 (not premultiplied).
    QImage render(const QImage &icon, Image image) const;

    static QRgb mapPixel(QRgb pixel, const QColor &black, const QColor &white);

private:
    constexpr IconColorScheme(Pair normal, Pair active, Pair selected, Pair fourth)
        : m_pairs {{normal, active, selected, fourth}}
    {
    }

    std::array<Pair, ImageCount> m_pairs;
};
