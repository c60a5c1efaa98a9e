// Mouse, wheel and key events sent to the real canvas: tools first, Ctrl
// bypass, click selection, drags that snap and hold, panning, wheel zoom,
// double click, nudges, point stepping and scaling.
#include "tests/editor/CanvasFixture.h"
#include "tests/support/TestMain.h"

#include "model/HistoryStack.h"
#include "model/Parameter.h"
#include "model/VectorMask.h"

#include <QApplication>
#include <QGestureEvent>
#include <QPinchGesture>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

namespace {

// Mouse moves closer together than 30 ms are dropped.
constexpr int MoveGapMs = 40;

// A canvas with the project's slice out of the way and slice S (current)
// covering map (0.6, 0.6)-(0.9, 0.9).
struct InputFixture
{
    InputFixture()
    {
        f.canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        f.project().setOption(Project::ShowLabels, false);
        f.slice(0)->setOutputCorners(mapSquare(0.0, 0.0, 0.02));
        f.slice(0)->invalidateGeometry();
        s = f.addSlice(mapSquare(0.6, 0.6, 0.3));
        f.makeCurrent(s);
        f.rebuild();
    }
    void mouse(QEvent::Type type, const QPointF &view, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        if (type == QEvent::MouseMove)
            QTest::qWait(MoveGapMs);
        QMouseEvent event(type, f.canvasPos(view), button, buttons, modifiers);
        QApplication::sendEvent(f.canvas, &event);
    }
    void press(const QPointF &view, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, view, Qt::LeftButton, Qt::LeftButton, m);
    }
    void drag(const QPointF &view, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseMove, view, Qt::NoButton, Qt::LeftButton, m);
    }
    void release(const QPointF &view, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonRelease, view, Qt::LeftButton, Qt::NoButton, m);
    }
    void key(QEvent::Type type, int key, Qt::KeyboardModifiers m = Qt::NoModifier, bool autoRepeat = false,
             const QString &text = QString())
    {
        QKeyEvent event(type, key, m, text, autoRepeat);
        QApplication::sendEvent(f.canvas, &event);
    }
    void wheel(const QPoint &angle, const QPoint &pixels, Qt::MouseEventSource source,
               const QPointF &view = QPointF(400, 300))
    {
        const QPointF at = f.canvasPos(view);
        QWheelEvent event(at, QPointF(f.canvas->mapToGlobal(at.toPoint())), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false, source);
        QApplication::sendEvent(f.canvas, &event);
    }
    // Corner j of S as its output corner parameters hold it.
    QPointF corner(int j) const
    {
        const QList<Parameter *> &p = s->outputCornerParameters();
        return QPointF(p[2 * j]->normalizedValue(), p[2 * j + 1]->normalizedValue());
    }
    QPointF mapDelta(const QPointF &viewDelta) const
    {
        const QPointF scale = f.canvas->viewScale();
        return QPointF(viewDelta.x() / scale.x(), viewDelta.y() / scale.y());
    }
    int entry() const { return f.entryOf(s); }

    CanvasFixture f;
    Area *s = nullptr;
};

} // namespace

class TestCanvasInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QVector<Element *>>(); }
    void toolsComeFirstUnlessCtrl();
    void clickSelectsAndShiftToggles();
    void snappedDragHoldsUntil14Pixels_data();
    void snappedDragHoldsUntil14Pixels();
    void ctrlDragMovesOnlyTheCurrentSlice();
    void axisLockAndPan();
    void readOnlyProjectDoesNotDrag();
    void aQuickDragEndsWhereTheButtonIsLetGo();
    void aFirstDragOnAnotherSlicesCornerMovesThatCorner_data();
    void aFirstDragOnAnotherSlicesCornerMovesThatCorner();
    void wheelZoomsAboutThePointer();
    void doubleClickSelectsTheSliceBeneath();
    void maskModePressPicksAnotherSlicesMask();
    void shiftArrowNudgesAccumulate();
    void anotherSliceMadeCurrentMidBurstMovesOnlyByItsOwnSteps();
    void aTapRightAfterAnotherMovesOnFromItsEnd();
    void keysStepAndEditTheSelection();
    void pageUpThenDownScales();
};

void TestCanvasInput::toolsComeFirstUnlessCtrl()
{
    InputFixture in;
    int offered = 0;
    Qt::MouseButtons packed;
    QObject::connect(in.f.canvas, &Canvas::mousePressEventTopLayer,
                     [&](QPointF, Qt::MouseButtons buttons, bool *taken) {
                         ++offered;
                         packed = buttons;
                         *taken = true;
                     });
    const QPointF corner = in.f.view(QPointF(0.9, 0.9));
    HistoryStack history;
    QSignalSpy demands(&history, &HistoryStack::addStateDemand);
    // Taken by the tool: the canvas neither selects nor drags; what lies
    // under the press is hovered as a move there would hover it, before
    // the tool decides (no move came before this press).
    const QList<CanvasPointIndex> selected = in.f.cache().selection;
    in.press(corner, Qt::ShiftModifier);
    QCOMPARE(offered, 1);
    QCOMPARE(int(packed), int(Qt::LeftButton) | int(Qt::ShiftModifier));
    QCOMPARE(in.f.cache().selection, selected);
    QCOMPARE(in.f.cache().hoverList.size(), 1);
    // The tool's drag is one undo step all the same: nothing it changes
    // before the release asks for a state, the release asks once.
    QVERIFY(history.isSuspended());
    HistoryStack::demandState();
    QCOMPARE(demands.count(), 0);
    in.release(corner, Qt::ShiftModifier);
    QVERIFY(!history.isSuspended());
    QCOMPARE(demands.count(), 1);
    // With Ctrl the tool is skipped.
    in.press(corner, Qt::ControlModifier);
    QCOMPARE(offered, 1);
    QCOMPARE(in.f.cache().hoverList.size(), 1);
    QCOMPARE(in.f.cache().hoverList.first().point, 1);
}

void TestCanvasInput::clickSelectsAndShiftToggles()
{
    InputFixture in;
    const CanvasPointCache &c = in.f.cache();
    const QPointF corner1 = in.f.view(QPointF(0.9, 0.9));
    const QPointF corner3 = in.f.view(QPointF(0.6, 0.6));
    QSignalSpy focus(in.f.canvas, &Canvas::focusChanged);
    HistoryStack history;
    in.press(corner1);
    // From the press to the release the undo history records nothing.
    QVERIFY(history.isSuspended());
    // The press makes the hovered corner of the current slice the current point.
    QCOMPARE(c.currentPoint, (CanvasPointIndex{in.entry(), 0, 1}));
    QVERIFY(focus.count() >= 1);
    in.release(corner1);
    QVERIFY(!history.isSuspended());
    QCOMPARE(c.selection, QList<CanvasPointIndex>({{in.entry(), 0, 1}}));
    in.press(corner3, Qt::ShiftModifier);
    in.release(corner3, Qt::ShiftModifier);
    QCOMPARE(c.selection, QList<CanvasPointIndex>({{in.entry(), 0, 1}, {in.entry(), 0, 3}}));
    in.press(corner1, Qt::ShiftModifier);
    in.release(corner1, Qt::ShiftModifier);
    QCOMPARE(c.selection, QList<CanvasPointIndex>({{in.entry(), 0, 3}}));
    // A click on empty canvas empties the selection.
    in.press(QPointF(100, 500));
    in.release(QPointF(100, 500));
    QVERIFY(c.selection.isEmpty());
}

void TestCanvasInput::snappedDragHoldsUntil14Pixels_data()
{
    QTest::addColumn<QPointF>("further");
    QTest::addColumn<bool>("holds");
    // Pointer motion after the snap, in view pixels (Manhattan length).
    QTest::newRow("14 px holds") << QPointF(7, -7) << true;
    QTest::newRow("15 px jumps") << QPointF(9, -6) << false;
}

void TestCanvasInput::snappedDragHoldsUntil14Pixels()
{
    QFETCH(QPointF, further);
    QFETCH(bool, holds);
    InputFixture in;
    QSignalSpy changed(&in.f.fixture.context, &WorkContext::elementsChanged);
    const QPointF frameCorner = in.f.view(QPointF(1, 1));
    in.press(in.f.view(QPointF(0.9, 0.9)));
    // 7 px (Manhattan) short of the frame corner: pulled onto it exactly.
    const QPointF snapAt = frameCorner + QPointF(-3, 4);
    in.drag(snapAt);
    QVERIFY(in.f.canvas->isSnapped());
    QVERIFY(nearPoint(in.corner(1), QPointF(1, 1), 1e-9));

    in.drag(snapAt + further);
    if (holds) {
        QVERIFY(in.f.canvas->isSnapped());
        QVERIFY(nearPoint(in.corner(1), QPointF(1, 1), 1e-9));
    } else {
        // Let go: the whole motion since the snap is applied at once.
        QVERIFY(!in.f.canvas->isSnapped());
        QVERIFY(nearPoint(in.corner(1), QPointF(1, 1) + in.mapDelta(further), 1e-9));
    }
    // Other corners never moved.
    QVERIFY(nearPoint(in.corner(3), QPointF(0.6, 0.6), 1e-9));
    // The release commits the drag once. (The edits during the drag also
    // reach the project's deferred change list, whose 100 ms timer may fire
    // in the waits between the moves on a slow machine: not counted here.)
    changed.clear();
    in.release(snapAt + further);
    QCOMPARE(changed.count(), 1);
}

void TestCanvasInput::ctrlDragMovesOnlyTheCurrentSlice()
{
    InputFixture in;
    // T's left bottom corner lies on S's right top corner.
    Area *t = in.f.addSlice(mapSquare(0.9, 0.9, 0.05));
    in.f.makeCurrent(in.s);
    in.f.rebuild();
    int dragsOffered = 0;
    QObject::connect(in.f.canvas, &Canvas::mouseDragEventTopLayer, [&](QPointF, Qt::MouseButtons, bool *) {
        ++dragsOffered;
    });
    const QPointF shared = in.f.view(QPointF(0.9, 0.9));
    in.press(shared, Qt::ControlModifier);
    QCOMPARE(in.f.cache().hoverList.size(), 2);
    in.drag(shared + QPointF(-20, 20), Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(dragsOffered, 0);
    QVERIFY(nearPoint(in.corner(1), QPointF(0.9, 0.9) + in.mapDelta(QPointF(-20, 20)), 1e-9));
    const QList<Parameter *> &tCorners = t->outputCornerParameters();
    QVERIFY(nearPoint(QPointF(tCorners[6]->normalizedValue(), tCorners[7]->normalizedValue()), QPointF(0.9, 0.9),
                      1e-9));
    in.release(shared + QPointF(-20, 20), Qt::ControlModifier | Qt::AltModifier);

    // Without Ctrl both coincident corners move together, and the drag is
    // offered to the tools first.
    in.f.rebuild();
    const QPointF now = in.f.view(QPointF(0.9, 0.9) + in.mapDelta(QPointF(-20, 20)));
    in.press(shared);
    in.drag(shared + QPointF(10, -10), Qt::AltModifier);
    QCOMPARE(dragsOffered, 1);
    QVERIFY(nearPoint(QPointF(tCorners[6]->normalizedValue(), tCorners[7]->normalizedValue()),
                      QPointF(0.9, 0.9) + in.mapDelta(QPointF(10, -10)), 1e-9));
    QVERIFY(nearPoint(in.f.view(in.corner(1)), now, 1e-6)); // not hovered: S's corner moved away before
    in.release(shared + QPointF(10, -10), Qt::AltModifier);
}

void TestCanvasInput::axisLockAndPan()
{
    InputFixture in;
    // Holding X: only horizontal motion reaches the point; Alt: no snapping.
    in.key(QEvent::KeyPress, Qt::Key_X);
    QVERIFY(in.f.canvas->lockX());
    const QPointF start = in.f.view(QPointF(0.75, 0.9)); // middle of the top edge
    in.press(start);
    QCOMPARE(in.f.cache().hoverList.size(), 2); // an edge grab
    in.drag(start + QPointF(20, 30), Qt::AltModifier);
    const QPointF moved = in.mapDelta(QPointF(20, 0));
    QVERIFY(nearPoint(in.corner(0), QPointF(0.6, 0.9) + moved, 1e-9));
    QVERIFY(nearPoint(in.corner(1), QPointF(0.9, 0.9) + moved, 1e-9));
    in.release(start + QPointF(20, 30), Qt::AltModifier);
    in.key(QEvent::KeyRelease, Qt::Key_X);
    QVERIFY(!in.f.canvas->lockX());

    // Dragging on empty canvas pans: the grabbed map point stays under the pointer.
    const QPointF empty(150, 450);
    const QPointF grabbed = in.f.canvas->viewToMap(empty);
    QSignalSpy movedZone(in.f.canvas, &Canvas::movedWorkZone);
    in.press(empty);
    in.drag(empty + QPointF(25, -10), Qt::AltModifier);
    QVERIFY(nearPoint(in.f.canvas->mapToView(grabbed), empty + QPointF(25, -10), 1e-9));
    QCOMPARE(movedZone.count(), 1);
    in.release(empty + QPointF(25, -10), Qt::AltModifier);
}

void TestCanvasInput::readOnlyProjectDoesNotDrag()
{
    InputFixture in;
    in.f.project().setReadOnly(true);
    const QPointF corner = in.f.view(QPointF(0.9, 0.9));
    in.press(corner);
    QCOMPARE(in.f.cache().currentPoint, (CanvasPointIndex{in.entry(), 0, 1}));
    in.drag(corner + QPointF(-30, 30));
    in.release(corner + QPointF(-30, 30));
    QVERIFY(nearPoint(in.corner(1), QPointF(0.9, 0.9), 1e-9));
    QVERIFY(in.f.cache().selection.isEmpty());
}

void TestCanvasInput::aQuickDragEndsWhereTheButtonIsLetGo()
{
    InputFixture in;
    const QPointF corner = in.f.view(QPointF(0.9, 0.9));
    in.press(corner, Qt::AltModifier);
    in.drag(corner + QPointF(-30, 30), Qt::AltModifier);
    QVERIFY(nearPoint(in.corner(1), QPointF(0.9, 0.9) + in.mapDelta(QPointF(-30, 30)), 1e-9));
    // The last move comes at once after the one before and is dropped; the
    // release, at the same place, still brings the corner under the pointer.
    const QPointF last = corner + QPointF(-50, 45);
    QMouseEvent move(QEvent::MouseMove, in.f.canvasPos(last), Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
    QApplication::sendEvent(in.f.canvas, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, in.f.canvasPos(last), Qt::LeftButton, Qt::NoButton,
                        Qt::AltModifier);
    QApplication::sendEvent(in.f.canvas, &release);
    const QPointF want = QPointF(0.9, 0.9) + in.mapDelta(QPointF(-50, 45));
    QVERIFY2(nearPoint(in.corner(1), want, 1e-9),
             qPrintable(QStringLiteral("%1, %2").arg(in.corner(1).x()).arg(in.corner(1).y())));
    QCOMPARE(in.f.canvas->mousePos(), in.f.canvas->viewToMap(last));
}

// A press on a corner marker grabs that corner (and the points selected
// with it, when it is one of them), whether or not its slice is current.
void TestCanvasInput::aFirstDragOnAnotherSlicesCornerMovesThatCorner_data()
{
    QTest::addColumn<bool>("sliceSelected");
    QTest::newRow("its slice not selected: the corner alone") << false;
    QTest::newRow("all its corners selected: the selection") << true;
}

void TestCanvasInput::aFirstDragOnAnotherSlicesCornerMovesThatCorner()
{
    QFETCH(bool, sliceSelected);
    InputFixture in;
    Area *other = in.f.addSlice(mapSquare(0.1, 0.1, 0.3));
    in.f.makeCurrent(in.s);
    in.f.rebuild();
    if (sliceSelected) {
        other->setSelected(true);
        in.f.canvas->syncPointSelection({other});
    }
    QVERIFY(in.f.project().currentPrimitive() != other);
    const QPolygonF before = other->outputPolygon();
    // Corner 1 (right top) at (0.4, 0.4): a press, three moves, the release.
    const QPointF from = in.f.view(QPointF(0.4, 0.4));
    const QPointF by(25, -20);
    in.press(from);
    for (int i = 1; i <= 3; ++i)
        in.drag(from + by * (i / 3.0));
    in.release(from + by);
    other->updateGeometry();
    const QPolygonF after = other->outputPolygon();
    const QPointF moved = in.mapDelta(by);
    for (int k = 0; k < 4; ++k) {
        const QPointF want = (k == 1 || sliceSelected) ? before[k] + moved : before[k];
        QVERIFY2(nearPoint(after[k], want, 1e-6),
                 qPrintable(QStringLiteral("corner %1 at %2, %3").arg(k).arg(after[k].x()).arg(after[k].y())));
    }
    // The current slice stays where it was.
    QVERIFY(nearPoint(in.corner(1), QPointF(0.9, 0.9), 1e-9));
}

void TestCanvasInput::wheelZoomsAboutThePointer()
{
    InputFixture in;
    Canvas *canvas = in.f.canvas;
    const QPointF anchor(0.3, 0.4);
    // The last move the canvas handled was elsewhere (the moves that brought
    // the pointer to the anchor came too close together): the wheel zooms
    // about its own position.
    canvas->setMousePos(QPointF(0.8, 0.2));
    const QPointF anchorView = canvas->mapToView(anchor);
    const double sx = canvas->viewScale().x();
    in.wheel(QPoint(0, 120), QPoint(), Qt::MouseEventNotSynthesized, anchorView);
    QVERIFY(qAbs(canvas->viewScale().x() - sx * 1.3) < 1e-9);
    QVERIFY(nearPoint(canvas->mapToView(anchor), anchorView, 1e-9));

    // Far out: a third of the widget width per map unit (aspect kept).
    for (int i = 0; i < 20; ++i)
        in.wheel(QPoint(0, -120), QPoint(), Qt::MouseEventNotSynthesized, anchorView);
    QCOMPARE(canvas->viewScale().x(), 266.0); // 800 / 3, truncated

    // A tool that takes the wheel keeps the view.
    bool take = true;
    QObject::connect(canvas, &Canvas::mouseWheelEventTopLayer, [&](int value, Qt::MouseButtons, bool *taken) {
        QCOMPARE(value, 120);
        *taken = take;
    });
    const QPointF scale = canvas->viewScale();
    in.wheel(QPoint(0, 120), QPoint(), Qt::MouseEventNotSynthesized, anchorView);
    QCOMPARE(canvas->viewScale(), scale);

    // A pinch zooms by its own factor about the pointer.
    QPinchGesture pinch;
    pinch.setScaleFactor(1.2);
    QGestureEvent gesture({&pinch});
    QApplication::sendEvent(canvas, &gesture);
    QVERIFY(qAbs(canvas->viewScale().x() - scale.x() * 1.2) < 1e-9);
    QVERIFY(nearPoint(canvas->mapToView(anchor), anchorView, 1e-6));

    // Touchpad scrolling pans by its pixel delta and reaches no tool.
    const QPointF pinched = canvas->viewScale();
    const QPointF offset = canvas->viewOffset();
    in.wheel(QPoint(0, 120), QPoint(10, -5), Qt::MouseEventSynthesizedBySystem);
    QVERIFY(nearPoint(canvas->viewOffset(), offset + QPointF(10, -5)));
    QCOMPARE(canvas->viewScale(), pinched);
}

void TestCanvasInput::doubleClickSelectsTheSliceBeneath()
{
    InputFixture in;
    // T overlaps S (current) on map (0.7, 0.7)-(0.9, 0.9).
    Area *t = in.f.addSlice(mapSquare(0.7, 0.7, 0.4));
    in.f.makeCurrent(in.s);
    in.f.rebuild();
    QSignalSpy select(in.f.canvas, &Canvas::areaSelect);
    auto doubleClick = [&](const QPointF &map) {
        in.mouse(QEvent::MouseButtonDblClick, in.f.view(map), Qt::LeftButton, Qt::LeftButton);
    };
    doubleClick(QPointF(0.8, 0.8));
    QCOMPARE(select.count(), 1);
    QCOMPARE(select.at(0).at(0).toInt(), t->id());
    // Inside S only: the current slice is passed over and nothing else is there.
    doubleClick(QPointF(0.65, 0.65));
    QCOMPARE(select.count(), 1);
}

void TestCanvasInput::maskModePressPicksAnotherSlicesMask()
{
    InputFixture in;
    // A triangle mask on each of S (current) and T, in their unit squares.
    Area *t = in.f.addSlice(mapSquare(0.1, 0.1, 0.3));
    for (Area *a : {in.s, t}) {
        auto *mask = new VectorMask(a, VectorMask::OutputSide);
        for (const QPointF &unit : {QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.5, 0.9)}) {
            VectorFigureNode node;
            node.point = unit;
            mask->appendNode(node);
        }
        a->addMask(mask);
        a->changed(false);
    }
    in.f.project().setEditMode(1);
    in.f.makeCurrent(in.s);
    emit in.f.project().editModeChanged(false);
    in.f.rebuild();
    const CanvasPointCache &c = in.f.cache();
    // The current slice's first mask node is the current point.
    QCOMPARE(c.currentPoint, (CanvasPointIndex{in.entry(), 0, 4}));
    QSignalSpy focus(in.f.canvas, &Canvas::focusChanged);

    // A press on a node of T's mask makes T's first node of that mask current.
    const QPointF tNode = in.f.view(QPointF(0.1 + 0.3 * 0.8, 0.1 + 0.3 * 0.2));
    in.press(tNode + QPointF(3, 3));
    QCOMPARE(c.currentPoint, (CanvasPointIndex{in.f.entryOf(t), 0, 4}));
    QCOMPARE(focus.count(), 1);
    in.release(tNode + QPointF(3, 3));
    // A press on the mask that already holds the current point keeps it.
    in.press(tNode + QPointF(3, 3));
    QCOMPARE(c.currentPoint, (CanvasPointIndex{in.f.entryOf(t), 0, 4}));
    QCOMPARE(focus.count(), 1);
}

void TestCanvasInput::shiftArrowNudgesAccumulate()
{
    InputFixture in;
    const CanvasPointCache &c = in.f.cache();
    QSignalSpy changed(&in.f.fixture.context, &WorkContext::elementsChanged);
    QCOMPARE(c.currentPoint, (CanvasPointIndex{in.entry(), 0, 0}));
    const QPointF start = in.corner(0);
    const QPointF step = in.mapDelta(QPointF(-8, 0));

    in.key(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier);
    // The current point joins the empty selection and moves 8 pixels.
    QCOMPARE(c.selection, QList<CanvasPointIndex>({c.currentPoint}));
    QVERIFY(nearPoint(c.at(in.entry())->points[0].pendingOffset, step, 1e-12));
    QVERIFY(nearPoint(in.corner(0), start + step, 1e-9));
    // Each auto-repeat passes the total of the burst.
    in.key(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier, true);
    in.key(QEvent::KeyRelease, Qt::Key_Left, Qt::ShiftModifier, true);
    in.key(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier, true);
    QVERIFY(nearPoint(c.at(in.entry())->points[0].pendingOffset, step * 3, 1e-12));
    QVERIFY(nearPoint(in.corner(0), start + step * 3, 1e-9));
    QCOMPARE(changed.count(), 0);
    // Releasing the last arrow commits.
    in.key(QEvent::KeyRelease, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(in.f.canvas->nudgeOffset(), QPointF(0, 0));
    QVERIFY(nearPoint(in.corner(0), start + step * 3, 1e-9));

    // Ctrl+Left pans by 50 pixels and moves no point.
    in.f.rebuild();
    const QPointF offset = in.f.canvas->viewOffset();
    in.key(QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
    QVERIFY(nearPoint(in.f.canvas->viewOffset(), offset + QPointF(50, 0)));
    QVERIFY(nearPoint(in.corner(0), start + step * 3, 1e-9));
}

// An arrow held while what it moves changes: another slice made current (a
// key of the key map, a click in a list; the point cache is made anew) and
// the selection emptied. The steps taken so far stay with the points they
// moved and are committed; later steps move the points selected then, from
// where they are, by those steps alone.
void TestCanvasInput::anotherSliceMadeCurrentMidBurstMovesOnlyByItsOwnSteps()
{
    InputFixture in;
    Area *t = in.f.addSlice(mapSquare(0.1, 0.6, 0.2));
    in.f.makeCurrent(in.s);
    in.f.rebuild();
    const CanvasPointCache &c = in.f.cache();
    const auto cornerOf = [](Area *a, int j) {
        const QList<Parameter *> &p = a->outputCornerParameters();
        return QPointF(p[2 * j]->normalizedValue(), p[2 * j + 1]->normalizedValue());
    };
    const auto committed = [](const QSignalSpy &spy, int i, Area *a) {
        return spy.at(i).at(0).value<QVector<Element *>>().contains(a);
    };
    const QPointF sStart = in.corner(0);
    const QPointF tStart = cornerOf(t, 0);
    const QPointF step = in.mapDelta(QPointF(-8, 0));
    QSignalSpy changed(&in.f.fixture.context, &WorkContext::elementsChanged);

    in.key(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier);
    in.key(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier, true);
    QVERIFY(nearPoint(in.corner(0), sStart + step * 2, 1e-9));
    QCOMPARE(changed.count(), 0);

    // Still held: t becomes current. s's corner stays selected (same group).
    in.f.makeCurrent(t);
    QCOMPARE(changed.count(), 1);
    QVERIFY(committed(changed, 0, in.s));
    QCOMPARE(c.selection, QList<CanvasPointIndex>({CanvasPointIndex{in.entry(), 0, 0}}));
    in.key(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier, true);
    QVERIFY(nearPoint(in.corner(0), sStart + step * 3, 1e-9));
    QVERIFY(nearPoint(cornerOf(t, 0), tStart, 1e-9));

    // Still held: the selection emptied, so the next step takes t's current
    // corner.
    in.key(QEvent::KeyPress, Qt::Key_Escape);
    in.key(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier, true);
    QCOMPARE(changed.count(), 2);
    QVERIFY(committed(changed, 1, in.s));
    QVERIFY(nearPoint(in.corner(0), sStart + step * 3, 1e-9));
    QVERIFY(nearPoint(cornerOf(t, 0), tStart + step, 1e-9));

    in.key(QEvent::KeyRelease, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(changed.count(), 3);
    QVERIFY(committed(changed, 2, t));
    QVERIFY(nearPoint(in.corner(0), sStart + step * 3, 1e-9));
    QVERIFY(nearPoint(cornerOf(t, 0), tStart + step, 1e-9));
}

// Two taps of an arrow before the canvas paints again (a quick hand, or a
// held key whose repeat reached the program as a release and a press): the
// second burst starts where the first one ended.
void TestCanvasInput::aTapRightAfterAnotherMovesOnFromItsEnd()
{
    InputFixture in;
    const QPointF start = in.corner(0);
    const QPointF step = in.mapDelta(QPointF(-8, 0));
    for (int tap = 1; tap <= 3; ++tap) {
        in.key(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier);
        in.key(QEvent::KeyRelease, Qt::Key_Left, Qt::ShiftModifier);
        QVERIFY2(nearPoint(in.corner(0), start + step * tap, 1e-9), qPrintable(QString::number(tap)));
    }
}

void TestCanvasInput::keysStepAndEditTheSelection()
{
    InputFixture in;
    CanvasPointCache &c = in.f.cache();
    const int e = in.entry();
    c.currentPoint = CanvasPointIndex{e, 0, 3};
    in.key(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, false, QStringLiteral("."));
    QCOMPARE(c.currentPoint, (CanvasPointIndex{e, 0, 0}));
    in.key(QEvent::KeyPress, Qt::Key_Comma, Qt::NoModifier, false, QStringLiteral(","));
    QCOMPARE(c.currentPoint, (CanvasPointIndex{e, 0, 3}));
    in.key(QEvent::KeyPress, Qt::Key_Comma, Qt::NoModifier, false, QStringLiteral(","));
    QCOMPARE(c.currentPoint, (CanvasPointIndex{e, 0, 2}));

    // Space toggles the current point, except while the selection is locked;
    // Escape empties it even then.
    in.key(QEvent::KeyPress, Qt::Key_Space);
    QCOMPARE(c.selection, QList<CanvasPointIndex>({{e, 0, 2}}));
    in.f.canvas->setSelectionLocked(true);
    in.key(QEvent::KeyPress, Qt::Key_Space);
    QCOMPARE(c.selection.size(), 1);
    in.key(QEvent::KeyPress, Qt::Key_Escape);
    QVERIFY(c.selection.isEmpty());

    // Releasing Ctrl shows the tools the new modifiers under the unmoved pointer.
    int moves = 0;
    QObject::connect(in.f.canvas, &Canvas::mouseMoveEventTopLayer, [&](QPointF pos, Qt::MouseButtons, bool *) {
        QVERIFY(nearPoint(pos, in.f.canvas->mousePos(), 1e-9));
        ++moves;
    });
    QTest::qWait(MoveGapMs);
    // As the system sends it: the modifiers from before the release.
    in.key(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    QCOMPARE(moves, 1);
}

void TestCanvasInput::pageUpThenDownScales()
{
    InputFixture in;
    QSignalSpy changed(&in.f.fixture.context, &WorkContext::elementsChanged);
    const QPointF centre(0.75, 0.75);
    in.key(QEvent::KeyPress, Qt::Key_PageUp);
    QVERIFY(nearPoint(in.corner(1), centre + (QPointF(0.9, 0.9) - centre) * 1.1, 1e-9));
    QCOMPARE(changed.count(), 1);
    in.key(QEvent::KeyPress, Qt::Key_PageDown);
    // 1.1 x 0.909091 = 1.0000001: not quite back.
    QVERIFY(nearPoint(in.corner(1), centre + (QPointF(0.9, 0.9) - centre) * 1.0000001, 1e-9));
    QVERIFY(!nearPoint(in.corner(1), QPointF(0.9, 0.9), 1e-9));
    // A locked slice is not scaled.
    in.s->setLocked(true);
    in.key(QEvent::KeyPress, Qt::Key_PageUp);
    QCOMPARE(changed.count(), 2);
}

KORBO_TEST_GUI_MAIN(TestCanvasInput)
#include "tst_canvasinput.moc"
