/*
 * Holds the interface colours in one table that is created on first use and handed out by
 * reference. Base rows are set directly, by initialTable() or through color(); the
 * half-transparent rows and the pattern brush are copies made from them by deriveRows(). After a
 * base row is changed, recomputeDerived() has to run, or the derived values still show the old
 * scheme.
 */
#include "app/UiColors.h"

#include <array>

namespace {

constexpr int halfAlpha = 128;

QColor withAlpha(const QColor &base, int alpha)
{
    QColor c = base;
    c.setAlpha(alpha);
    return c;
}

// Base rows first: each half-transparent row is computed from its base row.
std::array<QColor, int(UiColor::Count)> initialTable()
{
    std::array<QColor, int(UiColor::Count)> t;
    auto at = [&t](UiColor role) -> QColor & { return t[size_t(role)]; };
    const QColor control("#223a54");
    at(UiColor::Selected) = QColor(169, 51, 38, 255);
    at(UiColor::Activepoint) = QColor(36, 138, 63, 255);
    at(UiColor::Control) = control;
    // Doubles the HSV value, giving about (68, 116, 168). This happens only here: a later change
    // of Control does not carry over to Hovered.
    at(UiColor::Hovered) = control.lighter(200);
    at(UiColor::UIText) = QColor(255, 255, 255, 255);
    at(UiColor::DimmedText) = QColor(128, 128, 128, 255);
    at(UiColor::DarkControl) = QColor(0, 0, 0, 255);
    at(UiColor::ControlPattern) = QColor(40, 40, 40, 255);
    at(UiColor::Black) = QColor(0, 0, 0, 255);
    at(UiColor::DeckHeaderGreen) = QColor(10, 100, 20, 255);
    at(UiColor::DeckHeaderRed) = QColor(100, 20, 10, 255);
    at(UiColor::White) = QColor(255, 255, 255, 255);
    at(UiColor::Transparent) = QColor(0, 0, 0, 0);
    return t;
}

struct Table
{
    // The member initialisers run before this body, so the base rows are already filled when the
    // derived ones are computed.
    Table() { deriveRows(); }

    QColor &at(UiColor role) { return colors[size_t(role)]; }

    void deriveRows()
    {
        at(UiColor::SelectedHalf) = withAlpha(at(UiColor::Selected), halfAlpha);
        at(UiColor::ActivepointHalf) = withAlpha(at(UiColor::Activepoint), halfAlpha);
        at(UiColor::ControlHalf) = withAlpha(at(UiColor::Control), halfAlpha);
        at(UiColor::HoveredHalf) = withAlpha(at(UiColor::Hovered), halfAlpha);
        at(UiColor::DimmedTextHalf) = withAlpha(at(UiColor::DimmedText), halfAlpha);
        // The brush takes a copy of the colour. Assigning to the same member keeps references from
        // controlPatternBrush() valid.
        patternBrush = QBrush(at(UiColor::ControlPattern), Qt::Dense4Pattern);
    }

    std::array<QColor, int(UiColor::Count)> colors = initialTable();
    QBrush patternBrush;
};

Table &table()
{
    static Table t;
    return t;
}

} // namespace

namespace UiColors {

QColor &color(UiColor role)
{
    // There is no range check: role must be below Count.
    return table().colors[size_t(role)];
}

QBrush &controlPatternBrush()
{
    return table().patternBrush;
}

void recomputeDerived()
{
    table().deriveRows();
}

} // namespace UiColors
