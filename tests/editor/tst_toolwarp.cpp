// The Warp tool in the real main window under Xvfb, driven with QTest on its
// buttons and the canvas: point, line and rectangle operations made and
// dragged with the mouse, read back from the slice's warp list and mesh
// nodes; the keys; removing one or all operations; the cell rectangle's
// corners and outline; the overlay marks it writes for the outputs.
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "editor/tools/ToolsController.h"
#include "editor/tools/WarpAgents.h"
#include "editor/tools/WarpTool.h"

#include "app/COLORS.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/BezierBasis.h"
#include "model/HistoryStack.h"
#include "model/LineWarpOperation.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/PointWarpOperation.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/RectWarpOperation.h"
#include "model/WarpMatrixParameter.h"
#include "model/WarpOperationFactory.h"
#include "model/WarpProcessor.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"
#include "widgets/ParametersView.h"
#include "widgets/Slider.h"
#include "widgets/ToolsPanelWidget.h"

#include "ui/ProjectExplorer.h"
#include "widgets/PopupButtonWidget.h"
#include "widgets/PopupWindow.h"

#include "tests/support/BusyProcessors.h"
#include "tests/support/SavedProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"
#include "tests/support/x11/KeyFocus.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QTabWidget>
#include <QtTest/qtestspontaneevent.h>
#include <QTemporaryDir>
#include <QMutexLocker>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr int Whole = 2147483647;

QPolygonF mapSquare(double x0, double y0, double side)
{
    return QPolygonF({QPointF(x0, y0 + side), QPointF(x0 + side, y0 + side), QPointF(x0 + side, y0), QPointF(x0, y0)});
}

bool near(const QPointF &a, const QPointF &b, double eps)
{
    return qAbs(a.x() - b.x()) <= eps && qAbs(a.y() - b.y()) <= eps;
}

QString show(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 10).arg(p.y(), 0, 'g', 10);
}

} // namespace

class TstToolWarp : public QObject, public ToolWindow
{
    Q_OBJECT
    Area *slice = nullptr;
    WarpTool *warp = nullptr;
    int m_saves = 0;

    void key(int k) { QTest::keyClick(canvas, Qt::Key(k)); }
    // The current slice's operations; none while it has no warp processor.
    QList<WarpOperation *> &ops()
    {
        static QList<WarpOperation *> none;
        none.clear();
        WarpMatrixParameter *m = warp->matrix();
        return m ? m->operations() : none;
    }
    static bool hasWarp(MapPrimitive *item)
    {
        return item && item->processors().processor(QStringLiteral("WARPRROCESSOR"));
    }
    static int warpCount(MapPrimitive *item)
    {
        auto *p = item ? qobject_cast<WarpProcessor *>(item->processors().processor(QStringLiteral("WARPRROCESSOR")))
                       : nullptr;
        return p ? p->matrix()->operations().size() : -1;
    }
    QPointF node(const QPoint &n) const { return slice->mesh().grid[n.y() * 65 + n.x()]; }
    int nodes() const { return slice->subdivisions() + 1; }
    QPointF unitToMap(const QPointF &u) const { return slice->mapFromUnitSquare(u, false); }
    QPointF unitToView(const QPointF &u) const { return canvas->mapToView(unitToMap(u)); }
    // An operation of any kind whose handles all sit at one unit point.
    template <class Op>
    WarpOperation *addOperation(const QPointF &unit)
    {
        auto *op = new Op;
        for (WarpHandle *h : op->handles())
            h->from = h->to = unit;
        warp->matrixForNewOperation()->operations().append(op);
        return op;
    }

    // The slider of a parameter in the settings tabs, shown (the tabs are
    // filled a moment after the current item changes).
    Slider *panelSlider(Parameter *parameter)
    {
        QTabWidget *tabs = window()->settingsTabs();
        Slider *found = nullptr;
        (void)ProgressWait::waitFor(
            [&] {
                for (int i = 0; i < tabs->count() && !found; ++i) {
                    for (Slider *s : tabs->widget(i)->findChildren<Slider *>()) {
                        if (s->parameter() == parameter) {
                            tabs->setCurrentIndex(i);
                            if (auto *scroll = qobject_cast<QScrollArea *>(tabs->widget(i)))
                                scroll->ensureWidgetVisible(s);
                            found = s;
                            break;
                        }
                    }
                }
                return found && found->isVisible();
            },
            10000);
        QCoreApplication::processEvents();
        return found && found->isVisible() ? found : nullptr;
    }
    // One wheel notch up over a widget, as the window system hands it to
    // the window under the pointer.
    void wheelNotch(QWidget *over)
    {
        const QPoint pos = over->mapTo(window(), over->rect().center());
        QWheelEvent notch(QPointF(pos), QPointF(window()->mapToGlobal(pos)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false, Qt::MouseEventNotSynthesized);
        QSpontaneKeyEvent::setSpontaneous(&notch);
        qApp->notify(window()->windowHandle(), &notch);
    }
    // Ctrl+Z or Ctrl+Shift+Z through the window, each modifier down first.
    void historyKey(bool redo)
    {
        QWindow *w = window()->windowHandle();
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        QTRY_COMPARE(QApplication::activeWindow(), window());
        Qt::KeyboardModifiers held = Qt::ControlModifier;
        qt_handleKeyEvent(w, QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
        if (redo) {
            qt_handleKeyEvent(w, QEvent::KeyPress, Qt::Key_Shift, held);
            held |= Qt::ShiftModifier;
        }
        qt_handleKeyEvent(w, QEvent::KeyPress, Qt::Key_Z, held);
        QTest::qWait(30);
        qt_handleKeyEvent(w, QEvent::KeyRelease, Qt::Key_Z, held);
        if (redo) {
            qt_handleKeyEvent(w, QEvent::KeyRelease, Qt::Key_Shift, held);
            held = Qt::ControlModifier;
        }
        qt_handleKeyEvent(w, QEvent::KeyRelease, Qt::Key_Control, held);
        QCoreApplication::processEvents();
    }
    // The slice's warp handles (unit points of each operation) and its
    // "Left top Y" as the project saved now holds them.
    bool savedWarp(const QTemporaryDir &dir, QList<QList<QPointF>> *handles, double *leftTopY)
    {
        const QString path = dir.filePath(QStringLiteral("warp-%1.kbo").arg(++m_saves));
        QFile out(path);
        if (!project->saveToDevice(&out, false))
            return false;
        out.close();
        const auto reader = SavedProject::read(path);
        Area *saved = reader ? reader->slice(slice->name()) : nullptr;
        if (!saved || saved->outputCornerParameters().size() < 2)
            return false;
        *leftTopY = saved->outputCornerParameters().at(1)->toDouble();
        handles->clear();
        auto *processor =
            qobject_cast<WarpProcessor *>(saved->processors().processor(QStringLiteral("WARPRROCESSOR")));
        if (processor) {
            for (WarpOperation *op : processor->matrix()->operations()) {
                QList<QPointF> points;
                for (WarpHandle *h : op->handles())
                    points << h->from;
                handles->append(points);
            }
        }
        return true;
    }

    // Output map, slice mode, the slice current and unlocked at
    // (0.3, 0.3)-(0.7, 0.7) with no warp operations, the Warp tool on.
    void reset()
    {
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(true);
        click(toolButton("SELECT"));
        while (project->areas().size() > 1)
            project->deletePrimitive(project->areas().last());
        slice = qobject_cast<Area *>(project->areas().value(0));
        QVERIFY(slice);
        slice->setLocked(false);
        project->setCurrentPrimitive(slice);
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();
        slice->setOutputCorners(mapSquare(0.3, 0.3, 0.4));
        slice->invalidateGeometry();
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->rebuildCache(false);
        QCoreApplication::processEvents();
        click(toolButton("WARP"));
        QCOMPARE(tools->currentTool(), warp);
        while (!ops().isEmpty())
            warp->matrix()->removeOperation(0);
        warp->setCurrent(-1, 0);
        warp->smoothness()->setDoubleValue(1.0);
        slice->invalidateGeometry();
        slice->updateGeometry();
        QCOMPARE(warp->mode(), 0);
        QVERIFY(!project->gestureInProgress());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startWindow());
        warp = qobject_cast<WarpTool *>(tools->toolById(QStringLiteral("WARP")));
        QVERIFY(warp);
    }
    void init() { reset(); }
    void cleanupTestCase()
    {
        // The window goes with the tool on and its parameter on show.
        reset();
        click(settingsButton("warp_line"));
        clickAt(QPointF(0.45, 0.45));
        closeWindow();
    }

    void theButtonAndTheSettingsBar()
    {
        ButtonWidget *button = toolButton("WARP");
        QVERIFY(button && button->isChecked() && button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Warp"));
        QVERIFY(!warp->icon.isNull());
        const char *names[] = {"warp_normal", "warp_point", "warp_line", "warp_rect", "warp_delete", "warp_reset"};
        const char *tips[] = {"Move existent warping elements",
                              "Add point handle for warping. Double click on point to reset",
                              "Add line segment handle for warping. Double click on point to reset",
                              "Add rectangular handle for warping. Double click on point to reset",
                              "Remove the current warping element", "Remove all warping elements"};
        for (int i = 0; i < 6; ++i) {
            ButtonWidget *b = settingsButton(names[i]);
            QVERIFY2(b, names[i]);
            QCOMPARE(b->statusTip(), QString::fromLatin1(tips[i]));
            QCOMPARE(b->size(), QSize(46, 46));
            QVERIFY(b->normalIcon() && !b->normalIcon()->image.isNull());
        }
        QVERIFY(settingsButton("warp_normal")->isChecked());
        QCOMPARE(tools->toolParametersView()->parameters().last(), warp->smoothness());
        QCOMPARE(warp->smoothness()->groupCaption(), QStringLiteral("Warp"));
        // Mode 1 now; the next switch-on starts in mode 0 again.
        click(settingsButton("warp_point"));
        QCOMPARE(warp->mode(), 1);
        click(toolButton("SELECT"));
        QVERIFY(canvas->slicePointsPickable());
        QVERIFY(project->overlayItems().isEmpty());
        click(toolButton("WARP"));
        QCOMPARE(warp->mode(), 0);
        QVERIFY(!canvas->slicePointsPickable());
        // Input map: the button hides and Select takes over.
        tools->toolBar()->inputToggle(true);
        QVERIFY(!toolButton("WARP")->isVisible());
        QCOMPARE(tools->currentTool(), tools->moveTool());
    }

    void pointModeCreatesDragsAndUndoes()
    {
        HistoryStack *history = ProjectHistory::stackOf(project);
        // The slice as it is now is the state to come back to (taken now,
        // or already at the press on the tool's button).
        HistoryStack::demandState();
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!history->hasPending(), 5000);
        warp->smoothness()->setDoubleValue(0.6);
        click(settingsButton("warp_point"));
        const QImage before = canvas->glCanvas()->grabFramebuffer();
        const QPointF p(0.45, 0.5);
        press(p);
        QCOMPARE(ops().size(), 1);
        auto *op = qobject_cast<PointWarpOperation *>(ops().first());
        QVERIFY(op);
        const WarpHandle h = *op->handles().first();
        const QPointF expected = slice->fromAreaOnMap(seen(p), false);
        QVERIFY2(near(h.from, expected, 1e-9), qPrintable(show(h.from) + show(expected)));
        QCOMPARE(h.to, h.from);
        QCOMPARE(h.smoothness, 0.6);
        QCOMPARE(warp->currentIndex(), 0);
        QCOMPARE(op->bounds(), QRectF(0, 0, 1, 1));

        // The node under the handle follows the drag.
        const QPoint n = nearestMeshNode(slice->mesh().grid, nodes(), unitToMap(h.from));
        const QPointF nodeBefore = node(n);
        const QPointF to(0.5, 0.56);
        QTest::mouseEvent(QTest::MouseMove, window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(to), MoveGapMs);
        release(to);
        const QPointF moved = op->handles().first()->to;
        QVERIFY2(near(moved, slice->fromAreaOnMap(seen(to), false), 1e-9), qPrintable(show(moved)));
        slice->updateGeometry();
        const QPointF nodeAfter = node(n);
        QVERIFY2(!near(nodeAfter, nodeBefore, 0.005), qPrintable(show(nodeBefore) + show(nodeAfter)));
        QVERIFY2(near(nodeAfter, unitToMap(moved), 0.01), qPrintable(show(nodeAfter) + show(unitToMap(moved))));

        // The frame shows it: away from the handle's marks, pixels change.
        QSignalSpy painted(canvas, &Canvas::endPaint);
        canvas->glCanvas()->update();
        QVERIFY(ProgressWait::waitFor([&] { return !painted.isEmpty(); }, 10000));
        const QImage after = canvas->glCanvas()->grabFramebuffer();
        QCOMPARE(after.size(), before.size());
        int changed = 0;
        const QPoint handleView = unitToView(moved).toPoint();
        const QPoint originView = unitToView(h.from).toPoint();
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                const QPoint q(x, y);
                if ((q - handleView).manhattanLength() < 40 || (q - originView).manhattanLength() < 40)
                    continue;
                if (after.pixel(x, y) != before.pixel(x, y))
                    ++changed;
            }
        }
        QVERIFY2(changed > 0, "no pixel of the slice moved");

        // Undo brings the mesh back (it takes the release's state first,
        // asked for once the event is done).
        project->undo();
        slice = qobject_cast<Area *>(project->currentPrimitive());
        QVERIFY(slice);
        for (WarpOperation *left : ops())
            QCOMPARE(left->handles().first()->to, left->handles().first()->from);
        slice->invalidateGeometry();
        slice->updateGeometry();
        QVERIFY2(near(node(n), nodeBefore, 1e-6), qPrintable(show(node(n)) + show(nodeBefore)));
    }

    // A slice gets its warp processor with its first warping element, as
    // part of that element's step: switching the tool on or painting adds
    // none, and an undo or redo takes it from or gives it back to that slice
    // alone, in the window and in the saved file.
    void theProcessorComesAndGoesWithItsSlicesStep()
    {
        const QTemporaryDir dir;
        click(toolButton("SELECT"));
        Area *fresh = addSlice(mapSquare(0.05, 0.05, 0.2));
        const int freshId = fresh->id();
        const int firstId = slice->id();
        const int firstCount = warpCount(slice); // what earlier tests left on it
        makeCurrent(fresh);
        settleState();
        click(toolButton("WARP"));
        paint();
        QVERIFY2(!hasWarp(fresh), "switching the tool on gave the slice a warp processor");

        click(settingsButton("warp_point"));
        clickAt(QPointF(0.15, 0.15));
        QCOMPARE(warpCount(fresh), 1);
        settleState();

        // Each slice as each step left it, after a canvas pass (which looks
        // at the current slice's processor) and in the saved file.
        auto expect = [&](int freshCount, const char *after) {
            paint();
            QCOMPARE(project->currentPrimitive(), project->primitiveById(freshId));
            QVERIFY2(warpCount(project->primitiveById(freshId)) == freshCount, after);
            QVERIFY2(warpCount(project->primitiveById(firstId)) == firstCount, after);
            auto reader = SavedProject::read(saveProject(dir));
            QVERIFY(reader);
            QVERIFY2(warpCount(reader->project->primitiveById(freshId)) == freshCount, after);
            QVERIFY2(warpCount(reader->project->primitiveById(firstId)) == firstCount, after);
        };
        QVERIFY(activateWindow(window()));
        QTest::keyClick(window(), Qt::Key_Z, Qt::ControlModifier);
        waitForHistory();
        expect(-1, "the undo");
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(window(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        waitForHistory();
        expect(1, "the redo");
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(window(), Qt::Key_Z, Qt::ControlModifier);
        waitForHistory();
        expect(-1, "the second undo");
    }

    void rightButtonCreatesButNeverSelects()
    {
        click(settingsButton("warp_point"));
        press(QPointF(0.5, 0.5), Qt::RightButton);
        release(QPointF(0.5, 0.5), Qt::RightButton);
        QCOMPARE(ops().size(), 1);
        // Outside the slice nothing is made.
        clickAt(QPointF(0.1, 0.1));
        QCOMPARE(ops().size(), 1);
    }

    void laterHandleWinsAndGrabsAtItsCentre()
    {
        addOperation<PointWarpOperation>(QPointF(0.5, 0.5));
        addOperation<PointWarpOperation>(QPointF(0.5, 0.5));
        // 10 view pixels right of the handles' centre.
        const QPointF centre = unitToMap(QPointF(0.5, 0.5));
        const QPointF grip = canvas->viewToMap(canvas->mapToView(centre) + QPointF(10, 0));
        move(grip);
        QCOMPARE(warp->activeAgent()->hoveredOperation(), 1);
        QCOMPARE(warp->activeAgent()->hoveredHandle(), 0);
        const QPointF to(0.55, 0.45);
        drag(grip, to);
        QCOMPARE(ops()[0]->handles()[0]->to, QPointF(0.5, 0.5));
        // The handle's centre sits under the pointer, not 10 pixels off.
        QVERIFY2(near(ops()[1]->handles()[0]->to, slice->fromAreaOnMap(seen(to), false), 1e-9),
                 qPrintable(show(ops()[1]->handles()[0]->to)));
        // A double click puts it back where it was placed.
        move(to);
        QTest::mouseEvent(QTest::MouseDClick, window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(to),
                          MoveGapMs);
        QCOMPARE(ops()[1]->handles()[0]->to, QPointF(0.5, 0.5));
    }

    void lockedOrHiddenSlicesAreLeftAlone()
    {
        addOperation<PointWarpOperation>(QPointF(0.5, 0.5));
        click(settingsButton("warp_point"));
        const QPointF handle = unitToMap(QPointF(0.5, 0.5));
        slice->setLocked(true);
        move(handle);
        QCOMPARE(warp->activeAgent()->hoveredOperation(), -1);
        drag(handle, QPointF(0.6, 0.6));
        clickAt(QPointF(0.4, 0.6));
        QCOMPARE(ops().size(), 1);
        QCOMPARE(ops()[0]->handles()[0]->to, QPointF(0.5, 0.5));
        slice->setLocked(false);
        slice->setHideInEditor(true);
        clickAt(QPointF(0.4, 0.6));
        QCOMPARE(ops().size(), 1);
        slice->setHideInEditor(false);
        clickAt(QPointF(0.4, 0.6));
        QCOMPARE(ops().size(), 2);
    }

    void lineTakesTwoClicksAtNodes()
    {
        click(settingsButton("warp_line"));
        const QPointF a(0.4, 0.42);
        clickAt(a);
        QCOMPARE(ops().size(), 1);
        auto *line = qobject_cast<LineWarpOperation *>(ops().first());
        QVERIFY(line);
        QVERIFY(project->gestureInProgress());
        const QPoint first = nearestMeshNode(slice->mesh().grid, nodes(), seen(a));
        const QPointF firstUnit = slice->fromAreaOnMap(node(first), false);
        QVERIFY(near(line->handles()[0]->from, firstUnit, 1e-9));
        QVERIFY(near(line->handles()[1]->from, firstUnit, 1e-9));
        // Undo waits for the second click.
        Area *before = slice;
        project->undo();
        QCOMPARE(project->currentPrimitive(), before);
        QCOMPARE(ops().size(), 1);

        const QPointF b(0.61, 0.58);
        move(QPointF(0.5, 0.5));
        clickAt(b);
        QVERIFY(!project->gestureInProgress());
        QCOMPARE(ops().size(), 1);
        const QPoint second = nearestMeshNode(slice->mesh().grid, nodes(), seen(b));
        QVERIFY(second != first);
        QVERIFY(near(line->handles()[1]->from, slice->fromAreaOnMap(node(second), false), 1e-9));
        QVERIFY(near(line->handles()[0]->from, firstUnit, 1e-9));

        // A half line goes with a mode change.
        clickAt(QPointF(0.35, 0.65));
        QCOMPARE(ops().size(), 2);
        QVERIFY(project->gestureInProgress());
        click(settingsButton("warp_normal"));
        QCOMPARE(ops().size(), 1);
        QCOMPARE(ops().first(), line);
        QVERIFY(!project->gestureInProgress());
        QCOMPARE(warp->currentIndex(), 0);
    }

    void rectangleTakesCornerNodes()
    {
        click(settingsButton("warp_rect"));
        const QPointF a(0.4, 0.4);
        clickAt(a);
        QCOMPARE(ops().size(), 1);
        auto *rect = qobject_cast<RectWarpOperation *>(ops().first());
        QVERIFY(rect);
        // First click: every handle at the press itself.
        QVERIFY(near(rect->handles()[2]->from, slice->fromAreaOnMap(seen(a), false), 1e-9));
        const QPointF b(0.6, 0.6);
        move(QPointF(0.5, 0.5));
        clickAt(b);
        QVERIFY(!project->gestureInProgress());
        const QPoint n1 = nearestMeshNode(slice->mesh().grid, nodes(), seen(a));
        const QPoint n2 = nearestMeshNode(slice->mesh().grid, nodes(), seen(b));
        const QPoint corners[4] = {QPoint(qMin(n1.x(), n2.x()), qMax(n1.y(), n2.y())),
                                   QPoint(qMax(n1.x(), n2.x()), qMax(n1.y(), n2.y())),
                                   QPoint(qMax(n1.x(), n2.x()), qMin(n1.y(), n2.y())),
                                   QPoint(qMin(n1.x(), n2.x()), qMin(n1.y(), n2.y()))};
        for (int i = 0; i < 4; ++i)
            QVERIFY(near(rect->handles()[i]->from, slice->fromAreaOnMap(node(corners[i]), false), 1e-9));
    }

    // A press-drag in line or rectangle mode: the press begins the
    // operation and the drag is the tool's, so neither the slice nor a point
    // selected earlier on another slice moves, whatever the canvas hovered
    // before the tool came on; begun and placed, it is one undo step.
    void placingPressDragMovesNoPoint_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("line") << QStringLiteral("warp_line");
        QTest::newRow("rectangle") << QStringLiteral("warp_rect");
    }
    void placingPressDragMovesNoPoint()
    {
        QFETCH(QString, mode);
        Area *other = addSlice(mapSquare(0.75, 0.3, 0.2));
        click(toolButton("SELECT"));
        canvas->rebuildCache(false);
        // With Select: a click selects the other slice's corner 0, then the
        // pointer rests on this slice's corner 1.
        const QPolygonF otherCorners = other->absoluteOutputPolygon();
        const QPolygonF corners = slice->absoluteOutputPolygon();
        clickAt(otherCorners[0]);
        move(corners[1] + QPointF(0.02, 0.02));
        move(corners[1]);
        QCOMPARE(canvas->cache().selection.size(), 1);
        QVERIFY(!canvas->cache().hoverList.isEmpty());

        QCOMPARE(project->currentPrimitive(), slice);
        click(toolButton("WARP"));
        click(settingsButton(qPrintable(mode)));
        HistoryStack *history = ProjectHistory::stackOf(project);
        settleState();
        const int point = history->currentPoint();

        // The first corner: a press, five moves, the release.
        drag(QPointF(0.42, 0.42), QPointF(0.55, 0.5), Qt::NoModifier, 5);
        QCOMPARE(ops().size(), 1);
        QVERIFY(project->gestureInProgress());
        QCOMPARE(slice->absoluteOutputPolygon(), corners);
        QCOMPARE(other->absoluteOutputPolygon(), otherCorners);
        // Nothing the pointer was over before the tool came on was selected.
        for (const CanvasPointIndex &r : canvas->cache().selection) {
            const CanvasPrimitive *entry = canvas->cache().at(r.entry);
            QVERIFY(!entry || entry->primitive != slice);
        }

        // The second corner, dragged as well.
        drag(QPointF(0.6, 0.62), QPointF(0.62, 0.6), Qt::NoModifier, 5);
        QVERIFY(!project->gestureInProgress());
        QCOMPARE(ops().size(), 1);
        QCOMPARE(slice->absoluteOutputPolygon(), corners);
        QCOMPARE(other->absoluteOutputPolygon(), otherCorners);
        waitForHistory();
        QCOMPARE(history->currentPoint(), point + 1);

        // One undo takes the operation away and nothing else.
        project->undo();
        slice = qobject_cast<Area *>(project->areas().value(0));
        QVERIFY(slice && slice->absoluteOutputPolygon() == corners);
        QCOMPARE(project->areas().value(1)->absoluteOutputPolygon(), otherCorners);
        QVERIFY(ops().isEmpty());
    }

    // A corner of the cell rectangle dragged while a line or a rectangle is
    // being placed: the whole placing, drag and all, is one step, and its
    // undo leaves no half-made operation behind.
    void aCellCornerDragWhilePlacingIsPartOfTheStep_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("line") << QStringLiteral("warp_line");
        QTest::newRow("rectangle") << QStringLiteral("warp_rect");
    }
    void aCellCornerDragWhilePlacingIsPartOfTheStep()
    {
        QFETCH(QString, mode);
        const int last = nodes() - 1;
        paint();
        click(settingsButton(qPrintable(mode)));
        HistoryStack *history = ProjectHistory::stackOf(project);
        settleState();
        const int point = history->currentPoint();

        clickAt(QPointF(0.45, 0.45));
        QCOMPARE(ops().size(), 1);
        QVERIFY(project->gestureInProgress());
        warp->setCellRect(QRect(QPoint(2, 2), QPoint(last - 2, last - 2)));
        const QRect cellsBefore = warp->cellRect();
        // The cell rectangle's corner, dragged in the middle of the placing.
        const QPointF corner = node(QPoint(2, 2));
        move(corner + QPointF(0.001, 0));
        QCOMPARE(warp->activeAgent()->hoveredCorner(), 0);
        drag(corner, node(QPoint(1, 1)));
        QCOMPARE(warp->cellRect(), QRect(QPoint(1, 1), cellsBefore.bottomRight()));
        QVERIFY(project->gestureInProgress());

        move(QPointF(0.55, 0.55));
        clickAt(QPointF(0.6, 0.6));
        QVERIFY(!project->gestureInProgress());
        QCOMPARE(ops().size(), 1);
        waitForHistory();
        QCOMPARE(history->currentPoint(), point + 1);

        project->undo();
        QVERIFY(ops().isEmpty());
    }

    // A wheel notch on the slice's "Left top Y" slider between the two
    // clicks that place a line or a rectangle: no state is taken while the
    // operation is half made, so the value joins the placing's step. The
    // file saved after Ctrl+Z holds no operation and the old corner; after
    // Ctrl+Shift+Z the operation, its handles apart, and the new corner.
    void aPanelValueWhilePlacingIsPartOfTheStep_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("busy");
        QTest::newRow("line, quiet") << QStringLiteral("warp_line") << false;
        QTest::newRow("line, busy") << QStringLiteral("warp_line") << true;
        QTest::newRow("rectangle, quiet") << QStringLiteral("warp_rect") << false;
        QTest::newRow("rectangle, busy") << QStringLiteral("warp_rect") << true;
    }
    void aPanelValueWhilePlacingIsPartOfTheStep()
    {
        QFETCH(QString, mode);
        QFETCH(bool, busy);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        paint();
        click(settingsButton(qPrintable(mode)));
        Parameter *leftTopY = slice->outputCornerParameters().value(1);
        QVERIFY(leftTopY);
        QCOMPARE(leftTopY->name(), QStringLiteral("Left top Y"));
        Slider *slider = panelSlider(leftTopY);
        QVERIFY(slider);
        HistoryStack *history = ProjectHistory::stackOf(project);
        settleState();
        const int point = history->currentPoint();
        const double yBefore = leftTopY->toDouble();
        double yAfter = 0;
        {
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            clickAt(QPointF(0.4, 0.42));
            QCOMPARE(ops().size(), 1);
            QVERIFY(project->gestureInProgress());
            // The hand goes to the panel, and back, well past the fold.
            QTest::qWait(int(HistoryStack::FoldIntervalMs) + 90);
            wheelNotch(slider);
            QTRY_VERIFY(leftTopY->toDouble() > yBefore);
            yAfter = leftTopY->toDouble();
            QTest::qWait(int(HistoryStack::FoldIntervalMs) + 90);
            QVERIFY(project->gestureInProgress());
            move(QPointF(0.5, 0.5));
            clickAt(QPointF(0.61, 0.58));
            QVERIFY(!project->gestureInProgress());
            waitForHistory();
            QTRY_VERIFY_WITH_TIMEOUT(!history->hasPending(), 10000);
        }
        QCOMPARE(ops().size(), 1);
        QCOMPARE(history->currentPoint(), point + 1);
        QCOMPARE(history->count(), point + 2);

        QList<QList<QPointF>> handles;
        double y = 0;
        // The items may be made anew by each step through the history.
        auto shownY = [this] {
            const Area *shown = qobject_cast<Area *>(project->areas().value(0));
            const Parameter *p = shown ? shown->outputCornerParameters().value(1) : nullptr;
            return p ? p->toDouble() : -1.0;
        };
        historyKey(false);
        QTRY_COMPARE(shownY(), yBefore);
        slice = qobject_cast<Area *>(project->areas().value(0));
        QVERIFY(savedWarp(dir, &handles, &y));
        QVERIFY2(handles.isEmpty(), "the undo left an operation behind");
        QCOMPARE(y, yBefore);

        historyKey(true);
        QTRY_COMPARE(shownY(), yAfter);
        slice = qobject_cast<Area *>(project->areas().value(0));
        QVERIFY(savedWarp(dir, &handles, &y));
        QCOMPARE(handles.size(), 1);
        QVERIFY(handles.first().size() >= 2);
        QVERIFY2(handles.first().first() != handles.first().last(), "the redone operation is half made");
        QCOMPARE(y, yAfter);
    }

    // A line half placed when an undo is asked for, its slice is deleted
    // or another project is loaded. The undo waits for the second click;
    // a delete or a load ends the placing with its slice, so that nothing
    // waits for a click that can no longer finish it, and the next click
    // begins a line on the slice now current.
    void halfPlacedLineMeetsUndoDeleteAndLoad_data()
    {
        itemsGoRows();
    }
    void halfPlacedLineMeetsUndoDeleteAndLoad()
    {
        QFETCH(QString, event);
        addSlice(mapSquare(0.72, 0.05, 0.2));
        QTemporaryDir dir;
        const QString file = saveProject(dir);
        QVERIFY(!file.isEmpty());
        click(toolButton("WARP"));
        click(settingsButton("warp_line"));
        auto *agent = dynamic_cast<LineWarpAgent *>(warp->activeAgent());
        QVERIFY(agent);
        clickAt(QPointF(0.4, 0.42));
        QVERIFY(agent->placing() && agent->hasUnfinished());
        QVERIFY(project->gestureInProgress());

        if (event == QLatin1String("delete")) {
            // Through the explorer's remove button, as the operator deletes.
            ProjectExplorer *explorer = window()->explorer();
            QTest::mouseClick(explorer->removeButton(), Qt::LeftButton);
            QTRY_VERIFY(explorer->removeButton()->popup()->isVisible());
            QTest::mouseClick(explorer->confirmRemoveButton(), Qt::LeftButton);
            QTRY_COMPARE(project->areas().size(), 1);
        } else {
            makeItemsGo(event, slice, file);
        }
        if (event == QLatin1String("undo")) {
            QCOMPARE(project->currentPrimitive(), slice);
            QCOMPARE(ops().size(), 1);
            QVERIFY(agent->placing() && project->gestureInProgress());
        } else {
            QVERIFY(!agent->placing() && !agent->hasUnfinished());
            QVERIFY(!project->gestureInProgress());
            QCOMPARE(project->areas().size(), event == QLatin1String("load") ? 2 : 1);
            slice = qobject_cast<Area *>(project->currentPrimitive());
            QVERIFY(slice);
            // A load hands over to Select; a delete keeps the tool.
            if (event == QLatin1String("load"))
                click(toolButton("WARP"));
            QCOMPARE(tools->currentTool(), warp);
            click(settingsButton("warp_line"));
            agent = dynamic_cast<LineWarpAgent *>(warp->activeAgent());
            QVERIFY(agent);
            QVERIFY(ops().isEmpty());
            // The next click begins a new line on the current slice.
            const QRectF r = slice->absoluteOutputPolygon().boundingRect();
            move(r.center() + QPointF(0.02, 0.02));
            clickAt(r.center());
            QCOMPARE(ops().size(), 1);
            QVERIFY(agent->placing() && project->gestureInProgress());
        }
        // The second click places it.
        const QRectF r = slice->absoluteOutputPolygon().boundingRect();
        move(r.center() + QPointF(0.05, 0.05));
        clickAt(r.center() + QPointF(0.06, 0.06));
        QVERIFY(!agent->placing() && !project->gestureInProgress());
        QCOMPARE(ops().size(), 1);
        QVERIFY(ops().first()->handles()[0]->from != ops().first()->handles()[1]->from);
    }

    void keysTable()
    {
        WarpOperation *rect = addOperation<RectWarpOperation>(QPointF(0.5, 0.5));
        for (int i = 0; i < 4; ++i)
            rect->handles()[i]->from = rect->handles()[i]->to = QPointF(i & 1 ? 0.6 : 0.4, i & 2 ? 0.6 : 0.4);
        addOperation<PointWarpOperation>(QPointF(0.3, 0.3));
        addOperation<PointWarpOperation>(QPointF(0.7, 0.7));
        warp->setCurrent(0, 0);
        const int cycle[] = {1, 2, 3, Whole, 0};
        for (int expected : cycle) {
            key(Qt::Key_Space);
            QCOMPARE(warp->currentHandle(), expected);
            QCOMPARE(warp->currentIndex(), 0);
        }
        // Comma and period from none current; then stepping round.
        struct Step { int from; int key; int to; };
        const Step steps[] = {{-1, Qt::Key_Comma, 2}, {-1, Qt::Key_Period, 0}, {0, Qt::Key_Less, 2},
                              {2, Qt::Key_Greater, 0}, {1, Qt::Key_Comma, 0}, {1, Qt::Key_Period, 2}};
        for (const Step &s : steps) {
            warp->setCurrent(s.from, 0);
            key(s.key);
            QCOMPARE(warp->currentIndex(), s.to);
            QCOMPARE(warp->currentHandle(), Whole);
        }

        // An arrow moves 2 view pixels at any zoom.
        for (double zoom : {0.0, 2.0}) {
            canvas->fitRect(QRectF(0, 0, 1, 1), -1);
            if (zoom != 0)
                canvas->zoom(zoom, false, false);
            warp->setCurrent(1, 0);
            const QPointF before = unitToView(ops()[1]->handles()[0]->to);
            key(Qt::Key_Right);
            const QPointF right = unitToView(ops()[1]->handles()[0]->to);
            QVERIFY2(near(right - before, QPointF(2, 0), 1e-4), qPrintable(show(right - before)));
            key(Qt::Key_Up);
            const QPointF up = unitToView(ops()[1]->handles()[0]->to);
            QVERIFY2(near(up - right, QPointF(0, -2), 1e-4), qPrintable(show(up - right)));
        }
        // The whole operation moves by the same step.
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        warp->setCurrent(0, Whole);
        QVector<QPointF> starts;
        for (WarpHandle *h : ops()[0]->handles())
            starts << unitToView(h->to);
        key(Qt::Key_Down);
        for (int i = 0; i < 4; ++i) {
            const QPointF d = unitToView(ops()[0]->handles()[i]->to) - starts[i];
            QVERIFY2(near(d, QPointF(0, 2), 1e-4), qPrintable(show(d)));
        }
    }

    void keysNeedACurrentSlice()
    {
        WarpOperation *op = addOperation<PointWarpOperation>(QPointF(0.5, 0.5));
        warp->setCurrent(0, 0);
        const QPointF before = op->handles()[0]->to;
        project->setCurrentPrimitive(nullptr);
        key(Qt::Key_Right);
        key(Qt::Key_Space);
        warp->removeCurrent();
        warp->applySmoothness(0.2);
        project->setCurrentPrimitive(slice);
        QCOMPARE(ops().size(), 1);
        QCOMPARE(ops().first(), op);
        QCOMPARE(op->handles()[0]->to, before);
        QCOMPARE(op->handles()[0]->smoothness, 1.0);
    }

    void removingAndResetting()
    {
        for (double x : {0.4, 0.5, 0.6})
            addOperation<PointWarpOperation>(QPointF(x, 0.5));
        warp->setCurrent(2, 0);
        click(settingsButton("warp_delete"));
        QCOMPARE(ops().size(), 2);
        QCOMPARE(warp->currentIndex(), 1);

        // Cancel keeps everything; Ok removes everything.
        m_boxes->answerNext(QMessageBox::Cancel);
        const int asked = m_boxes->count();
        click(settingsButton("warp_reset"));
        QCOMPARE(m_boxes->count(), asked + 1);
        QCOMPARE(m_boxes->last().title, QStringLiteral("Warning!"));
        QCOMPARE(m_boxes->last().text, QStringLiteral("Are you sure to remove all warp elements."));
        QCOMPARE(m_boxes->last().buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(ops().size(), 2);
        // Nothing while a line is half placed.
        click(settingsButton("warp_line"));
        clickAt(QPointF(0.45, 0.62));
        QCOMPARE(ops().size(), 3);
        click(settingsButton("warp_reset"));
        click(settingsButton("warp_delete"));
        QCOMPARE(m_boxes->count(), asked + 1);
        QCOMPARE(ops().size(), 3);
        click(settingsButton("warp_normal"));
        QCOMPARE(ops().size(), 2);
        m_boxes->answerNext(QMessageBox::Ok);
        click(settingsButton("warp_reset"));
        QVERIFY(ops().isEmpty());
        QCOMPARE(warp->currentOperation(), nullptr);
    }

    void smoothnessFollowsTheSelection()
    {
        WarpOperation *op = addOperation<RectWarpOperation>(QPointF(0.5, 0.5));
        for (WarpHandle *h : op->handles())
            h->smoothness = 0.3;
        op->handles()[0]->smoothness = 0.3;
        warp->setCurrent(0, 0);
        QCOMPARE(warp->smoothness()->toDouble(), 0.3);
        warp->smoothness()->setDoubleValue(0.8);
        for (WarpHandle *h : op->handles())
            QCOMPARE(h->smoothness, 0.8);
        // An index at the list's end means none.
        warp->setCurrent(1, 0);
        QCOMPARE(warp->currentIndex(), -1);
        QCOMPARE(warp->cellRect(), QRect(0, 0, nodes(), nodes()));
    }

    void cornersOfTheCellRectangle()
    {
        const int n = nodes();
        const int last = n - 1;
        // No operation: a double click on a corner gives the whole mesh.
        paint();
        warp->setCellRect(QRect(QPoint(2, 2), QPoint(last - 2, last - 2)));
        const QPointF corner = node(QPoint(2, 2));
        move(corner + QPointF(0.001, 0));
        QCOMPARE(warp->activeAgent()->hoveredCorner(), 0);
        QTest::mouseEvent(QTest::MouseDClick, window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(corner),
                          MoveGapMs);
        QCOMPARE(warp->cellRect(), QRect(0, 0, n, n));
        QVERIFY(ops().isEmpty());

        // A corner drag that would leave a handle's origin outside is
        // refused, at every step of the drag: the origin sits next to the
        // left edge.
        const QPoint originNode(1, last / 2);
        WarpOperation *op = addOperation<PointWarpOperation>(slice->fromAreaOnMap(node(originNode), false));
        warp->setCurrent(0, 0);
        const QRect cells = warp->cellRect();
        const QRectF bounds = op->bounds();
        move(node(cells.topLeft()));
        QCOMPARE(warp->activeAgent()->hoveredCorner(), 0);
        drag(node(cells.topLeft()), node(QPoint(last / 2, last / 2 - 1)));
        QCOMPARE(warp->cellRect(), cells);
        QCOMPARE(op->bounds(), bounds);
        // Within the origin it takes: the region follows.
        move(node(cells.topLeft()));
        drag(node(cells.topLeft()), node(QPoint(1, 1)));
        QCOMPARE(warp->cellRect(), QRect(QPoint(1, 1), cells.bottomRight()));
        QCOMPARE(op->cellRect(n - 1), QRect(QPoint(1, 1), cells.bottomRight()));
    }

    void outlineOrder_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QVector<QPoint>>("expected");
        QTest::newRow("2 x 1 cells") << QRect(QPoint(1, 1), QPoint(3, 2))
                                     << QVector<QPoint>{{1, 1}, {2, 1}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {1, 1}};
        QTest::newRow("zero width") << QRect(QPoint(2, 1), QPoint(2, 3))
                                    << QVector<QPoint>{{2, 1}, {2, 2}, {2, 3}, {2, 2}, {2, 1}};
        QTest::newRow("un-normalised") << QRect(QPoint(3, 2), QPoint(1, 1))
                                       << QVector<QPoint>{{1, 1}, {2, 1}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {1, 1}};
    }
    void outlineOrder()
    {
        QFETCH(QRect, rect);
        QFETCH(QVector<QPoint>, expected);
        QCOMPARE(WarpTool::outlineNodes(rect), expected);
        warp->setCellRect(rect);
        QPolygonF positions;
        for (const QPoint &p : expected)
            positions << node(p);
        QCOMPARE(warp->outline(), positions);
    }

    void overlayMarksForTheOutputs()
    {
        QSignalSpy changed(project, &Project::overlayGfxChanged);
        addOperation<LineWarpOperation>(QPointF(0.5, 0.5));
        ops()[0]->handles()[1]->to = ops()[0]->handles()[1]->from = QPointF(0.6, 0.6);
        warp->setCurrent(0, Whole);
        paint();
        move(QPointF(0.05, 0.05));
        QVERIFY(changed.count() > 0);
        const QList<OverlayGfxItem> items = project->overlayItems();
        // The line, its two discs, the outline, four corners.
        QVERIFY(!items.isEmpty());
        QCOMPARE(items[0].kind, 3);
        QVERIFY(near(items[0].a, unitToMap(QPointF(0.5, 0.5)), 1e-9));
        QCOMPARE(items[1].kind, 1);
        QCOMPARE(items[1].b, QPointF(1, 1));
        QCOMPARE(items[1].color.alpha(), 220);
        QCOMPARE(items[1].color.rgb(), COLORS::instance()->selected().lighter(150).rgb());
        const int outlineLines = warp->outline().size() - 1;
        // The pointer is nearest to the corner node (0, 0): its column and
        // row marks up to the last node but one, then its own square.
        QCOMPARE(warp->activeAgent()->hoveredNode(), QPoint(0, 0));
        const int n = nodes();
        QCOMPARE(items.size(), 3 + outlineLines + 4 + 2 * (n - 1) + 1);
        QCOMPARE(items[3 + outlineLines + 3].b, QPointF(0.75, 0.75));
        QCOMPARE(items[3 + outlineLines + 4].kind, 4);
        QCOMPARE(items[3 + outlineLines + 4].color, QColor(Qt::white));
        QCOMPARE(items.last().kind, 4);
        QCOMPARE(items.last().b, QPointF(0.4, 0.4));
        QVERIFY(near(items.last().a, node(QPoint(0, 0)), 1e-12));

        // The output loop reads the list under the render lock: a new list
        // waits until a frame being drawn has let it go.
        std::atomic<bool> held{false};
        std::atomic<bool> released{false};
        std::thread frame([this, &held, &released] {
            QMutexLocker lock(m_editor->context.renderLock());
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            released = true;
        });
        while (!held)
            std::this_thread::yield();
        warp->updateOverlay();
        const bool waited = released;
        frame.join();
        QVERIFY(waited);

        click(toolButton("SELECT"));
        QVERIFY(project->overlayItems().isEmpty());
    }
};

KORBO_TEST_GUI_MAIN(TstToolWarp)
#include "tst_toolwarp.moc"
