#pragma once

#include <QBrush>
#include <QColor>

// The user-interface colour table. Rows Selected to Black are rewritten by the
// colour-scheme step of the style before any window exists, and again when the
// user picks another scheme; the deck header colours, white and transparent
// keep their values for the whole run. References returned here stay valid for
// the whole run, so holders (the icon colour schemes, painters) see every new
// scheme. GUI thread only.
enum class UiColor {
    Selected,
    SelectedHalf,
    Activepoint,
    ActivepointHalf,
    Control,
    ControlHalf,
    Hovered,
    HoveredHalf,
    UIText,
    DimmedText,
    DimmedTextHalf,
    DarkControl,
    ControlPattern, // the colour of controlPatternBrush()
    Black,
    DeckHeaderGreen,
    DeckHeaderRed,
    White,
    Transparent,
    Count
};

namespace UiColors {

QColor &color(UiColor role);

// Row ControlPattern as a brush: its colour with Qt's fourth dense pattern
// (half of the pixels set).
QBrush &controlPatternBrush();

// Recomputes every half-transparent row (alpha 128) from its base row's red,
// green and blue, and the pattern brush from its row; the scheme step calls it
// after changing the base rows.
void recomputeDerived();

} // namespace UiColors
