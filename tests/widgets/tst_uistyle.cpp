// The application style and its colour schemes on real widgets under Xvfb:
// the colours of each scheme, the application palette, what grabbed widgets
// show, the style's metrics, and the icons recoloured with the scheme.
#include "widgets/IconStylizer.h"
#include "widgets/MyProxyStyle.h"
#include "widgets/UiStyle.h"

#include "app/COLORS.h"
#include "app/UiColors.h"
#include "app/UiFonts.h"

#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// Reads the colour in force at the moment of the call, so the same role gives another value after
// applyColorScheme. A QColor kept from before a switch stays as it was, which iconsFollowTheScheme
// relies on.
QColor ui(UiColor role)
{
    return UiColors::color(role);
}

// Renders the widget off screen, so most tests here never show one. The fixed RGB32 format makes
// every pixel opaque and lets pixel() results be compared directly with opaque scheme colours.
QImage grabbed(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Looks for an exact match of red, green and blue; the mask drops the alpha byte on both sides.
// Blended edge pixels of a letter do not count, so at least one pixel must carry the full text
// colour.
bool containsColour(const QImage &image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
    return false;
}

// Within one step per channel.
bool near(const QColor &actual, const QString &expected)
{
    // The expected value is a "#rrggbb" name. With "#787878" (120 per channel), 119 to 121 pass
    // and 118 fails.
    const QColor e(expected);
    return qAbs(actual.red() - e.red()) <= 1 && qAbs(actual.green() - e.green()) <= 1
        && qAbs(actual.blue() - e.blue()) <= 1;
}

// The data rows fill this by position, so the order of the fields must match the order of the
// strings in each row. uiTextDark is compared with UiColor::DimmedText and controlDark with
// UiColor::DarkControl.
struct SchemeColours
{
    QString uiText, selected, activepoint, control, hovered, uiTextDark, controlDark;
};

} // namespace

// Lets the struct travel through QTest::addColumn and QFETCH, which store values in Qt's meta type
// system. The macro specialises a Qt template and so has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(SchemeColours)

class TstUiStyle : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // The same object as QApplication::style(), which the application owns, so it is not deleted
    // here. It is set once in initTestCase and shared by all tests; a test that changes its state
    // has to put it back.
    MyProxyStyle *m_style = nullptr;

    // A 6 x 1 picture: transparent, white, grey 128, black, white at half
    // alpha, transparent.
    QString strip()
    {
        // iconsFollowTheScheme addresses these pixels by their x position, so adding or moving a
        // column means changing the indices there too.
        QImage image(6, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgba(0, 0, 0, 0));
        image.setPixel(1, 0, qRgba(255, 255, 255, 255));
        image.setPixel(2, 0, qRgba(128, 128, 128, 255));
        image.setPixel(3, 0, qRgba(0, 0, 0, 255));
        image.setPixel(4, 0, qRgba(255, 255, 255, 128));
        image.setPixel(5, 0, qRgba(0, 0, 0, 0));
        // The file lives in the temporary directory of the test object, so the path stays usable
        // for later reloads until the whole run ends.
        const QString path = m_dir.filePath(QStringLiteral("strip.png"));
        image.save(path);
        return path;
    }

private slots:
    // Qt Test runs this slot before all the others, which need m_style to be set.
    void initTestCase()
    {
        m_style = installApplicationStyle(0, false);
        QVERIFY(QApplication::style() == m_style);
        // metricsAndSizes measures against a separate Fusion style, which only makes sense while
        // Fusion is also the base of this one.
        QCOMPARE(m_style->baseStyle()->objectName().toLower(), QStringLiteral("fusion"));
    }

    void schemesGiveTheirColours_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<SchemeColours>("colours");
        // The last three colours follow from the others. Here Control is (34, 58, 84): one and a
        // half times that is Hovered (51, 87, 126), half of it is the dark control (17, 29, 42),
        // and text 180 divided by 1.5 gives 120, "#787878".
        QTest::newRow("0 original") << 0
                                    << SchemeColours{"#b4b4b4", "#a93326", "#248a3f", "#223a54", "#33577e",
                                                     "#787878", "#111d2a"};
        // Odd channels land on halves: 51 * 1.5 = 76.5 is listed as 76 (4c), while row 4 lists the
        // same 76.5 as 77 (4d). This is why the derived colours are compared with near().
        QTest::newRow("1 low saturated") << 1
                                         << SchemeColours{"#b4b4b4", "#7d5652", "#46684f", "#333b43", "#4c5865",
                                                          "#787878", "#191d22"};
        QTest::newRow("2 dark") << 2
                                << SchemeColours{"#b4b4b4", "#632d27", "#183f22", "#171d24", "#232c36", "#787878",
                                                 "#0c0f12"};
        // The one scheme with lighter text: 230 instead of 180, so its dimmed text is 230 / 1.5 =
        // 153, "#999999".
        QTest::newRow("3 black and white") << 3
                                           << SchemeColours{"#e6e6e6", "#873339", "#828282", "#3c3c3c", "#5a5a5a",
                                                            "#999999", "#1e1e1e"};
        QTest::newRow("4 brown") << 4
                                 << SchemeColours{"#b4b4b4", "#87232a", "#278f85", "#33261b", "#4d3929", "#787878",
                                                  "#1a130e"};
    }
    void schemesGiveTheirColours()
    {
        QFETCH(int, scheme);
        QFETCH(SchemeColours, colours);
        // The spy has to exist before the switch to catch its signal. One call must announce
        // itself exactly once, not once per colour.
        QSignalSpy changed(COLORS::instance(), &COLORS::styleChanged);
        applyColorScheme(scheme);
        QCOMPARE(changed.count(), 1);

        QCOMPARE(ui(UiColor::UIText).name(), colours.uiText);
        QCOMPARE(ui(UiColor::Selected).name(), colours.selected);
        QCOMPARE(ui(UiColor::Activepoint).name(), colours.activepoint);
        QCOMPARE(ui(UiColor::Control).name(), colours.control);
        // The derived colours go through QColor's HSV round trip, whose last
        // bit of rounding differs between Qt versions.
        QVERIFY2(near(ui(UiColor::Hovered), colours.hovered), qPrintable(ui(UiColor::Hovered).name()));
        QVERIFY2(near(ui(UiColor::DimmedText), colours.uiTextDark), qPrintable(ui(UiColor::DimmedText).name()));
        QVERIFY2(near(ui(UiColor::DarkControl), colours.controlDark), qPrintable(ui(UiColor::DarkControl).name()));
        // SelectedHalf keeps the red, green and blue of Selected and sets alpha to 0x80. For
        // scheme 0 the expected value is 0x80a93326.
        QCOMPARE(ui(UiColor::SelectedHalf).rgba(), (QColor(colours.selected).rgb() & 0xffffffu) | 0x80000000u);
        QCOMPARE(UiColors::controlPatternBrush().color().name(), colours.control);
        QCOMPARE(UiColors::controlPatternBrush().style(), Qt::Dense4Pattern);
        // The colours can also be read by property name. A missing property would give an invalid
        // colour, whose name "#000000" matches no scheme's Control.
        QCOMPARE(COLORS::instance()->property("Control").value<QColor>().name(), colours.control);

        // The application palette names the same colours.
        const QPalette p = QApplication::palette();
        const QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};
        // These roles must look alike in all three groups, so a window losing focus or a widget
        // being disabled does not change them.
        for (QPalette::ColorGroup g : groups) {
            QVERIFY(near(p.color(g, QPalette::Highlight), colours.hovered));
            QCOMPARE(p.color(g, QPalette::Link).name(), colours.selected);
            QVERIFY(near(p.color(g, QPalette::Window), colours.controlDark));
            QVERIFY(near(p.color(g, QPalette::Light), colours.hovered));
            QCOMPARE(p.brush(g, QPalette::Dark).style(), Qt::Dense6Pattern);
            QCOMPARE(p.color(g, QPalette::Dark).name(), colours.control);
        }
        QCOMPARE(p.color(QPalette::Active, QPalette::Base).name(), colours.control);
        QCOMPARE(p.color(QPalette::Active, QPalette::Button).name(), colours.control);
        // Only the active group has a solid button fill; the inactive and disabled groups use the
        // dense pattern. A brush has both a colour and a style, so the two are checked apart.
        QCOMPARE(p.brush(QPalette::Active, QPalette::Button).style(), Qt::SolidPattern);
        QCOMPARE(p.brush(QPalette::Inactive, QPalette::Button).style(), Qt::Dense4Pattern);
        QCOMPARE(p.brush(QPalette::Disabled, QPalette::Button).style(), Qt::Dense4Pattern);
        QCOMPARE(p.brush(QPalette::Disabled, QPalette::Base).style(), Qt::Dense4Pattern);
        for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
            QCOMPARE(p.color(QPalette::Active, role).name(), colours.uiText);
            QVERIFY(near(p.color(QPalette::Disabled, role), colours.uiTextDark));
            QCOMPARE(p.brush(QPalette::Disabled, role).style(), Qt::Dense4Pattern);
        }
        // 180 grey made lighter by 120 is 216; 230 saturates to white.
        QCOMPARE(p.color(QPalette::Active, QPalette::HighlightedText).name(),
                 scheme == 3 ? QStringLiteral("#ffffff") : QStringLiteral("#d8d8d8"));

        // A grabbed push button: the flat Control fill and UIText letters.
        QPushButton button(QStringLiteral("MMMM"));
        // The size fixes the sample points below: (4, 23) is near the left edge at mid height and
        // (80, 2) is above the centred letters, so both hit plain fill.
        button.resize(160, 46);
        const QImage image = grabbed(button);
        QCOMPARE(QColor(image.pixel(4, 23)).name(), colours.control);
        QCOMPARE(QColor(image.pixel(80, 2)).name(), colours.control);
        QVERIFY(containsColour(image, QColor(colours.uiText).rgb()));
        // The colours are global to the program, so each row hands scheme 0 back to whatever runs
        // next.
        applyColorScheme(0);
    }

    void paletteMixesForScheme0()
    {
        applyColorScheme(0);
        const QPalette p = QApplication::palette();
        // ControlDark (17, 29, 42) a third of the way to Control (34, 58, 84),
        // and UIText (180) half way to ControlDark, each truncated.
        QCOMPARE(p.color(QPalette::Active, QPalette::Mid), QColor(22, 38, 55));
        // Worked through: (180 + 17) / 2 = 98.5 gives 98, (180 + 29) / 2 = 104.5 gives 104 and
        // (180 + 42) / 2 = 111.
        QCOMPARE(p.color(QPalette::Active, QPalette::Midlight), QColor(98, 104, 111));
        QCOMPARE(p.color(QPalette::Active, QPalette::AlternateBase), QColor(0x22, 0x3a, 0x54, 128));
        // Halves are cut, not rounded: 127.5 becomes 127 and 1.5 becomes 1. The result is opaque
        // although the first colour has alpha 10, so alpha takes no part in the mix.
        QCOMPARE(mixColors(QColor(0, 0, 0, 10), QColor(10, 255, 3), 0.5f), QColor(5, 127, 1, 255));
    }

    void unknownSchemeKeepsTheBaseColours()
    {
        // Scheme 3 goes first so that the kept colours differ from those of scheme 0; otherwise a
        // fallback to scheme 0 would look the same as keeping them.
        applyColorScheme(3);
        applyColorScheme(7);
        QCOMPARE(ui(UiColor::Selected).name(), QStringLiteral("#873339"));
        QCOMPARE(ui(UiColor::Activepoint).name(), QStringLiteral("#828282"));
        QCOMPARE(ui(UiColor::Control).name(), QStringLiteral("#3c3c3c"));
        // The rest is rebuilt: the text is back to 180 and derived from it.
        QCOMPARE(ui(UiColor::UIText).name(), QStringLiteral("#b4b4b4"));
        QCOMPARE(ui(UiColor::DimmedText).name(), QStringLiteral("#787878"));
        // Derived from the Control that was kept: 60 * 1.5 = 90, which is 5a.
        QCOMPARE(ui(UiColor::Hovered).name(), QStringLiteral("#5a5a5a"));
        applyColorScheme(0);
    }

    void pushButtonStates()
    {
        applyColorScheme(0);
        QPushButton button(QStringLiteral("x"));
        button.resize(80, 46);
        // Pressed, and checked while hovered: Selected wins over hover.
        button.setDown(true);
        QCOMPARE(QColor(grabbed(button).pixel(4, 23)), ui(UiColor::Selected));
        button.setDown(false);
        button.setCheckable(true);
        button.setChecked(true);
        // Qt takes the hover state of a style option from this attribute, so setting it by hand
        // imitates the pointer without moving the real one.
        button.setAttribute(Qt::WA_UnderMouse, true);
        QCOMPARE(QColor(grabbed(button).pixel(4, 23)), ui(UiColor::Selected));
        button.setChecked(false);
        // The hover attribute is still set; with the check gone, Hovered shows through.
        QCOMPARE(QColor(grabbed(button).pixel(4, 23)), ui(UiColor::Hovered));
        button.setAttribute(Qt::WA_UnderMouse, false);

        // A default button gets a lighter strip: a fifth of its height, at
        // most 8 px.
        const QColor strip = ui(UiColor::Control).lighter(150);
        // 20 / 5 = 4 px, while 60 / 5 = 12 is capped at 8. Sampling the last row of the strip and
        // the row right after it pins its height exactly.
        for (const auto &[height, stripHeight] : {std::pair{20, 4}, std::pair{60, 8}}) {
            QPushButton def(QStringLiteral("x"));
            def.setDefault(true);
            def.resize(80, height);
            const QImage image = grabbed(def);
            QCOMPARE(QColor(image.pixel(10, stripHeight - 1)), strip);
            QCOMPARE(QColor(image.pixel(4, stripHeight)), ui(UiColor::Control));
        }

        // Disabled: the patterned disabled fill, half of the pixels Control.
        QPushButton off(QStringLiteral(" "));
        off.setEnabled(false);
        off.resize(80, 46);
        const QImage image = grabbed(off);
        // The pattern should cover about 5 of these 10 pixels. The range 3 to 7 leaves room for
        // where the pattern starts, yet rejects a solid fill (10) and a missing one (0).
        int control = 0;
        for (int x = 10; x < 20; ++x)
            control += QColor(image.pixel(x, 2)) == ui(UiColor::Control) ? 1 : 0;
        QVERIFY2(control >= 3 && control <= 7, qPrintable(QString::number(control)));
    }

    void checkBoxIndicator()
    {
        applyColorScheme(0);
        QCheckBox box;
        box.resize(30, 30);
        QStyleOptionButton option;
        option.initFrom(&box);
        // Asks the style where it puts the indicator, so the sample points below follow the layout
        // instead of fixed coordinates.
        const QRect indicator = m_style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        QCOMPARE(indicator.size(), QSize(21, 21));
        const QPoint centre = indicator.center();
        QCOMPARE(QColor(grabbed(box).pixel(centre)), ui(UiColor::Control));
        box.setChecked(true);
        // The cross passes through the middle in the text colour.
        QCOMPARE(QColor(grabbed(box).pixel(centre)), ui(UiColor::UIText));
        // The arms of the cross run to the corners, so the middle of the left edge keeps the fill
        // even when checked.
        QCOMPARE(QColor(grabbed(box).pixel(indicator.left() + 1, indicator.center().y())), ui(UiColor::Control));
    }

    void spinBoxButtons_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QRect>("up");
        QTest::addColumn<QRect>("down");
        // The edit field takes what the buttons leave. For 20 px the button width would be 10 + 4
        // = 14, raised to 16, so x = 100 + 2 - 16 = 86 and the field is 86 wide.
        QTest::addColumn<QRect>("edit");
        // 30 px: buttons 15 + 4 = 19 wide, x = 100 + 2 - 19.
        QTest::newRow("30 px") << 30 << QRect(83, 0, 19, 15) << QRect(83, 15, 19, 15) << QRect(0, 0, 83, 30);
        // 20 px: at least 16 wide.
        QTest::newRow("20 px") << 20 << QRect(86, 0, 16, 10) << QRect(86, 10, 16, 10) << QRect(0, 0, 86, 20);
    }
    void spinBoxButtons()
    {
        QFETCH(int, height);
        QFETCH(QRect, up);
        QFETCH(QRect, down);
        QFETCH(QRect, edit);
        // No widget is passed, so the rectangles have to come from the option alone.
        QStyleOptionSpinBox option;
        option.rect = QRect(0, 0, 100, height);
        option.frame = true;
        option.direction = Qt::LeftToRight;
        QCOMPARE(m_style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp), up);
        QCOMPARE(m_style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown), down);
        QCOMPARE(m_style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField), edit);
        // Without buttons their rectangle is null and the edit field gets the full width back.
        option.buttonSymbols = QAbstractSpinBox::NoButtons;
        QCOMPARE(m_style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp), QRect());
        QCOMPARE(m_style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField),
                 QRect(0, 0, 100, height));
        // Anything but a spin box option gives nothing.
        QStyleOptionComplex plain;
        // Same rectangle as before, so the type of the option is the only difference.
        plain.rect = option.rect;
        QCOMPARE(m_style->subControlRect(QStyle::CC_SpinBox, &plain, QStyle::SC_SpinBoxUp), QRect());
    }

    void metricsAndSizes()
    {
        QCOMPARE(m_style->pixelMetric(QStyle::PM_DefaultFrameWidth), 0);
        QCOMPARE(m_style->pixelMetric(QStyle::PM_ScrollBarExtent), 16);
        QCOMPARE(m_style->pixelMetric(QStyle::PM_MenuBarItemSpacing), 4);
        QCOMPARE(m_style->pixelMetric(QStyle::PM_IndicatorHeight), 21);
        QCOMPARE(m_style->pixelMetric(QStyle::PM_SmallIconSize), 24);
        QCOMPARE(m_style->styleHint(QStyle::SH_ComboBox_PopupFrameStyle), 0);

        // Menu items: 24 px inside a file dialog, 32 elsewhere, 16 px wider.
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("fusion")));
        QStyleOptionMenuItem item;
        item.text = QStringLiteral("Item");
        QWidget plain;
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // A child of the dialog, which is how the style can tell that a menu item belongs to a
        // file dialog. The dialog deletes it.
        auto *inDialog = new QComboBox(&dialog);
        // The plain Fusion size is the yardstick, so the expected widths hold whatever font or Qt
        // version is in use.
        const QSize base = fusion->sizeFromContents(QStyle::CT_MenuItem, &item, QSize(50, 20), &plain);
        QCOMPARE(m_style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize(50, 20), &plain),
                 QSize(base.width() + 16, 32));
        QCOMPARE(m_style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize(50, 20), inDialog).height(), 24);
        // With no widget to judge by, the style leaves Fusion's size untouched.
        QCOMPARE(m_style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize(50, 20), nullptr), base);
        QStyleOptionComboBox combo;
        QCOMPARE(m_style->sizeFromContents(QStyle::CT_ComboBox, &combo, QSize(50, 20), &plain).width(),
                 fusion->sizeFromContents(QStyle::CT_ComboBox, &combo, QSize(50, 20), &plain).width() + 32);
        QCOMPARE(m_style->subControlRect(QStyle::CC_ComboBox, &combo, QStyle::SC_ComboBoxEditField),
                 combo.rect.adjusted(2, 2, -27, -2));

        // Fonts in pixels; buttons and tab bars get the bold one.
        QCOMPARE(UiFonts::normalFont().pixelSize(), 16);
        QCOMPARE(UiFonts::boldFont().pixelSize(), 16);
        QCOMPARE(UiFonts::boldFont().letterSpacing(), 1.0);
        QCOMPARE(UiFonts::boldFont().letterSpacingType(), QFont::AbsoluteSpacing);
        QCOMPARE(UiFonts::smallFont().pixelSize(), 10);
        QCOMPARE(QApplication::font().pixelSize(), 16);
        QPushButton button;
        // Polishing normally waits until a widget is first shown; this forces it now, so the font
        // set by the style can be read from a hidden button.
        button.ensurePolished();
        QCOMPARE(button.font().weight(), int(QFont::Bold));
        QTabBar bar;
        bar.ensurePolished();
        // A QTabBar starts with Qt::TabFocus, so StrongFocus shows that the style polished it.
        QCOMPARE(bar.focusPolicy(), Qt::StrongFocus);

        // File dialogs polished while the flag is set avoid the native one.
        m_style->dontUseNativeDialogs = true;
        QFileDialog later;
        QVERIFY(later.testOption(QFileDialog::DontUseNativeDialog));
        // The style is shared by the whole run, so the flag must not stay set for later dialogs.
        m_style->dontUseNativeDialogs = false;
    }

    void tabWidgetStripAndTabs()
    {
        applyColorScheme(0);
        QTabWidget tabs;
        auto *page = new QWidget;
        tabs.addTab(page, QStringLiteral("One"));
        tabs.addTab(new QWidget, QStringLiteral("Two"));
        tabs.resize(300, 200);
        // Showing the widget makes Qt lay out the tab bar and the pages, whose real geometry is
        // checked below.
        tabs.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&tabs));
        QCOMPARE(tabs.tabBar()->height(), 46);
        QStyleOptionTabWidgetFrame frame;
        frame.initFrom(&tabs);
        frame.tabBarSize = tabs.tabBar()->size();
        const QRect strip(0, 0, 300, 46);
        QCOMPARE(m_style->subElementRect(QStyle::SE_TabWidgetTabBar, &frame, &tabs), strip);
        // The pane answers with the same strip as the tab bar. The pages still start below it, at
        // y = 46, and are 200 - 46 = 154 px high.
        QCOMPARE(m_style->subElementRect(QStyle::SE_TabWidgetTabPane, &frame, &tabs), strip);
        // The pages fill the widget below the tabs.
        QCOMPARE(QRect(page->mapTo(&tabs, QPoint()), page->size()), QRect(0, 46, 300, 154));

        const QImage image = grabbed(tabs);
        // tabRect is in tab bar coordinates. It can index the picture of the whole widget only
        // because the strip starts at (0, 0).
        const QRect first = tabs.tabBar()->tabRect(0);
        // Selected tab filled with Selected, the other with Control, 2 px apart.
        QCOMPARE(QColor(image.pixel(first.left() + 4, 10)), ui(UiColor::Selected));
        QCOMPARE(QColor(image.pixel(tabs.tabBar()->tabRect(1).left() + 4, 10)), ui(UiColor::Control));
        // The selected tab's marker points up from the bottom in ControlDark.
        QCOMPARE(QColor(image.pixel(first.center().x(), 42)), ui(UiColor::DarkControl));
    }

    void iconsFollowTheScheme()
    {
        applyColorScheme(0);
        const QString path = strip();
        // The number given to IconStylizer chooses which colour roles paint the icon; it is not
        // the colour scheme given to applyColorScheme, which decides what those roles look like.
        IconStylizer *icon = IconStylizer::get(path, 0);
        // Entries are shared: the same path and number return the same pointer, and a different
        // transform gets an entry of its own.
        QCOMPARE(IconStylizer::get(path, 0), icon);
        QVERIFY(IconStylizer::get(path, 0, QTransform().rotate(90)) != icon);

        // Scheme 0: (black, white) = (ControlDark, UIText), (UIText,
        // ControlDark), (ControlDark, Selected), (Selected, ControlDark).
        const QColor dark = ui(UiColor::DarkControl);
        const QColor text = ui(UiColor::UIText);
        const QColor selected = ui(UiColor::Selected);
        // Points at the pixmaps inside the shared entry, each with the colours that black and
        // white of the source must turn into.
        const QList<std::pair<const QPixmap *, std::pair<QColor, QColor>>> pairs{
            {&icon->normalPixmap, {dark, text}},
            {&icon->hoverPixmap, {text, dark}},
            {&icon->selectedPixmap, {dark, selected}},
            {&icon->selectedHoverPixmap, {selected, dark}}};
        for (const auto &[pixmap, colours] : pairs) {
            // A pixmap may hold premultiplied colours; plain ARGB32 gives the channel values the
            // checks below expect.
            const QImage image = pixmap->toImage().convertToFormat(QImage::Format_ARGB32);
            const QColor black = colours.first;
            const QColor white = colours.second;
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(image.pixel(5, 0)), 0);
            QCOMPARE(QColor(image.pixel(1, 0)).rgb(), white.rgb());
            QCOMPARE(QColor(image.pixel(3, 0)).rgb(), black.rgb());
            // Grey 128 per channel: black + (white - black) * 128 / 255,
            // truncated toward zero.
            auto at128 = [](int b, int w) { return b + (w - b) * 128 / 255; };
            // For red in the normal pixmap: 17 + 163 * 128 / 255 = 17 + 81 = 98. With the colours
            // swapped it is 180 - 81 = 99, not 98, because the division cuts toward zero in both
            // directions.
            QCOMPARE(image.pixel(2, 0), qRgba(at128(black.red(), white.red()), at128(black.green(), white.green()),
                                              at128(black.blue(), white.blue()), 255));
            QCOMPARE(qAlpha(image.pixel(4, 0)), 128);
        }
        // QIcon's Active mode is the one used under the pointer, so it has to hand out the hover
        // pixmap. Asking for the strip's own size avoids scaling.
        QCOMPARE(icon->icon.pixmap(QSize(6, 1), QIcon::Active).toImage().pixel(1, 0),
                 icon->hoverPixmap.toImage().pixel(1, 0));

        // Scheme 5: the shape in UIText, then in Selected when selected.
        IconStylizer *five = IconStylizer::get(path, 5);
        QCOMPARE(QColor(five->normalPixmap.toImage().pixel(1, 0)).rgb(), text.rgb());
        QCOMPARE(QColor(five->selectedHoverPixmap.toImage().pixel(1, 0)).rgb(), selected.rgb());
        // Black in the source becomes fully transparent here instead of taking a second colour, as
        // it does with number 0.
        QCOMPARE(qAlpha(five->normalPixmap.toImage().pixel(3, 0)), 0);

        // A scheme switch and a restyle recolour the entries already handed out.
        applyColorScheme(4);
        // Has to come after the colours are switched, since the entries are repainted from the
        // colours in force. The pointer from before stays valid; its pixmaps change in place.
        IconStylizer::restyleAll();
        QCOMPARE(QColor(icon->selectedPixmap.toImage().pixel(1, 0)).name(), QStringLiteral("#87232a"));
        QCOMPARE(QColor(icon->normalPixmap.toImage().pixel(3, 0)).rgb(), ui(UiColor::DarkControl).rgb());
        // Puts back both the colours and the shared icon entries, in the same order.
        applyColorScheme(0);
        IconStylizer::restyleAll();
    }
};

KORBO_TEST_GUI_MAIN(TstUiStyle)
#include "tst_uistyle.moc"
