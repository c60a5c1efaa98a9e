// The interface pictures of the resource tree: every picture the tools,
// panels, dialogs and the canvas name loads, shows something, and has the
// size its user draws it at where that is fixed; a picture its user styles
// still shows something in each of the four images of the colour scheme it
// is styled with.
#include "app/IconColorScheme.h"
#include "app/Resources.h"
#include "tests/support/TestMain.h"

#include <QImage>

namespace {

const char *const pictures[] = {
    ":/img/cor_dl.png",
    ":/img/cor_dr.png",
    ":/img/cor_tl.png",
    ":/img/cor_tr.png",
    ":/img/effects_icon.png",
    ":/img/images/Fullscreen.png",
    ":/img/images/NewFile.png",
    ":/img/images/Reload.png",
    ":/img/images/Save.png",
    ":/img/images/SaveAndReload.png",
    ":/img/images/SaveAs.png",
    ":/img/images/accel1.png",
    ":/img/images/accel2.png",
    ":/img/images/accel3.png",
    ":/img/images/addAreaIcon.png",
    ":/img/images/addCircleMaskAreaIcon.png",
    ":/img/images/addCustomIcon.png",
    ":/img/images/addDefMask.png",
    ":/img/images/addGroupIcon.png",
    ":/img/images/addHexagonMaskAreaIcon.png",
    ":/img/images/addImage.png",
    ":/img/images/addPentagonMaskAreaIcon.png",
    ":/img/images/addTriAreaIcon.png",
    ":/img/images/addTriMaskAreaIcon.png",
    ":/img/images/anchor_green.png",
    ":/img/images/audio_source.png",
    ":/img/images/beginLoop.png",
    ":/img/images/bezier1.png",
    ":/img/images/bezier2.png",
    ":/img/images/bezier_btn_icon.png",
    ":/img/images/blend_btn_icon.png",
    ":/img/images/circle.png",
    ":/img/images/circleFired.png",
    ":/img/images/circleMask.png",
    ":/img/images/color_btn_icon.png",
    ":/img/images/decklink.png",
    ":/img/images/delImage.png",
    ":/img/images/delPoint.png",
    ":/img/images/delete.png",
    ":/img/images/deleteArea.png",
    ":/img/images/diag2_arr_geen.png",
    ":/img/images/diag_arr_geen.png",
    ":/img/images/editName.png",
    ":/img/images/edit_btn_icon.png",
    ":/img/images/endLoop.png",
    ":/img/images/fitImage.png",
    ":/img/images/fitImage2.png",
    ":/img/images/groupCollapse.png",
    ":/img/images/groupExpand.png",
    ":/img/images/hideInEditor.png",
    ":/img/images/hideInRender.png",
    ":/img/images/hsla_icon.png",
    ":/img/images/imageMaskTool.png",
    ":/img/images/info.png",
    ":/img/images/io_btn_icon.png",
    ":/img/images/keys16x16.png",
    ":/img/images/leftright_arr_green.png",
    ":/img/images/linearCorner.png",
    ":/img/images/midi16x16.png",
    ":/img/images/movieLoadFailed.png",
    ":/img/images/ndi_icon.png",
    ":/img/images/network_stream.png",
    ":/img/images/nextframe.png",
    ":/img/images/pause.png",
    ":/img/images/play.png",
    ":/img/images/plusPoint.png",
    ":/img/images/prevframe.png",
    ":/img/images/previewBG.png",
    ":/img/images/qmlSource.png",
    ":/img/images/resetLoop.png",
    ":/img/images/rgba_icon.png",
    ":/img/images/rotate_green.png",
    ":/img/images/screen.png",
    ":/img/images/selectFree.png",
    ":/img/images/selectNormal.png",
    ":/img/images/selectRect.png",
    ":/img/images/setOrientation.png",
    ":/img/images/slideDown.png",
    ":/img/images/sm_btn_icon.png",
    ":/img/images/smallPlus.png",
    ":/img/images/spout.png",
    ":/img/images/toStart.png",
    ":/img/images/toggleTreeview.png",
    ":/img/images/trans_btn_icon.png",
    ":/img/images/updown_arr_green.png",
    ":/img/images/warpLine.png",
    ":/img/images/warpPoint.png",
    ":/img/images/warpRect.png",
    ":/img/images/warpReset.png",
    ":/img/images/warp_btn_icon.png",
    ":/img/images/web-camera.png",
    ":/img/images/x.png",
    ":/img/images/zoomNorm.png",
    ":/img/input_icon.png",
    ":/img/move_btn_icon.png",
    ":/img/output_icon.png",
    ":/img/split_btn_icon.png",
    ":/img/zoomMinus.png",
    ":/img/zoomPlus.png",
};

// The colour scheme each styled picture's user applies (a picture styled by
// two users appears twice); the pictures missing here are drawn as they are.
const struct
{
    const char *name;
    int scheme;
} styled[] = {
    // Project explorer rows, deck headers, snapshots, the control panel's
    // marks, the movie's information button.
    {":/img/images/editName.png", 0},
    {":/img/images/hideInRender.png", 0},
    {":/img/images/hideInEditor.png", 0},
    {":/img/images/groupCollapse.png", 0},
    {":/img/images/groupExpand.png", 0},
    {":/img/images/keys16x16.png", 0},
    {":/img/images/midi16x16.png", 0},
    {":/img/images/info.png", 0},
    {":/img/images/smallPlus.png", 0},
    // Tool settings bars, the explorer's add buttons, the settings tabs,
    // group headers, colour modes, orientation and the loop buttons.
    {":/img/images/selectNormal.png", 1},
    {":/img/images/selectRect.png", 1},
    {":/img/images/selectFree.png", 1},
    {":/img/images/addImage.png", 1},
    {":/img/images/fitImage.png", 1},
    {":/img/images/fitImage2.png", 1},
    {":/img/images/linearCorner.png", 1},
    {":/img/images/bezier1.png", 1},
    {":/img/images/bezier2.png", 1},
    {":/img/images/addDefMask.png", 1},
    {":/img/images/plusPoint.png", 1},
    {":/img/images/warpPoint.png", 1},
    {":/img/images/warpLine.png", 1},
    {":/img/images/warpRect.png", 1},
    {":/img/images/addAreaIcon.png", 1},
    {":/img/images/addTriAreaIcon.png", 1},
    {":/img/images/addGroupIcon.png", 1},
    {":/img/images/addTriMaskAreaIcon.png", 1},
    {":/img/images/addPentagonMaskAreaIcon.png", 1},
    {":/img/images/addHexagonMaskAreaIcon.png", 1},
    {":/img/images/addCircleMaskAreaIcon.png", 1},
    {":/img/images/addCustomIcon.png", 1},
    {":/img/images/toggleTreeview.png", 1},
    {":/img/images/setOrientation.png", 1},
    {":/img/input_icon.png", 1},
    {":/img/output_icon.png", 1},
    {":/img/effects_icon.png", 1},
    {":/img/images/slideDown.png", 1},
    {":/img/images/rgba_icon.png", 1},
    {":/img/images/hsla_icon.png", 1},
    {":/img/images/beginLoop.png", 1},
    {":/img/images/endLoop.png", 1},
    // Removing and resetting.
    {":/img/images/delImage.png", 2},
    {":/img/images/delPoint.png", 2},
    {":/img/images/delete.png", 2},
    {":/img/images/warpReset.png", 2},
    {":/img/images/deleteArea.png", 2},
    {":/img/images/x.png", 2},
    {":/img/images/resetLoop.png", 2},
    {":/img/images/x.png", 3},
    // The movie transport and the sketch editor's tool bar.
    {":/img/images/toStart.png", 6},
    {":/img/images/prevframe.png", 6},
    {":/img/images/play.png", 6},
    {":/img/images/pause.png", 6},
    {":/img/images/nextframe.png", 6},
    {":/img/images/NewFile.png", 6},
    {":/img/images/Save.png", 6},
    {":/img/images/SaveAndReload.png", 6},
    {":/img/images/SaveAs.png", 6},
    {":/img/images/Reload.png", 6},
    {":/img/images/Fullscreen.png", 6},
};

// Pixels that are not fully transparent.
int visiblePixels(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int visible = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            visible += qAlpha(argb.pixel(x, y)) > 0 ? 1 : 0;
    return visible;
}

} // namespace

class TestInterfacePictures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerResources(); }
    void everyNamedPictureLoads();
    void fixedSizes();
    void styledPicturesShowSomething_data();
    void styledPicturesShowSomething();
    void playAndPauseDiffer();
};

void TestInterfacePictures::everyNamedPictureLoads()
{
    QCOMPARE(int(sizeof(pictures) / sizeof(pictures[0])), 99);
    for (const char *name : pictures) {
        const QImage image(QString::fromLatin1(name));
        QVERIFY2(!image.isNull(), name);
        // The explorer's collapse marks stand as tall as its rows (48 px less
        // the row's frame); every other picture is a square icon.
        const bool rowMark = QByteArray(name).contains("/group");
        if (rowMark)
            QVERIFY2(image.size() == QSize(16, 46), name);
        else
            QVERIFY2(image.width() >= 16 && image.width() <= 64 && image.width() == image.height(), name);
        // A picture, not a blank placeholder: something covers a part of it
        // (the smallest, the header's mark, covers about a twentieth).
        const int area = image.width() * image.height();
        QVERIFY2(visiblePixels(image) * 25 >= area, name);
    }
}

void TestInterfacePictures::fixedSizes()
{
    // The canvas centres the corner marks on the corner (drawn 8 pixels up
    // and left of it); the preview background fills the 46 x 46 preview.
    for (const char *name : {":/img/cor_tl.png", ":/img/cor_tr.png", ":/img/cor_dr.png", ":/img/cor_dl.png",
                         ":/img/images/keys16x16.png", ":/img/images/midi16x16.png"})
        QCOMPARE(QImage(QString::fromLatin1(name)).size(), QSize(16, 16));
    const QImage background(QStringLiteral(":/img/images/previewBG.png"));
    QCOMPARE(background.size(), QSize(46, 46));
    const QImage argb = background.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 46; ++y)
        for (int x = 0; x < 46; ++x)
            QCOMPARE(qAlpha(argb.pixel(x, y)), 255);
}

void TestInterfacePictures::styledPicturesShowSomething_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("scheme");
    for (const auto &entry : styled)
        QTest::addRow("%s scheme %d", entry.name, entry.scheme) << QString::fromLatin1(entry.name) << entry.scheme;
}

void TestInterfacePictures::styledPicturesShowSomething()
{
    QFETCH(QString, name);
    QFETCH(int, scheme);
    bool named = false;
    for (const char *picture : pictures)
        named = named || name == QLatin1String(picture);
    QVERIFY(named);
    const QImage image(name);
    QVERIFY(!image.isNull());
    const int area = image.width() * image.height();
    const IconColorScheme &colours = IconColorScheme::scheme(scheme);
    // Normal, hover, selected and the fourth image: each one a button may
    // show must keep the picture's shape visible.
    for (int k = 0; k < IconColorScheme::ImageCount; ++k) {
        const QImage shown = colours.render(image, IconColorScheme::Image(k));
        QVERIFY2(visiblePixels(shown) * 25 >= area, qPrintable(QStringLiteral("image %1").arg(k)));
    }
}

void TestInterfacePictures::playAndPauseDiffer()
{
    // The play button turns into a pause button while the movie plays: the
    // two styled pictures must not look alike.
    const IconColorScheme &colours = IconColorScheme::scheme(6);
    const QImage play = colours.render(QImage(QStringLiteral(":/img/images/play.png")), IconColorScheme::Normal);
    const QImage pause = colours.render(QImage(QStringLiteral(":/img/images/pause.png")), IconColorScheme::Normal);
    QCOMPARE(play.size(), pause.size());
    int differing = 0;
    for (int y = 0; y < play.height(); ++y)
        for (int x = 0; x < play.width(); ++x)
            differing += (qAlpha(play.pixel(x, y)) > 127) != (qAlpha(pause.pixel(x, y)) > 127) ? 1 : 0;
    QVERIFY(differing * 10 >= play.width() * play.height());
}

KORBO_TEST_GUILESS_MAIN(TestInterfacePictures)
#include "tst_interfacepictures.moc"
