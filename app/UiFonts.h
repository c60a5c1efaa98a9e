#pragma once

#include <QFont>

// The three user-interface fonts. They start as the Windows family at point
// sizes; the style turns them into pixel sizes when it is installed. The family
// is mapped to an installed one by installApplicationFonts() (app/Resources.h).
// Created on first use; GUI thread only.
namespace UiFonts {

// "Segoe UI", 12 points, normal weight: the application font and most text.
QFont &normalFont();
// "Segoe UI", 14 points, bold: buttons, tool buttons and tab bars.
QFont &boldFont();
// "Segoe UI", 10 points, normal weight: help tags, deck headers, the timeline.
QFont &smallFont();

} // namespace UiFonts
