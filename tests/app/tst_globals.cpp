/*
 * Checks the values the application starts from: files compiled in as Qt resources, font
 * fallbacks, the colour table with its derived rows, the recolouring of icons, and a few shared
 * constants. Qt Test runs the slots in the order they are declared, and the colour slots share one
 * table for the whole process. A slot that writes to that table therefore puts the old colour
 * back, because later slots compare against the starting values. The slots ending in _data supply
 * the rows for the slot of the same name without that ending.
 */
#include "app/AppGlobals.h"
#include "app/COLORS.h"
#include "app/IconColorScheme.h"
#include "app/Resources.h"
#include "app/UiColors.h"
#include "app/UiFonts.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QFontInfo>
#include <QImageReader>
#include <QSettings>

// Resources, fonts, the colour table, the icon colour schemes and the shared
// initial values.
class TestGlobals : public QObject
{
    Q_OBJECT

private slots:
    void resourcesRegisteredBeforeMain();
    void quickControlsConfiguration();
    void applicationIcon();
    void missingFontsFallBack();
    void initialFonts();
    void colourTable_data();
    void colourTable();
    void colorsObjectReadsTable();
    void derivedRowsFollowBaseRows();
    void iconSchemeMapsGreyLevels_data();
    void iconSchemeMapsGreyLevels();
    void iconSchemesReferToLiveColours();
    void sharedInitialValues();

private:
    // A member initializer runs while the test object is built, ahead of the first slot, so the
    // explicit registerResources() calls there cannot influence the answer.
    bool m_resourcesBeforeRegister = QFile::exists(":/icons/icon.ico");
};

void TestGlobals::resourcesRegisteredBeforeMain()
{
    // Checked when the test object was built, before anything asked for them.
    QVERIFY(m_resourcesBeforeRegister);
    // Called twice on purpose: a repeated registration has to leave the resource tree readable.
    registerResources();
    registerResources();
    QVERIFY(QFile::exists(":/qtquickcontrols2.conf"));
    QVERIFY(QFile::exists(":/GLSL/renderArea.vert"));
}

void TestGlobals::quickControlsConfiguration()
{
    // QSettings reports no error for a file that does not exist, so it is the two value
    // comparisons that prove the file was found: a missing key would give an empty string.
    QSettings conf(":/qtquickcontrols2.conf", QSettings::IniFormat);
    QCOMPARE(conf.status(), QSettings::NoError);
    QCOMPARE(conf.value("Controls/Style").toString(), QString("Material"));
    QCOMPARE(conf.value("Material/Theme").toString(), QString("Dark"));
}

void TestGlobals::applicationIcon()
{
    QImageReader reader(":/icons/icon.ico");
    QVERIFY(reader.canRead());
    // The icon file holds four images; read() then decodes the first of them, which has to be
    // square.
    QCOMPARE(reader.imageCount(), 4);
    const QImage first = reader.read();
    QVERIFY(!first.isNull());
    QCOMPARE(first.width(), first.height());
    const QImage png(":/icons/icon.png");
    QCOMPARE(png.size(), QSize(128, 128));
    // Transparent outside the rounded tile, opaque in the middle.
    QCOMPARE(qAlpha(png.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(png.pixel(64, 64)), 255);
}

void TestGlobals::missingFontsFallBack()
{
    // The seven-segment face is compiled in and answers for the display
    // font's name; the Windows interface family falls back to DejaVu.
    const QString display = installApplicationFonts();
    // QFontInfo names the family Qt really picked after matching, whereas QFont::family() only
    // repeats the name asked for. The fallback can be seen only through QFontInfo.
    QCOMPARE(display, QString("DSEG7 Classic"));
    QCOMPARE(QFontInfo(QFont(FontNames::display)).family(), QString("DSEG7 Classic"));
    QCOMPARE(QFontInfo(QFont(FontNames::userInterface)).family(), QString("DejaVu Sans"));
}

void TestGlobals::initialFonts()
{
    // This is the requested name, so it reads "Segoe UI" even where matching ends at another
    // family. Weights are on Qt 5's scale, where 50 is normal and 75 is bold.
    QCOMPARE(UiFonts::normalFont().family(), QString("Segoe UI"));
    QCOMPARE(UiFonts::normalFont().pointSize(), 12);
    QCOMPARE(UiFonts::normalFont().weight(), 50);
    QVERIFY(!UiFonts::normalFont().italic());
    QCOMPARE(UiFonts::boldFont().pointSize(), 14);
    QCOMPARE(UiFonts::boldFont().weight(), 75);
    QCOMPARE(UiFonts::smallFont().pointSize(), 10);
    QCOMPARE(UiFonts::smallFont().weight(), 50);
}

void TestGlobals::colourTable_data()
{
    // The role travels as an int, which Qt Test can carry in a column without a metatype being
    // registered for the enum.
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("expected");
    // lighter(200) doubles the HSV value: the strongest channel of #223a54 is blue, 0x54 = 84, and
    // becomes 168, while hue and saturation stay. The half rows keep the red, green and blue of
    // their base and take alpha 128.
    const QColor hovered = QColor("#223a54").lighter(200);
    QTest::newRow("Selected") << int(UiColor::Selected) << QColor(169, 51, 38, 255);
    QTest::newRow("Selected half") << int(UiColor::SelectedHalf) << QColor(169, 51, 38, 128);
    QTest::newRow("Activepoint") << int(UiColor::Activepoint) << QColor(36, 138, 63, 255);
    QTest::newRow("Activepoint half") << int(UiColor::ActivepointHalf) << QColor(36, 138, 63, 128);
    QTest::newRow("Control") << int(UiColor::Control) << QColor(0x22, 0x3a, 0x54, 255);
    QTest::newRow("Control half") << int(UiColor::ControlHalf) << QColor(0x22, 0x3a, 0x54, 128);
    QTest::newRow("Hovered") << int(UiColor::Hovered) << hovered;
    QTest::newRow("Hovered half") << int(UiColor::HoveredHalf)
                                  << QColor(hovered.red(), hovered.green(), hovered.blue(), 128);
    QTest::newRow("UIText") << int(UiColor::UIText) << QColor(255, 255, 255, 255);
    QTest::newRow("dimmed text") << int(UiColor::DimmedText) << QColor(128, 128, 128, 255);
    QTest::newRow("dimmed text half") << int(UiColor::DimmedTextHalf) << QColor(128, 128, 128, 128);
    QTest::newRow("dark control") << int(UiColor::DarkControl) << QColor(0, 0, 0, 255);
    QTest::newRow("control pattern") << int(UiColor::ControlPattern) << QColor(40, 40, 40, 255);
    QTest::newRow("black") << int(UiColor::Black) << QColor(0, 0, 0, 255);
    QTest::newRow("deck green") << int(UiColor::DeckHeaderGreen) << QColor(10, 100, 20, 255);
    QTest::newRow("deck red") << int(UiColor::DeckHeaderRed) << QColor(100, 20, 10, 255);
    QTest::newRow("white") << int(UiColor::White) << QColor(255, 255, 255, 255);
    QTest::newRow("transparent") << int(UiColor::Transparent) << QColor(0, 0, 0, 0);
}

void TestGlobals::colourTable()
{
    QFETCH(int, role);
    QFETCH(QColor, expected);
    // rgba() compares eight bits per channel. Comparing the QColor objects would also compare
    // their 16-bit channels, which lighter() can leave between two 8-bit steps.
    QCOMPARE(UiColors::color(UiColor(role)).rgba(), expected.rgba());
}

void TestGlobals::colorsObjectReadsTable()
{
    COLORS *colors = COLORS::instance();
    // property() looks the name up in the meta-object at run time, so a renamed property yields an
    // invalid colour and fails here instead of at compile time.
    QCOMPARE(colors->property("UIText").value<QColor>(), QColor(255, 255, 255));
    QCOMPARE(colors->property("Selected").value<QColor>(), QColor(169, 51, 38));
    QCOMPARE(colors->property("Hovered").value<QColor>(), QColor("#223a54").lighter(200));
    QCOMPARE(UiColors::controlPatternBrush().style(), Qt::Dense4Pattern);
    QCOMPARE(UiColors::controlPatternBrush().color(), QColor(40, 40, 40));
}

void TestGlobals::derivedRowsFollowBaseRows()
{
    // This has to be a copy: color() gives access to the table's own entry, and a reference would
    // change with the assignment below.
    const QColor saved = UiColors::color(UiColor::Selected);
    UiColors::color(UiColor::Selected) = QColor("#873339");
    UiColors::recomputeDerived();
    QCOMPARE(UiColors::color(UiColor::SelectedHalf).rgba(), qRgba(0x87, 0x33, 0x39, 128));
    QCOMPARE(COLORS::instance()->selected(), QColor("#873339"));
    // Later icon rows expect Selected to be (169, 51, 38) again, and the second recomputation
    // brings the half row back along with its base.
    UiColors::color(UiColor::Selected) = saved;
    UiColors::recomputeDerived();
    QCOMPARE(UiColors::color(UiColor::SelectedHalf).rgba(), qRgba(169, 51, 38, 128));
}

void TestGlobals::iconSchemeMapsGreyLevels_data()
{
    // Each row names a scheme, one of its images, a source pixel and the pixel expected from it.
    // Pure red, for example, has the grey level (255 + 0 + 0) / 3 = 85 and comes out as (85, 85,
    // 85) in scheme 1.
    QTest::addColumn<int>("scheme");
    QTest::addColumn<int>("image");
    QTest::addColumn<QRgb>("source");
    QTest::addColumn<QRgb>("expected");
    const QRgb black = qRgba(0, 0, 0, 255);
    const QRgb white = qRgba(255, 255, 255, 255);
    QTest::newRow("scheme 5 black becomes transparent") << 5 << 0 << black << qRgba(0, 0, 0, 0);
    QTest::newRow("scheme 5 white becomes text") << 5 << 0 << white << qRgba(255, 255, 255, 255);
    QTest::newRow("scheme 5 selected image white") << 5 << 2 << white << qRgba(169, 51, 38, 255);
    QTest::newRow("scheme 0 normal mid grey") << 0 << 0 << qRgba(128, 128, 128, 255)
                                              << qRgba(128, 128, 128, 255);
    QTest::newRow("scheme 0 active is inverted") << 0 << 1 << white << qRgba(0, 0, 0, 255);
    QTest::newRow("grey is the mean of the channels") << 1 << 0 << qRgba(255, 0, 0, 255)
                                                      << qRgba(85, 85, 85, 255);
    QTest::newRow("pixel alpha scales the result") << 1 << 0 << qRgba(255, 255, 255, 128)
                                                   << qRgba(255, 255, 255, 128);
    QTest::newRow("scheme 6 white fades out") << 6 << 0 << white << qRgba(0, 0, 0, 0);
    QTest::newRow("scheme 7 black is selected") << 7 << 0 << black << qRgba(169, 51, 38, 255);
    // Index 9 gives the same result as the scheme 0 active row above: white turns black.
    QTest::newRow("index out of range is scheme 0") << 9 << 1 << white << qRgba(0, 0, 0, 255);
}

void TestGlobals::iconSchemeMapsGreyLevels()
{
    QFETCH(int, scheme);
    QFETCH(int, image);
    QFETCH(QRgb, source);
    QFETCH(QRgb, expected);
    // Both pixels get the source colour and the second is checked, so a conversion that stopped
    // after the first pixel would be noticed.
    QImage icon(2, 1, QImage::Format_ARGB32);
    icon.setPixel(0, 0, source);
    icon.setPixel(1, 0, source);
    const QImage out = IconColorScheme::scheme(scheme).render(icon, IconColorScheme::Image(image));
    QCOMPARE(out.format(), QImage::Format_ARGB32);
    // Hexadecimal text makes a failure show the alpha, red, green and blue bytes instead of one
    // decimal number.
    QCOMPARE(QString::number(out.pixel(1, 0), 16), QString::number(expected, 16));
}

void TestGlobals::iconSchemesReferToLiveColours()
{
    QImage icon(1, 1, QImage::Format_ARGB32);
    icon.fill(Qt::white);
    // The same reference renders before and after the colour change. A scheme that had copied its
    // colours would still give white the second time.
    const IconColorScheme &scheme = IconColorScheme::scheme(1);
    QCOMPARE(scheme.render(icon, IconColorScheme::Normal).pixel(0, 0), qRgba(255, 255, 255, 255));
    UiColors::color(UiColor::UIText) = QColor(180, 180, 180);
    // The result is kept and the colour restored before the comparison, since a failing QCOMPARE
    // leaves the slot at once and would skip the restore.
    const QRgb after = scheme.render(icon, IconColorScheme::Normal).pixel(0, 0);
    UiColors::color(UiColor::UIText) = QColor(255, 255, 255);
    QCOMPARE(after, qRgba(180, 180, 180, 255));
}

void TestGlobals::sharedInitialValues()
{
    QVERIFY(AppGlobals::applicationFolder().isEmpty());
    QVERIFY(AppGlobals::pluginFolder().isEmpty());
    QVERIFY(AppGlobals::mediaPathReplacements().isEmpty());
    // Midnight is meant in local time, so this is the same instant as the UTC epoch only where the
    // local offset was zero.
    const QDateTime epoch = AppGlobals::epochDateTime();
    QCOMPARE(epoch.timeSpec(), Qt::LocalTime);
    QCOMPARE(epoch.date(), QDate(1970, 1, 1));
    QCOMPARE(epoch.time(), QTime(0, 0));
    QCOMPARE(QString(AppGlobals::projectFolderKey), QString("projectfolder"));
    // Other code may rely on these exact letters, so the spellings are compared as they stand.
    QCOMPARE(QString(ProcessorTypeNames::blend), QString("BLENDPROC"));
    QCOMPARE(QString(ProcessorTypeNames::perspective), QString("PERSPCORR"));
    QCOMPARE(QString(ProcessorTypeNames::splineEdges), QString("BEZIERROCESSOR"));
    QCOMPARE(QString(ProcessorTypeNames::warp), QString("WARPRROCESSOR"));
}

// Matching fonts needs a QGuiApplication, hence the GUI form of the macro.
KORBO_TEST_GUI_MAIN(TestGlobals)
#include "tst_globals.moc"
