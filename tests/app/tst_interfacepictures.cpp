// The interface pictures of the resource tree: every picture the tools,
// panels, dialogs and the canvas name loads, shows something, and has the
// size its user draws it at where that is fixed.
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

KORBO_TEST_GUILESS_MAIN(TestInterfacePictures)
#include "tst_interfacepictures.moc"
