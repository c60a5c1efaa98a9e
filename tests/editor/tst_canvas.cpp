// The editor canvas on a real widget under Xvfb: the view over the map, the
// point cache with its selection, snapping and the first GL pass.
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/Project.h"

#include "tests/editor/CanvasFixture.h"
#include "tests/support/ProjectFixture.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QLayout>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QSignalSpy>
#include <QSurfaceFormat>

#include <memory>

void korboInitResources();

namespace {

bool near(const QPointF &a, const QPointF &b, double eps = 1e-9)
{
    return nearPoint(a, b, eps);
}

QPolygonF square(double x0, double y0, double side)
{
    return mapSquare(x0, y0, side);
}

} // namespace

class TestCanvas : public QObject
{
    Q_OBJECT

private slots:
    // The canvas builds its programs from the compiled-in shader files.
    void initTestCase() { korboInitResources(); }
    void fitRectPlacesTheFrame_data();
    void fitRectPlacesTheFrame();
    void percentMargin();
    void offsetSignalOnlyWhenTheOffsetMoves();
    void resizeBurstRecentresOnce();
    void zoomBounds();
    void handleRadii_data();
    void handleRadii();
    void fullySelectedSliceBecomesCurrent();
    void syncPointSelectionTouchesListedOnly();
    void selectedPointsFallBackToTheCurrentPoint();
    void historyRestoredEmptiesSelection();
    void frameSnapTargets();
    void snapOffsets();
    void mapSwitchWithAndWithoutAnimation();
    void firstPassHandsTheContextOver();
};

void TestCanvas::fitRectPlacesTheFrame_data()
{
    QTest::addColumn<bool>("keepAspect");
    QTest::addColumn<QPointF>("scale");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QPointF>("enforcedScale");
    QTest::addColumn<QPointF>("enforcedOffset");
    // 800 x 600 widget, map aspect 2, 22-pixel margin: the inner area is 756 x 556.
    QTest::newRow("keep aspect") << true << QPointF(756, -378) << QPointF(22, 489) << QPointF(756, -378)
                                 << QPointF(22, 489);
    // Without it the frame fills the inner area until a pass enforces the aspect
    // about the vertical centre (300).
    QTest::newRow("free aspect") << false << QPointF(756, -556) << QPointF(22, 578) << QPointF(756, -378)
                                 << QPointF(22, 489);
}

void TestCanvas::fitRectPlacesTheFrame()
{
    QFETCH(bool, keepAspect);
    QFETCH(QPointF, scale);
    QFETCH(QPointF, offset);
    QFETCH(QPointF, enforcedScale);
    QFETCH(QPointF, enforcedOffset);

    CanvasFixture f;
    f.project().setTargetSize(QSize(2000, 1000));
    QCOMPARE(f.canvas->glCanvas()->size(), QSize(800, 600));
    QCOMPARE(f.canvas->mapAspect(), 2.0);
    f.canvas->setKeepAspect(keepAspect);
    f.canvas->fitRect(QRectF(0, 0, 1, 1), -1);
    QVERIFY(near(f.canvas->viewScale(), scale));
    QVERIFY(near(f.canvas->viewOffset(), offset));
    f.canvas->enforceMapAspect();
    QVERIFY(near(f.canvas->viewScale(), enforcedScale));
    QVERIFY(near(f.canvas->viewOffset(), enforcedOffset));
    QVERIFY(f.canvas->isCacheInvalid());
    // Map (0,0) is the bottom-left corner of the frame on screen.
    QVERIFY(near(f.canvas->mapToView(QPointF(0, 0)), QPointF(22, 489)));
    QVERIFY(near(f.canvas->viewToMap(QPointF(778, 111)), QPointF(1, 1)));
}

void TestCanvas::percentMargin()
{
    CanvasFixture f(500, 300);
    f.canvas->setKeepAspect(false);
    f.canvas->fitRect(QRectF(0, 0, 1, 1), 10);
    // 10 % of the shorter side: a 30-pixel margin.
    QVERIFY(near(f.canvas->viewScale(), QPointF(440, -240)));
    QVERIFY(near(f.canvas->viewOffset(), QPointF(30, 270)));
}

void TestCanvas::offsetSignalOnlyWhenTheOffsetMoves()
{
    CanvasFixture f;
    f.canvas->fitRect(QRectF(0, 0, 1, 1), -1);
    QSignalSpy moved(f.canvas, &Canvas::movedWorkZone);
    f.canvas->fitRect(QRectF(0, 0, 1, 1), -1);
    QCOMPARE(moved.count(), 0);
    f.canvas->fitRect(QRectF(0, 0, 1, 1), 10);
    QCOMPARE(moved.count(), 1);
}

void TestCanvas::resizeBurstRecentresOnce()
{
    CanvasFixture f;
    f.window.show();
    QVERIFY(ProgressWait::waitForWindowExposed(&f.window));
    // After the first pass has fitted the frame, the re-centring measures
    // from the rectangle it saw last.
    QTRY_VERIFY_WITH_TIMEOUT(!f.canvas->firstPaintPending(), 30000);
    QTest::qWait(50);
    f.canvas->recentreAfterResize();
    const QPointF before = f.canvas->viewOffset();
    QSignalSpy moved(f.canvas, &Canvas::movedWorkZone);
    f.canvas->resize(840, 624);
    f.canvas->resize(870, 624);
    f.canvas->resize(900, 624);
    QTRY_COMPARE_WITH_TIMEOUT(moved.count(), 1, 30000);
    QTest::qWait(400);
    QCOMPARE(moved.count(), 1);
    QVERIFY(near(f.canvas->viewOffset(), before + QPointF(50, 0)));
}

void TestCanvas::zoomBounds()
{
    CanvasFixture f;
    f.project().setTargetSize(QSize(2000, 1000));
    f.canvas->fitRect(QRectF(0, 0, 1, 1), -1);
    // One step about the centre scales by 1.3 and keeps the centre's map point.
    const QPointF centreMap = f.canvas->viewToMap(QPointF(400, 300));
    f.canvas->zoom(1, false, false);
    QVERIFY(near(f.canvas->viewScale(), QPointF(756 * 1.3, -756 * 1.3 / 2)));
    QVERIFY(near(f.canvas->viewToMap(QPointF(400, 300)), centreMap, 1e-9));
    // Far out: a third of the width per map unit; far in: 64 widths.
    f.canvas->zoom(-40, false, false);
    QCOMPARE(f.canvas->viewScale().x(), 266.0);
    f.canvas->zoom(80, false, false);
    QCOMPARE(f.canvas->viewScale().x(), 800.0 * 64);
    // Without aspect locking the floor is half the width and height.
    f.canvas->setKeepAspect(false);
    f.canvas->zoom(-80, false, false);
    QVERIFY(near(f.canvas->viewScale(), QPointF(400, -300)));
}

void TestCanvas::handleRadii_data()
{
    QTest::addColumn<QPolygonF>("view");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("radius");
    QTest::newRow("quad 100") << QPolygonF({{0, 0}, {100, 0}, {100, 100}, {0, 100}}) << QPointF(50, 50) << 25.0;
    QTest::newRow("quad 400 capped") << QPolygonF({{0, 0}, {400, 0}, {400, 400}, {0, 400}}) << QPointF(200, 200)
                                     << 80.0;
    QTest::newRow("quad 10 floored") << QPolygonF({{0, 0}, {10, 0}, {10, 10}, {0, 10}}) << QPointF(5, 5) << 10.0;
    // Triangles: a third of the shortest side, no floor.
    QTest::newRow("triangle 30") << QPolygonF({{0, 0}, {30, 0}, {0, 40}}) << QPointF(10, 40.0 / 3) << 10.0;
    QTest::newRow("triangle 12") << QPolygonF({{0, 0}, {12, 0}, {0, 16}}) << QPointF(4, 16.0 / 3) << 4.0;
}

void TestCanvas::handleRadii()
{
    QFETCH(QPolygonF, view);
    QFETCH(QPointF, centre);
    QFETCH(double, radius);

    CanvasFixture f;
    f.canvas->fitRect(QRectF(0, 0, 1, 1), -1);
    CanvasPrimitive entry(nullptr, view.size());
    for (int i = 0; i < view.size(); ++i) {
        CanvasPoint p;
        // Half of the position as the cached point, half as a drag in progress.
        const QPointF map = f.canvas->viewToMap(view[i]);
        p.pos = map * 0.5;
        p.pendingOffset = map - p.pos;
        entry.points.append(p);
    }
    entry.updateHandles(f.canvas);
    QVERIFY(near(entry.centre, centre, 1e-6));
    QVERIFY(qAbs(entry.handleRadius - radius) < 1e-6);
    // Handle lines: 60 pixels from each corner toward its neighbours.
    for (int k = 0; k < view.size(); ++k) {
        QVERIFY(near(entry.viewCorners[k], view[k], 1e-6));
        QVERIFY(near(entry.handleLines[k].p1(), view[k], 1e-6));
        QVERIFY(qAbs(entry.handleLines[k].length() - 60.0) < 1e-6);
        const QLineF toPrevious(view[k], view[(k + view.size() - 1) % view.size()]);
        QVERIFY(qAbs(entry.handleLines[k].angleTo(toPrevious)) < 1e-6 ||
                qAbs(entry.handleLines[k].angleTo(toPrevious) - 360) < 1e-6);
    }
}

void TestCanvas::fullySelectedSliceBecomesCurrent()
{
    CanvasFixture f;
    Area *first = f.slice(0);
    Area *second = f.addSlice(square(0.5, 0.5, 0.25));
    // The second slice was made current by adding it; make the first current again.
    f.project().setCurrentPrimitive(first);
    f.project().selectCurrentOnly();
    emit f.project().currentPrimitiveChanged();
    f.rebuild();
    CanvasPointCache &c = f.canvas->cache();
    const int secondEntry = f.canvas->entryIndexOfId(second->id());
    QVERIFY(secondEntry >= 0);
    QCOMPARE(c.at(secondEntry)->cornerCount, 4);

    QSignalSpy selection(f.canvas, &Canvas::selectionChanged);
    QSignalSpy current(&f.project(), &Project::currentPrimitiveChanged);
    // Three corners (one twice) do not make the slice selected.
    for (int j : {0, 1, 1})
        c.appendSelection(c.at(secondEntry), 0, j);
    QVERIFY(!f.canvas->isEntryFullySelected(secondEntry));
    f.canvas->notifySelection();
    QCOMPARE(f.project().currentPrimitive(), first);
    QCOMPARE(current.count(), 0);

    c.appendSelection(c.at(secondEntry), 0, 2);
    c.appendSelection(c.at(secondEntry), 0, 3);
    c.updateSelectedFlags();
    QVERIFY(f.canvas->isEntryFullySelected(secondEntry));
    f.canvas->notifySelection();
    // The current slice was not fully selected: the selected one takes over.
    QCOMPARE(f.project().currentPrimitive(), second);
    QVERIFY(second->isSelected());
    QVERIFY(!first->isSelected());
    QCOMPARE(current.count(), 1);
    QVERIFY(selection.count() >= 1);

    // Now the current slice is fully selected: another fully selected slice
    // only gets its selected flag.
    const int firstEntry = f.canvas->entryIndexOfId(first->id());
    QSignalSpy firstSelected(first, &Element::selectedChanged);
    for (int j = 0; j < 4; ++j)
        c.appendSelection(c.at(firstEntry), 0, j);
    c.updateSelectedFlags();
    f.canvas->notifySelection();
    QCOMPARE(f.project().currentPrimitive(), second);
    QVERIFY(first->isSelected());
    QCOMPARE(firstSelected.count(), 1);
}

void TestCanvas::syncPointSelectionTouchesListedOnly()
{
    CanvasFixture f;
    Area *first = f.slice(0);
    Area *second = f.addSlice(square(0.5, 0.5, 0.25));
    f.rebuild();
    CanvasPointCache &c = f.canvas->cache();
    const int a = f.canvas->entryIndexOfId(first->id());
    const int b = f.canvas->entryIndexOfId(second->id());
    for (int j = 0; j < 4; ++j) {
        c.appendSelection(c.at(a), 0, j);
        c.appendSelection(c.at(b), 0, j);
    }
    c.updateSelectedFlags();
    QSignalSpy selection(f.canvas, &Canvas::selectionChanged);
    first->setSelected(false);
    f.canvas->syncPointSelection({first});
    QCOMPARE(selection.count(), 1);
    QVERIFY(!f.canvas->isEntryFullySelected(a));
    QVERIFY(f.canvas->isEntryFullySelected(b));
    QCOMPARE(c.selection.size(), 4);
    QVERIFY(!c.at(a)->points[0].selected);
    QVERIFY(c.at(b)->points[0].selected);
}

void TestCanvas::selectedPointsFallBackToTheCurrentPoint()
{
    CanvasFixture f;
    f.rebuild();
    Area *slice = f.slice(0);
    CanvasPointCache &c = f.canvas->cache();
    c.currentPoint = CanvasPointIndex{0, 0, 2};
    QList<CanvasPointRef> refs = f.canvas->selectedPoints();
    QCOMPARE(refs.size(), 1);
    QCOMPARE(refs[0].primitive, slice);
    QCOMPARE(refs[0].index, 2);
    QCOMPARE(refs[0].group, -1);
    QCOMPARE(refs[0].kind, 1);
    // Records out of range are skipped.
    c.selection = {CanvasPointIndex{0, 0, 1}, CanvasPointIndex{5, 0, 0}, CanvasPointIndex{0, 0, 99}};
    refs = f.canvas->selectedPoints();
    QCOMPARE(refs.size(), 1);
    QCOMPARE(refs[0].index, 1);
    const CanvasPointRef current = f.canvas->currentPointRef();
    QCOMPARE(current.primitive, slice);
    QCOMPARE(current.index, 2);
    QCOMPARE(current.kind, -1);
}

void TestCanvas::historyRestoredEmptiesSelection()
{
    CanvasFixture f;
    f.addSlice(square(0.5, 0.5, 0.25));
    f.rebuild();
    CanvasPointCache &c = f.canvas->cache();
    c.selection = {CanvasPointIndex{1, 0, 0}, CanvasPointIndex{1, 0, 1}};
    c.hoverList = {CanvasPointIndex{1, 0, 3}};
    c.currentPoint = CanvasPointIndex{1, 0, 3};
    c.updateSelectedFlags();
    c.updateHighlights();
    QCOMPARE(c.hoverMarks[0].second, 3);
    QVERIFY(c.at(1)->points[3].hovered);
    f.canvas->historyRestored();
    QVERIFY(c.selection.isEmpty());
    QVERIFY(c.hoverList.isEmpty());
    QCOMPARE(c.currentPoint.entry, 0);
    QCOMPARE(c.currentPoint.point, 0);
    QCOMPARE(c.hoverMarks[0].first, -1);
    QCOMPARE(c.count(), 2);
    QVERIFY(!c.at(1)->points[3].hovered);
}

void TestCanvas::frameSnapTargets()
{
    CanvasFixture f;
    CanvasPointCache &c = f.canvas->cache();
    c.clearEntries();
    QCOMPARE(c.snapPoints.size(), 4);
    QCOMPARE(c.snapLines.size(), 4);
    QVERIFY(c.snapPoints.contains(QPointF(1, 1)));
    QVERIFY(c.snapLines.contains(QLineF(QPointF(1, 1), QPointF(0, 1))));

    f.project().setOption(Project::GuideThirds, true);
    c.clearEntries();
    QCOMPARE(c.snapPoints.size(), 4 + 12);
    f.project().setOption(Project::GuideHalves, true);
    f.project().setOption(Project::GuideQuarters, true);
    c.clearEntries();
    // Corners, halves (5), thirds (12 + 4 on the halves), quarters (12 + 4).
    QCOMPARE(c.snapPoints.size(), 4 + 5 + 16 + 16);
    QCOMPARE(c.snapLines.size(), 4);
    const double third = 0.3333333333333333;
    const double twoThirds = 0.6666666666666666;
    // Exact values: a set lookup compares within 1e-12, so check the stored doubles.
    bool thirdFound = false;
    bool mixedFound = false;
    for (const QPointF &p : c.snapPoints) {
        if (p.x() == third && p.y() == twoThirds)
            thirdFound = true;
        if (p.x() == 0.5 && p.y() == third)
            mixedFound = true;
    }
    QVERIFY(thirdFound);
    QVERIFY(mixedFound);
    QVERIFY(c.snapPoints.contains(QPointF(0.75, 0.5)));
    QVERIFY(c.snapPoints.contains(QPointF(0.5, 0.5)));
}

void TestCanvas::snapOffsets()
{
    CanvasFixture f;
    f.canvas->fitRect(QRectF(0, 0, 1, 1), -1);
    Area *first = f.slice(0);
    first->setOutputCorners(square(0.1, 0.1, 0.5));
    first->invalidateGeometry();
    Area *second = f.addSlice(square(0.62, 0.2, 0.2));
    f.rebuild();
    CanvasPointCache &c = f.canvas->cache();
    const int a = f.canvas->entryIndexOfId(first->id());
    const int b = f.canvas->entryIndexOfId(second->id());
    // Corner 1 of the first slice (right top) sits at (0.6, 0.6).
    QVERIFY(near(c.at(a)->points[1].pos, QPointF(0.6, 0.6)));

    // Toward the frame corner (1,1): lands on it exactly.
    c.selection = {CanvasPointIndex{a, 0, 1}};
    QPointF delta(0.395, 0.398);
    QPointF snapped = c.at(a)->points[1].pos + delta + c.computeSnapOffset(delta, -1);
    QVERIFY(near(snapped, QPointF(1, 1), 1e-12));

    // Near the other slice's corner (0.62, 0.4): onto it.
    delta = QPointF(0.015, -0.195);
    snapped = c.at(a)->points[1].pos + delta + c.computeSnapOffset(delta, -1);
    QVERIFY(near(snapped, QPointF(0.62, 0.4), 1e-12));

    // A tiny move never pulls the point back onto its own start.
    delta = QPointF(0.001, 0.0);
    const QPointF offset = c.computeSnapOffset(delta, -1);
    QVERIFY(!near(c.at(a)->points[1].pos + delta + offset, QPointF(0.6, 0.6), 1e-6));

    // With thirds on, a point near (2/3, 2/3) snaps there.
    f.project().setOption(Project::GuideThirds, true);
    f.rebuild();
    delta = QPointF(0.06, 0.07);
    snapped = c.at(a)->points[1].pos + delta + c.computeSnapOffset(delta, -1);
    QVERIFY(near(snapped, QPointF(2.0 / 3, 2.0 / 3), 1e-12));

    // Two moving points: the one with the shorter pull decides for both.
    // Corner 0 of the second slice (0.62, 0.4) is hovered too.
    c.hoverList = {CanvasPointIndex{b, 0, 0}};
    delta = QPointF(0.045, 0.06); // first corner -> (0.645, 0.66), second -> (0.665, 0.46)
    const QPointF both = c.computeSnapOffset(delta, -1);
    QVERIFY(near(both, QPointF(2.0 / 3, 2.0 / 3) - QPointF(0.645, 0.66), 1e-12));
    // Restricted to the second slice only its corner moves, and the first
    // slice's corner is a target again: the nearest is the third (2/3, 1/3).
    const QPointF restricted = c.computeSnapOffset(delta, b);
    QVERIFY(near(QPointF(0.665, 0.46) + restricted, QPointF(2.0 / 3, 1.0 / 3), 1e-12));
}

void TestCanvas::mapSwitchWithAndWithoutAnimation()
{
    CanvasFixture f;
    Area *slice = f.slice(0);
    slice->setInputCorners(square(0.2, 0.2, 0.4));
    slice->setOutputCorners(square(0.1, 0.1, 0.8));
    slice->invalidateGeometry();
    f.window.show();
    QVERIFY(ProgressWait::waitForWindowExposed(&f.window));
    QTRY_VERIFY_WITH_TIMEOUT(!f.canvas->firstPaintPending(), 30000);
    f.rebuild();
    CanvasPointCache &c = f.canvas->cache();
    const QPointF outputCorner(0.9, 0.9);
    const QPointF inputCorner(0.6, 0.6);
    QVERIFY(near(c.at(0)->points[1].pos, outputCorner));

    // Without the switch flag the new map shows at once.
    f.project().setInputMode(true);
    QVERIFY(!f.canvas->isAnimating());
    QVERIFY(near(c.at(0)->points[1].pos, inputCorner));

    // With it the corners start on the old map and arrive on the new one.
    f.canvas->setAnimateMapSwitch(true);
    f.project().setInputMode(false);
    QVERIFY(f.canvas->isAnimating());
    QVERIFY(near(c.at(0)->points[1].pos, inputCorner));
    QTRY_VERIFY_WITH_TIMEOUT(!f.canvas->isAnimating(), 30000);
    QVERIFY(near(c.at(0)->points[1].pos, outputCorner));
}

void TestCanvas::firstPassHandsTheContextOver()
{
    CanvasFixture f;
    qRegisterMetaType<QOpenGLContext *>();
    QSignalSpy initialised(f.canvas, &Canvas::initializeOpenGLContext);
    QSignalSpy painted(f.canvas, &Canvas::endPaint);
    QCOMPARE(f.fixture.context.canvasGLWidget(), f.canvas->glCanvas());
    f.window.show();
    QVERIFY(ProgressWait::waitForWindowExposed(&f.window));
    QTRY_VERIFY_WITH_TIMEOUT(initialised.count() == 1, 30000);
    QCOMPARE(initialised.at(0).at(0).value<QOpenGLContext *>(), f.canvas->glCanvas()->context());
    QCOMPARE(f.fixture.context.canvasGLContext(), f.canvas->glCanvas()->context());
    QVERIFY(f.fixture.context.canvasGLFunctions() != nullptr);
    QVERIFY(f.canvas->blendingFBO() && f.canvas->blendingFBO()->isValid());
    QCOMPARE(f.canvas->blendingFBO()->size(), f.project().targetSize());

    // More passes do not set up again.
    f.fixture.context.updateCanvas();
    QTRY_VERIFY_WITH_TIMEOUT(painted.count() >= 2, 30000);
    QCOMPARE(initialised.count(), 1);

    // Without slice content and labels the frame is black inside the background colour.
    f.project().setOption(Project::ShowSliceContent, false);
    f.project().setOption(Project::ShowLabels, false);
    const QImage image = f.paintAndGrab();
    const QPointF inside = f.canvas->mapToView(QPointF(0.5, 0.5));
    QCOMPARE(QColor(image.pixel(inside.toPoint())), QColor(Qt::black));
    // Outside it the canvas background, "#223a54" darkened by half: (17, 29, 42).
    const QColor background(image.pixel(3, 3));
    QVERIFY(qAbs(background.red() - 17) <= 1 && qAbs(background.green() - 29) <= 1 &&
            qAbs(background.blue() - 42) <= 1);
}

KORBO_TEST_GL_MAIN(TestCanvas)
#include "tst_canvas.moc"
