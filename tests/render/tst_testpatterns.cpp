#include "render/TestPatterns.h"
#include "tests/support/TestMain.h"

#include <QFontMetrics>

// Counts the pixels of one row that are not black.
static int litPixels(const QImage &image, int y, int x0, int x1)
{
    int lit = 0;
    for (int x = qMax(0, x0); x < qMin(image.width(), x1); ++x)
        lit += (image.pixel(x, y) & 0xFFFFFF) != 0 ? 1 : 0;
    return lit;
}

class TstTestPatterns : public QObject
{
    Q_OBJECT
private slots:
    void patternOneIsCachedBySizeOnly()
    {
        QImage first(320, 200, QImage::Format_ARGB32_Premultiplied);
        TestPatterns::paintPattern1(first, 1);
        const int painted = TestPatterns::paintedCount();
        // A new multiplier at the same size still gets the earlier image.
        QImage again(320, 200, QImage::Format_ARGB32_Premultiplied);
        TestPatterns::paintPattern1(again, 3);
        QCOMPARE(TestPatterns::paintedCount(), painted);
        QCOMPARE(again, first);
        QImage other(300, 200, QImage::Format_ARGB32_Premultiplied);
        TestPatterns::paintPattern1(other, 3);
        QCOMPARE(TestPatterns::paintedCount(), painted + 1);
    }

    void patternOneIsOpaqueCheckerboard()
    {
        QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
        TestPatterns::paintPattern1(image, 1);
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                QCOMPARE(qAlpha(image.pixel(x, y)), 255);
        // Row band 192..207 is white; the vertical band 144..159 flips it, the
        // band 224..239 does not (points clear of markers, lines and labels).
        QCOMPARE(image.pixelColor(131, 197), QColor(Qt::white));
        QCOMPARE(image.pixelColor(146, 197), QColor(Qt::black));
        QCOMPARE(image.pixelColor(226, 197), QColor(Qt::white));

        // Both halves: white where exactly one of the row band (from y = 128
        // every 32 pixels, 16 high) and the column band (from x = 144 every
        // 32 pixels, 16 wide) covers the point; points clear of markers,
        // lines, labels and the name.
        const int c = 16;
        auto inBand = [c](int v, int start) { return (((v - start) % (2 * c)) + 2 * c) % (2 * c) < c; };
        for (int y : {65, 81, 197, 213}) {
            for (int x : {85, 101, 117, 131, 146, 165}) {
                const bool white = inBand(y, 128) != inBand(x, 144);
                QVERIFY2(image.pixelColor(x, y) == (white ? QColor(Qt::white) : QColor(Qt::black)),
                         qPrintable(QString("(%1, %2) should be %3").arg(x).arg(y).arg(white ? "white" : "black")));
            }
        }
    }

    void wideTargetShowsTheNameTwice_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("twice");
        QTest::newRow("4000 x 1000") << QSize(4000, 1000) << true;
        QTest::newRow("2000 x 1000") << QSize(2000, 1000) << false;
    }

    void wideTargetShowsTheNameTwice()
    {
        QFETCH(QSize, size);
        QFETCH(bool, twice);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        TestPatterns::paintPattern1(image, 1);
        const int W = size.width();
        const int H = size.height();
        const int u = H / 64;
        QFont font;
        font.setPixelSize(12 * u);
        const QRect tight = QFontMetrics(font).tightBoundingRect("KORBO.");
        // Just inside the top of the blacked-out name box nothing is lit;
        // the checkerboard elsewhere lights about half of such a row.
        const int y = H / 2 - tight.height() / 2 - u / 2;
        const int half = tight.width() / 3;
        QCOMPARE(litPixels(image, y, W / 4 - half, W / 4 + half) == 0, twice);
        QCOMPARE(litPixels(image, y, W - W / 4 - half, W - W / 4 + half) == 0, twice);
        QCOMPARE(litPixels(image, y, W / 2 - half, W / 2 + half) == 0, !twice);
    }

    void patternsThreeAndFourHaveTheirOwnCache()
    {
        QImage three(200, 160, QImage::Format_ARGB32_Premultiplied);
        QImage four(200, 160, QImage::Format_ARGB32_Premultiplied);
        TestPatterns::paintPattern34(three, true);
        TestPatterns::paintPattern34(four, false);
        QVERIFY(three != four);
        const int painted = TestPatterns::paintedCount();
        QImage again(200, 160, QImage::Format_ARGB32_Premultiplied);
        TestPatterns::paintPattern34(again, true);
        QCOMPARE(again, three);
        TestPatterns::paintPattern34(again, false);
        QCOMPARE(again, four);
        QCOMPARE(TestPatterns::paintedCount(), painted);
        // Pattern 3 runs its colour strips vertically: one column, one colour.
        const int g = 160 / 16;
        QCOMPARE(three.pixelColor(100 - 4 * g + 2, 5), QColor(128, 0, 0));
        QCOMPARE(four.pixelColor(5, 80 - 4 * g + 2), QColor(128, 0, 0));
    }

    void patternTwoFitsTheNameAndDrawsCentreLines()
    {
        QImage image(320, 240, QImage::Format_ARGB32_Premultiplied);
        TestPatterns::paintPattern2(image);
        // The centre lines, beside the white grid lines drawn over them.
        QCOMPARE(image.pixelColor(10, 124), QColor(200, 200, 0));
        QCOMPARE(image.pixelColor(164, 3), QColor(0, 200, 200));
        const int painted = TestPatterns::paintedCount();
        QImage again(320, 240, QImage::Format_RGB32);
        TestPatterns::paintPattern2(again);
        QCOMPARE(TestPatterns::paintedCount(), painted);
        QCOMPARE(again.format(), QImage::Format_RGB32); // the caller's format is kept
    }

    void blendPatternFollowsItsFlags()
    {
        QImage image(216, 108, QImage::Format_ARGB32_Premultiplied);
        TestPatterns::paintBlendAdjustingPattern(image, false, false);
        QCOMPARE(image.pixelColor(0, 50), QColor(255, 128, 0));
        // The centre marker: a black square with white quarter discs.
        QCOMPARE(image.pixelColor(108 - 34, 54 - 34), QColor(Qt::black));
        QImage phased(216, 108, QImage::Format_ARGB32_Premultiplied);
        TestPatterns::paintBlendAdjustingPattern(phased, true, false);
        QCOMPARE(phased.pixelColor(0, 50), QColor(0, 127, 255));
        QVERIFY(phased != image);
        // Cells away from the markers swap colour with the phase.
        QVERIFY(image.pixelColor(40, 54) != phased.pixelColor(40, 54));
    }
};

KORBO_TEST_GUI_MAIN(TstTestPatterns)
#include "tst_testpatterns.moc"
