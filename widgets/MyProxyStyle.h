#pragma once

#include <QProxyStyle>

class QStyleOptionTab;

// The application style: Qt's "fusion" underneath, with buttons, tabs, menus,
// spin boxes, combo boxes, line edits and check boxes painted as flat fills
// in the UI colours (app/UiColors.h) and clipped to 3 px rounded corners.
// Nothing is cached: every paint reads the current colours, so a repaint
// after a colour-scheme switch shows the new scheme. The constructor turns
// the UI fonts into their pixel sizes and makes the normal one the
// application font. GUI thread only.
class MyProxyStyle : public QProxyStyle
{
    Q_OBJECT
public:
    MyProxyStyle();

    // File dialogs polished while this is set never use the platform's own.
    bool dontUseNativeDialogs = false;

    void polish(QWidget *widget) override;
    using QProxyStyle::polish;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;

    // Where a tab's text and icon go inside its rectangle.
    void tabLayout(const QStyleOptionTab *option, const QWidget *widget, QRect *textRect, QRect *iconRect) const;

private:
    void drawMenuItem(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawTab(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
};

// Installs the style as the application style and applies a colour scheme,
// in the order start-up needs them.
MyProxyStyle *installApplicationStyle(int colorScheme, bool dontUseNativeDialogs);
