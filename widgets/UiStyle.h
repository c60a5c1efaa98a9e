#pragma once

#include <QColor>
#include <QPalette>
#include <QRectF>

class QPainter;

// The colour schemes of the user interface and the painting helpers that
// every flat widget shares. The colours themselves live in the colour table
// (app/UiColors.h); only applyColorScheme writes them. GUI thread only.

// Number of the colour schemes the Settings menu offers (0 to 4).
inline constexpr int colorSchemeCount = 5;

// Rewrites the colour table for scheme 0 to 4, installs the palette of the new
// colours as the application palette and emits COLORS::styleChanged. Any other
// number keeps Selected, Activepoint and Control and recomputes the rest.
void applyColorScheme(int scheme);

// The application palette made from the current colours.
QPalette buildStylePalette();

// Per channel a + (b - a) * t in float, truncated toward zero; alpha 255.
QColor mixColors(const QColor &a, const QColor &b, float t);

// Clips the painter to a rectangle with 3 px rounded corners over its whole
// device (or over rect), replacing any clip.
void setRoundedClip(QPainter *painter);
void setRoundedClipRect(QPainter *painter, const QRectF &rect);
