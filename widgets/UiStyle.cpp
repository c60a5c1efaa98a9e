/*
 * Fills the shared colour table for a scheme and turns it into the application palette, with
 * helpers for mixing colours and rounded clipping. applyColorScheme drives the sequence: it writes
 * the base colours, derives others from them, has buildStylePalette read the table, and emits
 * styleChanged last. The order matters, because later steps read what earlier ones wrote.
 */
#include "widgets/UiStyle.h"

#include "app/COLORS.h"
#include "app/UiColors.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal cornerRadius = 3;

// Returns a reference into the table, so applyColorScheme can assign through it.
QColor &ui(UiColor role)
{
    return UiColors::color(role);
}

// Hue and alpha kept; saturation and lightness as given.
QColor fromHsl(const QColor &base, qreal saturation, qreal lightness)
{
    qreal h = 0;
    qreal s = 0;
    qreal l = 0;
    qreal a = 0;
    base.getHslF(&h, &s, &l, &a);
    // The result is opaque whatever alpha base had, and toRgb stores it in RGB form like the fixed
    // colours.
    return QColor::fromHslF(h, saturation, lightness, 1.0).toRgb();
}

qreal saturationOf(const QColor &c)
{
    return c.hslSaturationF();
}

qreal lightnessOf(const QColor &c)
{
    return c.lightnessF();
}

} // namespace

// Expects t from 0 to 1, since the channels are not clamped. From 30 to 60 with t 0.33 gives 39.9,
// cut to 39.
QColor mixColors(const QColor &a, const QColor &b, float t)
{
    auto channel = [t](int from, int to) { return int(float(from) + float(to - from) * t); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()), 255);
}

QPalette buildStylePalette()
{
    const QColor control = ui(UiColor::Control);
    const QColor controlDark = ui(UiColor::DarkControl);
    const QColor hovered = ui(UiColor::Hovered);
    const QColor text = ui(UiColor::UIText);
    const QColor textDark = ui(UiColor::DimmedText);

    QPalette p;
    const auto all = QPalette::All;
    p.setBrush(all, QPalette::Base, control);
    p.setBrush(all, QPalette::AlternateBase, ui(UiColor::ControlHalf));
    p.setBrush(all, QPalette::Highlight, hovered);
    p.setBrush(all, QPalette::Link, ui(UiColor::Selected));
    p.setBrush(all, QPalette::Button, control);
    p.setBrush(all, QPalette::Window, controlDark);
    p.setBrush(all, QPalette::Light, hovered);
    p.setBrush(all, QPalette::Text, text);
    p.setBrush(all, QPalette::WindowText, text);
    p.setBrush(all, QPalette::ButtonText, text);
    p.setBrush(all, QPalette::HighlightedText, text.lighter(120));
    // TouchTimeLine fills its overview strip with this role.
    p.setBrush(all, QPalette::Mid, mixColors(controlDark, control, 0.33f));
    p.setBrush(all, QPalette::Midlight, mixColors(text, controlDark, 0.5f));
    p.setBrush(all, QPalette::Shadow, QBrush(control, Qt::Dense4Pattern));

    // The overrides for single groups must follow the assignments above: QPalette::All also sets
    // Disabled and Inactive and would overwrite them.
    const QBrush controlPattern(control, Qt::Dense4Pattern);
    p.setBrush(QPalette::Disabled, QPalette::Button, controlPattern);
    p.setBrush(QPalette::Inactive, QPalette::Button, controlPattern);
    p.setBrush(QPalette::Disabled, QPalette::Base, controlPattern);
    p.setBrush(QPalette::Disabled, QPalette::Window, QBrush(controlDark, Qt::Dense4Pattern));
    const QBrush darkText(textDark, Qt::Dense4Pattern);
    for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText, QPalette::HighlightedText})
        p.setBrush(QPalette::Disabled, role, darkText);
    p.setBrush(QPalette::Disabled, QPalette::Highlight, QBrush(hovered, Qt::Dense4Pattern));
    p.setBrush(all, QPalette::Dark, QBrush(control, Qt::Dense6Pattern));
    return p;
}

void applyColorScheme(int scheme)
{
    // Reset first because scheme 3 sets its own UIText; otherwise its 230 grey would carry over
    // into the next scheme.
    ui(UiColor::UIText) = QColor(180, 180, 180);
    ui(UiColor::Black) = QColor(0, 0, 0);

    // Schemes 0 to 2 start from these constants rather than from the table, so repeated switching
    // does not fade the colours further.
    const QColor selected(169, 51, 38);
    const QColor activepoint(36, 138, 63);
    const QColor control(QStringLiteral("#223a54"));
    switch (scheme) {
    case 0:
        ui(UiColor::Selected) = selected;
        ui(UiColor::Activepoint) = activepoint;
        ui(UiColor::Control) = control;
        break;
    case 1:
        ui(UiColor::Selected) = fromHsl(selected, saturationOf(selected) / 3, lightnessOf(selected));
        ui(UiColor::Activepoint) = fromHsl(activepoint, saturationOf(activepoint) / 3, lightnessOf(activepoint));
        ui(UiColor::Control) = fromHsl(control, saturationOf(control) / 3, lightnessOf(control));
        break;
    case 2:
        // Lightness of Selected drops from about 0.41 to 0.27, that of Activepoint from 0.34 to
        // 0.17.
        ui(UiColor::Selected) = fromHsl(selected, 0.44, lightnessOf(selected) / 1.5);
        ui(UiColor::Activepoint) = fromHsl(activepoint, 0.44, lightnessOf(activepoint) * 0.5);
        ui(UiColor::Control) = fromHsl(control, saturationOf(control) * 0.5, lightnessOf(control) * 0.5);
        break;
    case 3:
        ui(UiColor::Selected) = QColor(QStringLiteral("#873339"));
        ui(UiColor::Activepoint) = QColor(130, 130, 130);
        ui(UiColor::Control) = QColor(60, 60, 60);
        ui(UiColor::UIText) = QColor(230, 230, 230);
        break;
    case 4:
        ui(UiColor::Selected) = QColor(QStringLiteral("#87232a"));
        ui(UiColor::Activepoint) = QColor(QStringLiteral("#278f85"));
        ui(UiColor::Control) = QColor(QStringLiteral("#33261b"));
        break;
    default:
        // An unknown scheme keeps the base colours and rebuilds the rest.
        break;
    }

    // Must follow the switch, as these derive from the Control and UIText just chosen: in scheme
    // 3, Control 60 gives Hovered 90 and DarkControl 30, and UIText 230 gives DimmedText 153.
    ui(UiColor::Hovered) = ui(UiColor::Control).lighter(150);
    ui(UiColor::DimmedText) = ui(UiColor::UIText).darker(150);
    ui(UiColor::DarkControl) = ui(UiColor::Control).darker(200);
    ui(UiColor::ControlPattern) = ui(UiColor::Control);
    UiColors::recomputeDerived();

    // Installed before the signal, so directly connected slots find both table and palette up to
    // date.
    QApplication::setPalette(buildStylePalette());
    emit COLORS::instance()->styleChanged();
}

// The clip stays on the painter afterwards; a caller that needs its earlier clip saves and
// restores the painter around this.
void setRoundedClipRect(QPainter *painter, const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius, Qt::AbsoluteSize);
    painter->setClipPath(path, Qt::ReplaceClip);
}

// Needs an active painter, since the device is read from it. The rectangle is in logical
// coordinates, so it matches the device only while no translation or scaling is set.
void setRoundedClip(QPainter *painter)
{
    const QPaintDevice *device = painter->device();
    setRoundedClipRect(painter, QRectF(0, 0, device->width(), device->height()));
}
