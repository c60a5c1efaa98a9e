// Another machine's pointer on the canvas: a marker drawn over the output
// map where it points, read back from the frame.
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"

#include "model/ProcessorPrototypes.h"
#include "model/Project.h"

#include "tests/editor/CanvasFixture.h"
#include "tests/support/TestMain.h"

#include <QDataStream>
#include <QImage>

#include <cmath>
#include <limits>

void korboInitResources();

namespace {

// The marker's orange, (255, 96, 0), within what antialiasing leaves of it.
bool isMark(const QColor &c)
{
    return c.red() >= 220 && qAbs(c.green() - 96) <= 40 && c.blue() <= 40;
}

// Mark pixels in the box of side 2 * half around a view point.
int markPixelsAround(const QImage &image, const QPointF &at, int half)
{
    int n = 0;
    for (int y = int(at.y()) - half; y <= int(at.y()) + half; ++y) {
        for (int x = int(at.x()) - half; x <= int(at.x()) + half; ++x) {
            if (image.rect().contains(x, y) && isMark(QColor(image.pixel(x, y))))
                ++n;
        }
    }
    return n;
}

int markPixels(const QImage &image)
{
    return markPixelsAround(image, QPointF(image.width() / 2, image.height() / 2), qMax(image.width(), image.height()));
}

} // namespace

class TestCanvasCursor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        korboInitResources();
        registerProcessorPrototypes();
    }

    void remotePointerIsMarked()
    {
        CanvasFixture f;
        f.project().setOption(Project::ShowSliceContent, false);
        f.project().setOption(Project::ShowLabels, false);
        QVERIFY(f.showAndPaint());
        QImage image = f.paintAndGrab();
        QVERIFY(!image.isNull());
        QCOMPARE(markPixels(image), 0);
        QVERIFY(!f.canvas->hasCursorPoint());

        const QPointF point(0.3, 0.7);
        f.canvas->setCursorPoint(point);
        QVERIFY(f.canvas->hasCursorPoint());
        QCOMPARE(f.canvas->cursorPoint(), point);
        image = f.paintAndGrab();
        const QPointF at = f.view(point);
        const int r = Canvas::CursorMarkRadiusPx;
        // A ring of radius r with four arms out to 2r, hollow inside, and
        // nothing of it anywhere else.
        QVERIFY(markPixelsAround(image, at + QPointF(r, 0), 1) > 0);
        QVERIFY(markPixelsAround(image, at + QPointF(0, -r), 1) > 0);
        QVERIFY(markPixelsAround(image, at + QPointF(1.5 * r, 0), 1) > 0);
        QVERIFY(markPixelsAround(image, at + QPointF(0, 1.5 * r), 1) > 0);
        QVERIFY(markPixelsAround(image, at + QPointF(-1.5 * r, 0), 1) > 0);
        QCOMPARE(markPixelsAround(image, at, 2), 0);
        const int all = markPixels(image);
        QVERIFY(all > 0);
        QCOMPARE(markPixelsAround(image, at, 2 * r + 3), all);

        // A point that is no number leaves the mark where it was.
        f.canvas->setCursorPoint(QPointF(std::numeric_limits<double>::quiet_NaN(), 0.5));
        QCOMPARE(f.canvas->cursorPoint(), point);

        // Moved: drawn at the new place only.
        const QPointF moved(0.75, 0.25);
        f.canvas->setCursorPoint(moved);
        image = f.paintAndGrab();
        QCOMPARE(markPixelsAround(image, f.view(point), 2 * r + 3), 0);
        QCOMPARE(markPixelsAround(image, f.view(moved), 2 * r + 3), markPixels(image));
        QVERIFY(markPixels(image) > 0);

        // The point is on the output map: the input map shows no mark.
        f.project().setInputMode(true);
        QCOMPARE(markPixels(f.paintAndGrab()), 0);
        f.project().setInputMode(false);
        QVERIFY(markPixels(f.paintAndGrab()) > 0);

        f.canvas->clearCursorPoint();
        QVERIFY(!f.canvas->hasCursorPoint());
        QCOMPARE(markPixels(f.paintAndGrab()), 0);

        // Another project loaded: the pointer of the old one goes.
        f.canvas->setCursorPoint(point);
        QByteArray body;
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        f.project().store(out, Project::StoreFull);
        QVERIFY(f.project().loadFromBody(body));
        QVERIFY(!f.canvas->hasCursorPoint());
        QCOMPARE(markPixels(f.paintAndGrab()), 0);
    }
};

KORBO_TEST_GL_MAIN(TestCanvasCursor)
#include "tst_canvascursor.moc"
