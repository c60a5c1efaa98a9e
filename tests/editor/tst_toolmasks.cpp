// The vector mask and mask bezier tools in the real main window under Xvfb,
// in mask mode, driven with QTest on their buttons and on the canvas, their
// effect read back from the slices' masks (and once from the canvas's
// pixels): the default mask, figure entry with the add button or Shift and
// its target slice, node insertion on straight and curved segments, node
// removal, node types, handle dragging, the buttons following the current
// node, and what the tools do when their slice or mask goes between uses.
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "editor/tools/MaskBezierAgent.h"
#include "editor/tools/MaskBezierTool.h"
#include "editor/tools/MaskNewAgent.h"
#include "editor/tools/MaskNewTool.h"
#include "editor/tools/ToolsController.h"

#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/BezierBasis.h"
#include "model/HistoryStack.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/VectorMask.h"
#include "render/VSyncBasedClockController.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ParametersView.h"
#include "widgets/ToolsPanelWidget.h"

#include "tests/support/CentreProbe.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QHBoxLayout>
#include <QScopeGuard>
#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// A square slice in map coordinates, corners left top, right top, right
// bottom, left bottom (y up): unit (u, v) is map (x0 + u side, y0 + v side).
QPolygonF mapSquare(double x0, double y0, double side)
{
    return QPolygonF({QPointF(x0, y0 + side), QPointF(x0 + side, y0 + side), QPointF(x0 + side, y0), QPointF(x0, y0)});
}

bool near(const QPointF &a, const QPointF &b, double eps = 1e-5)
{
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps;
}

QString describe(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 8).arg(p.y(), 0, 'g', 8);
}

QPointF lerp(const QPointF &a, const QPointF &b, double t)
{
    return a + (b - a) * t;
}

// The picture of the first canvas pass that begins once `from` holds, read
// at the end of that pass from inside it. grabFramebuffer called after a
// pass would draw the canvas once more on its own, and what it showed would
// be that extra pass, not the one the program painted.
class PassPicture
{
public:
    PassPicture(Canvas *canvas, std::function<bool()> from)
        : m_from(std::move(from))
    {
        m_begun = QObject::connect(canvas, &Canvas::beginPaint, [this] {
            if (m_from())
                ++m_passes;
        });
        m_ended = QObject::connect(canvas, &Canvas::endPaint, [this, canvas] {
            if (m_passes == 1 && image.isNull())
                image = canvas->glCanvas()->grabFramebuffer();
        });
    }
    ~PassPicture()
    {
        QObject::disconnect(m_begun);
        QObject::disconnect(m_ended);
    }
    // Waits until the pass has ended (bounded only against a hang).
    bool wait() { return ProgressWait::waitFor([this] { return !image.isNull(); }, 20000); }
    QImage image;

private:
    std::function<bool()> m_from;
    int m_passes = 0;
    QMetaObject::Connection m_begun;
    QMetaObject::Connection m_ended;
};

} // namespace

class TstToolMasks : public QObject, public ToolWindow
{
    Q_OBJECT
    HistoryStack *history = nullptr;
    // A at (0.3, 0.3)-(0.7, 0.7), current; B at (0.75, 0.3)-(0.95, 0.5).
    QPointer<Area> sliceA;
    QPointer<Area> sliceB;

    MaskNewTool *maskTool() const { return static_cast<MaskNewTool *>(tools->toolById(QStringLiteral("MASKNEW"))); }
    MaskNewAgent *maskAgent() const { return maskTool()->maskAgent(); }
    MaskBezierTool *bezierTool() const
    {
        return static_cast<MaskBezierTool *>(tools->toolById(QStringLiteral("BEZIER")));
    }
    MaskBezierAgent *bezierAgent() const { return bezierTool()->bezierAgent(); }

    void keyOnCanvas(bool down, Qt::Key key)
    {
        QWidget *target = canvas->glCanvas()->hasFocus() ? static_cast<QWidget *>(canvas->glCanvas()) : canvas;
        if (down)
            QTest::keyPress(target, key);
        else
            QTest::keyRelease(target, key);
    }

    const QList<VectorMask *> &masksOf(Area *slice) const { return slice->outputMasks(); }
    // A mask of the output map in the slice's unit square; types per node (corners without).
    VectorMask *addMask(Area *slice, const QVector<QPointF> &unit, const QVector<int> &types = {})
    {
        auto *mask = new VectorMask(slice, VectorMask::OutputSide);
        for (int i = 0; i < unit.size(); ++i) {
            VectorFigureNode node;
            node.point = node.handleIn = node.handleOut = unit[i];
            mask->appendNode(node);
        }
        for (int i = 0; i < types.size(); ++i)
            mask->setNodeType(i, types[i]);
        slice->addMask(mask);
        slice->invalidateGeometry();
        slice->updateGeometry();
        canvas->resetPointCache();
        return mask;
    }
    void clearMasks(Area *slice)
    {
        for (VectorMask *mask : slice->masks(0) + slice->masks(1)) {
            slice->takeMask(mask);
            delete mask;
        }
        slice->invalidateGeometry();
        slice->updateGeometry();
    }
    QPointF mapOf(Area *slice, const QPointF &unit) const { return slice->mapFromUnitSquare(unit, false); }
    // Lets every asked-for undo state reach the history.
    void settleHistory()
    {
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!history->hasPending(), 5000);
    }
    // The slices of the project again (an undo rebuilds them).
    void findSlices()
    {
        sliceA = qobject_cast<Area *>(project->primitiveByName(QStringLiteral("A")));
        sliceB = qobject_cast<Area *>(project->primitiveByName(QStringLiteral("B")));
    }

    // Output map, mask mode, the Vector tool current with add mode off, A
    // current, no masks, nothing selected, the view on the unit square.
    void reset()
    {
        if (maskTool()->addButton() && maskTool()->addButton()->isChecked())
            click(maskTool()->addButton());
        project->setOption(Project::SoloEdit, false);
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(false);
        findSlices();
        QVERIFY(sliceA && sliceB);
        for (Area *slice : {sliceA.data(), sliceB.data()}) {
            slice->setLocked(false);
            slice->setHideInEditor(false);
            clearMasks(slice);
        }
        sliceA->setOutputCorners(mapSquare(0.3, 0.3, 0.4));
        sliceB->setOutputCorners(mapSquare(0.75, 0.3, 0.2));
        for (Area *slice : {sliceA.data(), sliceB.data()}) {
            slice->invalidateGeometry();
            slice->updateGeometry();
        }
        project->setCurrentPrimitive(sliceA);
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->resetPointCache();
        canvas->clearSelection();
        click(toolButton("MASKNEW"));
        QCoreApplication::processEvents();
        QCOMPARE(tools->currentTool(), static_cast<BaseTool *>(maskTool()));
        QVERIFY(!maskAgent()->addMode() && !maskAgent()->isEntering());
        QVERIFY(!project->gestureInProgress());
        // The state without masks is the one an undo comes back to, taken
        // once the slices' changes above were announced (each announcement
        // asks for a state of its own, a moment later).
        QTest::qWait(250);
        HistoryStack::demandState();
        settleHistory();
    }
    int demandsDuring(const std::function<void()> &work)
    {
        QSignalSpy demands(history, &HistoryStack::addStateDemand);
        work();
        return demands.count();
    }
    // Selects the nodes of the slice's masks whose unit points are listed.
    void selectNodes(Area *slice, const QVector<QPointF> &unit)
    {
        canvas->clearSelection();
        for (const QPointF &u : unit) {
            const QPointF m = mapOf(slice, u);
            canvas->selectPointsInRect(QRectF(m - QPointF(0.002, 0.002), m + QPointF(0.002, 0.002)));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startWindow());
        history = ProjectHistory::stackOf(project);
        QVERIFY(history);
        auto *a = qobject_cast<Area *>(project->areas().value(0));
        QVERIFY(a);
        a->setName(QStringLiteral("A"));
        Area *b = project->newQuadArea();
        b->setName(QStringLiteral("B"));
        project->addPrimitive(b);
    }
    void init() { reset(); }
    void cleanupTestCase()
    {
        closeWindow();
    }

    void buttonsAndSettingsBars()
    {
        QStringList ids;
        for (BaseTool *tool : tools->tools())
            ids << tool->id;
        QVERIFY(ids.indexOf(QStringLiteral("MASKNEW")) == ids.indexOf(QStringLiteral("SELECT")) + 1);
        QVERIFY(ids.indexOf(QStringLiteral("BEZIER")) > ids.indexOf(QStringLiteral("MASKNEW")));
        ButtonWidget *vector = toolButton("MASKNEW");
        QCOMPARE(vector->text(), QStringLiteral("Vector"));
        QCOMPARE(vector->statusTip(), QStringLiteral("Tool for adding and editing vector masks."));
        QCOMPARE(toolButton("BEZIER")->text(), QStringLiteral("Bezier"));
        QVERIFY(!maskTool()->icon.isNull() && !bezierTool()->icon.isNull());
        // Both show in mask mode on either map, never in slice mode.
        for (bool input : {false, true}) {
            tools->toolBar()->inputToggle(input);
            QVERIFY(vector->isVisible() && toolButton("BEZIER")->isVisible());
        }
        tools->toolBar()->modeToggle(true);
        QVERIFY(!vector->isVisible() && !toolButton("BEZIER")->isVisible());
        QCOMPARE(tools->currentTool(), tools->moveTool());
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(false);
        click(vector);

        struct Expected
        {
            const char *name;
            const char *tip;
            bool checkable;
        };
        const Expected bar[] = {
            {"addDefaultMask", "Add default mask.", false},
            {"addMaskFigure", "Start new mask figure. Use double mouse click to finish entering.", true},
            {"removeMaskPoints", "Remove all selected points.", false},
        };
        QCOMPARE(tools->settingsBar()->count(), 3);
        for (int i = 0; i < 3; ++i) {
            auto *b = qobject_cast<ButtonWidget *>(tools->settingsBar()->itemAt(i)->widget());
            QVERIFY(b);
            QCOMPARE(b->objectName(), QLatin1String(bar[i].name));
            QCOMPARE(b->statusTip(), QLatin1String(bar[i].tip));
            QCOMPARE(b->isCheckable(), bar[i].checkable);
            QCOMPARE(b->size(), QSize(46, 46));
        }

        click(toolButton("BEZIER"));
        QStringList names;
        for (int i = 0; i < tools->settingsBar()->count(); ++i)
            names << tools->settingsBar()->itemAt(i)->widget()->objectName();
        QCOMPARE(names, (QStringList{"linearCorner", "bezier1", "bezier2"}));
        // One exclusive group.
        click(settingsButton("bezier1"));
        click(settingsButton("bezier2"));
        QVERIFY(settingsButton("bezier2")->isChecked() && !settingsButton("bezier1")->isChecked());
    }

    void addDefaultMask()
    {
        const int demands = demandsDuring([this] { click(settingsButton("addDefaultMask")); });
        QCOMPARE(demands, 1);
        QCOMPARE(masksOf(sliceA).size(), 1);
        QVERIFY(masksOf(sliceB).isEmpty());
        const VectorMask *mask = masksOf(sliceA).first();
        const QVector<QPointF> expected{{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        QCOMPARE(mask->nodes.size(), 4);
        QCOMPARE(mask->size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(mask->nodes[i].point, expected[i]);
            QCOMPARE(mask->at(i), expected[i]);
            QCOMPARE(int(mask->nodes[i].type), 0);
        }
        QVERIFY(mask->invert.toBool());
        QVERIFY(!mask->absoluteCoordinates.toBool());
        QVERIFY(sliceA->inputMasks().isEmpty());
        // Its node 0 is the canvas's current point, and the tool view shows
        // the mask's own parameters.
        const CanvasPointRef current = canvas->currentPointRef();
        QCOMPARE(current.primitive, static_cast<MapPrimitive *>(sliceA.data()));
        QCOMPARE(current.group, 0);
        QCOMPARE(current.index, 0);
        QCoreApplication::processEvents();
        QVERIFY(tools->toolParametersView()->parameters().contains(&masksOf(sliceA).first()->invert));

        // On the input map it goes to the input list: a second command, a
        // second undo state.
        tools->toolBar()->inputToggle(true);
        click(settingsButton("addDefaultMask"));
        QCOMPARE(sliceA->inputMasks().size(), 1);
        QCOMPARE(masksOf(sliceA).size(), 1);
        tools->toolBar()->inputToggle(false);

        // Undo takes them back.
        settleHistory();
        project->undo();
        findSlices();
        QCOMPARE(masksOf(sliceA).size(), 1);
        QVERIFY(sliceA->inputMasks().isEmpty());
        project->undo();
        findSlices();
        QVERIFY(masksOf(sliceA).isEmpty());
    }

    void figureEntry_data()
    {
        QTest::addColumn<bool>("withShift");
        QTest::addColumn<int>("pointCount");
        QTest::newRow("add button, three points") << false << 3;
        QTest::newRow("add button, two points") << false << 2;
        QTest::newRow("Shift, three points") << true << 3;
        QTest::newRow("Shift, two points") << true << 2;
        QTest::newRow("add button, four points") << false << 4;
    }
    void figureEntry()
    {
        QFETCH(bool, withShift);
        QFETCH(int, pointCount);
        const QVector<QPointF> all{{0.4, 0.4}, {0.6, 0.42}, {0.5, 0.6}, {0.38, 0.55}};
        const QVector<QPointF> points = all.mid(0, pointCount);
        const Qt::KeyboardModifiers m = withShift ? Qt::ShiftModifier : Qt::NoModifier;
        ButtonWidget *add = settingsButton("addMaskFigure");
        const int demands = demandsDuring([&] {
            if (withShift)
                keyOnCanvas(true, Qt::Key_Shift);
            else
                click(add);
            QVERIFY(add->isChecked());
            QVERIFY(maskAgent()->addMode());
            // The add mode alone, by Shift or the button, starts no gesture
            // (undo and redo still work); the figure's first point does.
            QVERIFY(!project->gestureInProgress());
            for (int i = 0; i + 1 < points.size(); ++i)
                clickAt(points[i], m);
            QVERIFY(project->gestureInProgress());
            QCOMPARE(maskAgent()->points().size(), points.size() - 1);
            QVERIFY(maskAgent()->isEntering());
            // The last point is the double click's first press.
            doubleClickAt(points.last(), m);
            QVERIFY(!maskAgent()->isEntering());
            QVERIFY(maskAgent()->points().isEmpty());
            if (withShift) {
                keyOnCanvas(false, Qt::Key_Shift);
            } else {
                // The double click leaves add mode on; the button ends it.
                QVERIFY(maskAgent()->addMode() && add->isChecked());
                click(add);
            }
        });
        QVERIFY(!add->isChecked());
        QVERIFY(!maskAgent()->addMode());
        QVERIFY(!project->gestureInProgress());
        QCOMPARE(demands, 1);
        if (pointCount < 3) {
            QVERIFY(masksOf(sliceA).isEmpty());
            return;
        }
        QCOMPARE(masksOf(sliceA).size(), 1);
        const VectorMask *mask = masksOf(sliceA).first();
        QCOMPARE(mask->nodes.size(), pointCount);
        QVERIFY(!mask->invert.toBool());
        for (int i = 0; i < pointCount; ++i) {
            // The canvas sends whole pixels: the node is the pixel's map point
            // in A's unit square, (p - 0.3) / 0.4 per axis.
            const QPointF pixel = canvas->viewToMap(canvas->mapToView(points[i]).toPoint());
            const QPointF unit((pixel.x() - 0.3) / 0.4, (pixel.y() - 0.3) / 0.4);
            QVERIFY2(near(mask->nodes[i].point, unit, 1e-4),
                     qPrintable(describe(mask->nodes[i].point) + " vs " + describe(unit)));
            QCOMPARE(mask->at(i), mask->nodes[i].point);
            QCOMPARE(int(mask->nodes[i].type), 0);
        }
        // Node 0 of the new mask is current.
        QCOMPARE(canvas->currentPointRef().group, 0);
        QCOMPARE(canvas->currentPointRef().index, 0);
    }

    void aFigureCutsTheSlicesPicture()
    {
        // The output's centre, read on the render thread after each frame;
        // A covers it, its picture lifted to grey by "Bright". The slice's
        // change is announced a moment later and asks for its own undo
        // state: the figure's state must come after it.
        QSignalSpy announced(&m_editor->context, &WorkContext::elementsChanged);
        sliceA->brightParameter()->setValue(0.75);
        QVERIFY(ProgressWait::waitFor([&] { return !announced.isEmpty(); }, 5000));
        settleHistory();
        VSyncBasedClockController *loop = VSyncBasedClockController::instance();
        QVERIFY(loop && loop->window());
        CentreProbe probe(&m_editor->context, loop->window());
        {
            QMutexLocker lock(m_editor->context.renderLock());
            m_editor->context.outputDestinations().append(&probe);
        }
        // Out of the output loop's list however the test ends.
        const auto unhook = qScopeGuard([this, &probe] {
            QMutexLocker lock(m_editor->context.renderLock());
            m_editor->context.outputDestinations().removeAll(&probe);
        });
        auto centre = [&] { return QColor(probe.centre.load()); };
        auto settles = [&](auto condition) {
            return ProgressWait::waitFor(
                [&] {
                    loop->requestFrame();
                    return condition(centre());
                },
                20000);
        };
        QVERIFY2(settles([](const QColor &c) { return c.red() > 100; }), qPrintable(centre().name()));
        const QPointF hole(0.5, 0.47);
        const QPointF kept(0.65, 0.65);
        QImage before;
        {
            PassPicture pass(canvas, [] { return true; });
            canvas->refresh();
            QVERIFY(pass.wait());
            before = pass.image;
        }

        // A triangle around the centre: the output is cut there, and so is
        // the canvas from the first pass begun once the figure is closed
        // (the close and the passes are all on the GUI thread: no pass is
        // under way at the close). The program asks for that pass itself.
        QImage after;
        {
            PassPicture firstAfterClose(canvas, [this] { return sliceA && !masksOf(sliceA).isEmpty(); });
            click(settingsButton("addMaskFigure"));
            clickAt(QPointF(0.4, 0.4));
            clickAt(QPointF(0.6, 0.4));
            doubleClickAt(QPointF(0.5, 0.6));
            click(settingsButton("addMaskFigure"));
            QCOMPARE(masksOf(sliceA).size(), 1);
            // The output draws the pointer as a cross of dark lines: it is
            // taken away from the centre first.
            move(QPointF(0.1, 0.1));
            QVERIFY2(settles([](const QColor &c) { return c.red() < 10; }), qPrintable(centre().name()));
            QVERIFY(firstAfterClose.wait());
            after = firstAfterClose.image;
        }
        // Nothing changes outside the cut.
        auto pixel = [this](const QImage &image, const QPointF &map) {
            return QColor(image.pixel(canvas->mapToView(map).toPoint()));
        };
        QVERIFY2(pixel(after, hole).value() < pixel(before, hole).value(),
                 qPrintable(pixel(before, hole).name() + " then " + pixel(after, hole).name()));
        QCOMPARE(pixel(after, kept), pixel(before, kept));

        // Undo takes the mask back from the output.
        settleHistory();
        project->undo();
        findSlices();
        QVERIFY(masksOf(sliceA).isEmpty());
        QVERIFY2(settles([](const QColor &c) { return c.red() > 100; }), qPrintable(centre().name()));
        sliceA->brightParameter()->setValue(0.5);
    }

    void theTargetSlice_data()
    {
        QTest::addColumn<bool>("solo");
        QTest::newRow("another visible slice") << false;
        QTest::newRow("solo edit keeps the current slice") << true;
    }
    void theTargetSlice()
    {
        QFETCH(bool, solo);
        project->setOption(Project::SoloEdit, solo);
        const QVector<QPointF> points{{0.8, 0.35}, {0.9, 0.35}, {0.85, 0.45}};
        keyOnCanvas(true, Qt::Key_Shift);
        clickAt(points[0], Qt::ShiftModifier);
        QCOMPARE(maskAgent()->slice(), solo ? sliceA.data() : sliceB.data());
        clickAt(points[1], Qt::ShiftModifier);
        doubleClickAt(points[2], Qt::ShiftModifier);
        keyOnCanvas(false, Qt::Key_Shift);
        Area *target = solo ? sliceA : sliceB;
        Area *other = solo ? sliceB : sliceA;
        QCOMPARE(masksOf(target).size(), 1);
        QVERIFY(masksOf(other).isEmpty());
        // In the target's unit square (outside 0..1 for A).
        const VectorMask *mask = masksOf(target).first();
        QCOMPARE(mask->nodes.size(), 3);
        const QPointF pixel = canvas->viewToMap(canvas->mapToView(points[0]).toPoint());
        QVERIFY2(near(mapOf(target, mask->nodes[0].point), pixel, 1e-4), qPrintable(describe(mask->nodes[0].point)));
        if (solo)
            QVERIFY(mask->nodes[0].point.x() > 1.0);

        // A slice hidden on the canvas is passed over: the current one takes it.
        project->setOption(Project::SoloEdit, false);
        sliceB->setHideInEditor(true);
        keyOnCanvas(true, Qt::Key_Shift);
        clickAt(points[0], Qt::ShiftModifier);
        QCOMPARE(maskAgent()->slice(), sliceA.data());
        keyOnCanvas(false, Qt::Key_Shift);
        sliceB->setHideInEditor(false);
    }

    void escapeDropsThePointsAndKeepsAddMode()
    {
        ButtonWidget *add = settingsButton("addMaskFigure");
        click(add);
        clickAt(QPointF(0.35, 0.35));
        clickAt(QPointF(0.65, 0.35));
        QCOMPARE(maskAgent()->points().size(), 2);
        canvas->glCanvas()->setFocus();
        keyOnCanvas(true, Qt::Key_Escape);
        keyOnCanvas(false, Qt::Key_Escape);
        QVERIFY(maskAgent()->points().isEmpty());
        QVERIFY(!maskAgent()->isEntering());
        QVERIFY(maskAgent()->addMode() && add->isChecked());
        QVERIFY(!project->gestureInProgress());
        clickAt(QPointF(0.4, 0.4));
        clickAt(QPointF(0.6, 0.4));
        doubleClickAt(QPointF(0.5, 0.6));
        click(add);
        QCOMPARE(masksOf(sliceA).size(), 1);
        QCOMPARE(masksOf(sliceA).first()->nodes.size(), 3);
    }

    void addModeOnAndOffLeavesUndoWorking()
    {
        click(settingsButton("addDefaultMask"));
        QCOMPARE(masksOf(sliceA).size(), 1);
        settleHistory();
        ButtonWidget *add = settingsButton("addMaskFigure");
        click(add);
        // The add mode holds nothing half made: undo and redo act at once.
        QVERIFY(!project->gestureInProgress());
        project->undo();
        findSlices();
        QVERIFY(masksOf(sliceA).isEmpty());
        project->redo();
        findSlices();
        QCOMPARE(masksOf(sliceA).size(), 1);
        // A step through the history may have ended the mode with the tool's
        // new activation; switched off either way, undo still acts.
        add = settingsButton("addMaskFigure");
        if (add->isChecked())
            click(add);
        QVERIFY(!project->gestureInProgress());
        settleHistory();
        project->undo();
        findSlices();
        QVERIFY(masksOf(sliceA).isEmpty());
    }

    void aPressOnAPointEndsTheFigure()
    {
        addMask(sliceA, {{0.1, 0.1}, {0.3, 0.1}, {0.2, 0.3}});
        ButtonWidget *add = settingsButton("addMaskFigure");
        click(add);
        clickAt(QPointF(0.45, 0.45));
        clickAt(QPointF(0.65, 0.45));
        clickAt(QPointF(0.55, 0.65));
        // On node 0 of the first mask: the figure is committed, add mode ends.
        press(mapOf(sliceA, QPointF(0.1, 0.1)));
        release(mapOf(sliceA, QPointF(0.1, 0.1)));
        QVERIFY(!add->isChecked());
        QVERIFY(!maskAgent()->addMode());
        QVERIFY(!project->gestureInProgress());
        QCOMPARE(masksOf(sliceA).size(), 2);
        QCOMPARE(masksOf(sliceA).at(1)->nodes.size(), 3);
    }

    void insertionOnAStraightEdge()
    {
        const QVector<QPointF> square{{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        VectorMask *mask = addMask(sliceA, {{0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1}});
        // Near node 2's end of the edge from node 2 to node 3: no insertion point.
        const QPointF node2 = mapOf(sliceA, QPointF(0.9, 0.1));
        const QPointF nearNode2 = canvas->viewToMap(canvas->mapToView(node2) + QPointF(-10, 0));
        move(nearNode2);
        QCOMPARE(maskAgent()->insertMask(), -1);
        // Halfway along it: a corner node at index 3.
        const QPointF middle = mapOf(sliceA, QPointF(0.5, 0.1));
        move(middle);
        QCOMPARE(maskAgent()->insertMask(), 0);
        QCOMPARE(maskAgent()->insertVertex(), 2);
        QCOMPARE(canvas->cursorShape(), int(Qt::PointingHandCursor));
        const int demands = demandsDuring([&] {
            press(middle);
            release(middle);
        });
        QVERIFY(demands >= 1);
        mask = masksOf(sliceA).first();
        QCOMPARE(mask->nodes.size(), 5);
        QCOMPARE(mask->size(), 5);
        const QPointF pixel = canvas->viewToMap(canvas->mapToView(middle).toPoint());
        QVERIFY2(near(mapOf(sliceA, mask->nodes[3].point), pixel, 2e-3), qPrintable(describe(mask->nodes[3].point)));
        QCOMPARE(int(mask->nodes[3].type), 0);
        QCOMPARE(mask->nodes[4].point, QPointF(0.1, 0.1));
        QCOMPARE(mask->nodes[2].point, QPointF(0.9, 0.1));
        // The press went on to the canvas, which took the new node.
        QCOMPARE(canvas->currentPointRef().index, 3);
        Q_UNUSED(square)
    }

    void insertionOnACurve()
    {
        // Node 0 a bezier node: the segment from node 0 to node 1 is curved.
        VectorMask *mask = addMask(sliceA, {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}}, {1});
        const VectorFigureNode n0 = mask->nodes[0];
        const VectorFigureNode n1 = mask->nodes[1];
        const int steps = n0.steps;
        QVERIFY(steps > 4);
        const PolygonRecord record = sliceA->outputMaskPolygons().first();
        QCOMPARE(record.nodeIndices.value(steps), 1);
        // The middle of the outline edge from vertex k to k + 1 of the first segment.
        const int k = steps / 2;
        const QPointF a = canvas->mapToView(record.polygon[k]);
        const QPointF b = canvas->mapToView(record.polygon[k + 1]);
        const QPointF middle = canvas->viewToMap((a + b) / 2);
        move(middle);
        QCOMPARE(maskAgent()->insertMask(), 0);
        QCOMPARE(maskAgent()->insertVertex(), k);
        press(middle);
        release(middle);
        mask = masksOf(sliceA).first();
        QCOMPARE(mask->nodes.size(), 4);
        // de Casteljau at t = k / steps over node 0, its second handle, node
        // 1's first handle (its point: a corner) and node 1.
        const double t = double(k) / steps;
        const QPointF p0 = n0.point, p1 = n0.handleOut, p2 = n1.point, p3 = n1.point;
        const QPointF q0 = lerp(p0, p1, t), q1 = lerp(p1, p2, t), q2 = lerp(p2, p3, t);
        const QPointF r0 = lerp(q0, q1, t), r1 = lerp(q1, q2, t);
        const VectorFigureNode &inserted = mask->nodes[1];
        QCOMPARE(int(inserted.type), 2);
        QVERIFY2(near(inserted.handleIn, r0), qPrintable(describe(inserted.handleIn) + " vs " + describe(r0)));
        QVERIFY2(near(inserted.handleOut, r1), qPrintable(describe(inserted.handleOut) + " vs " + describe(r1)));
        QVERIFY(near(mask->nodes[0].handleOut, q0));
        QVERIFY(near(mask->nodes[2].handleIn, q2));
        QCOMPARE(mask->nodes[2].point, n1.point);
        // The node keeps the pointer's place.
        QVERIFY(near(mapOf(sliceA, inserted.point), canvas->viewToMap(canvas->mapToView(middle).toPoint()), 2e-3));
        QCOMPARE(mask->at(1), inserted.point);
    }

    void removal_data()
    {
        QTest::addColumn<QVector<int>>("selected");
        QTest::addColumn<int>("nodesLeft"); // 0: the mask is gone
        QTest::newRow("two of four remove the mask") << QVector<int>{0, 2} << 0;
        QTest::newRow("one of four leaves three") << QVector<int>{1} << 3;
    }
    void removal()
    {
        QFETCH(QVector<int>, selected);
        QFETCH(int, nodesLeft);
        const QVector<QPointF> nodes{{0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1}};
        addMask(sliceA, nodes);
        // An untouched mask of B stays.
        addMask(sliceB, {{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.8}});
        QVector<QPointF> chosen;
        for (int i : selected)
            chosen << nodes[i];
        selectNodes(sliceA, chosen);
        QCOMPARE(canvas->selectedPoints().size(), selected.size());
        const int demands = demandsDuring([this] { click(settingsButton("removeMaskPoints")); });
        QCOMPARE(demands, 1);
        QCOMPARE(masksOf(sliceB).size(), 1);
        QVERIFY(canvas->cache().selection.isEmpty());
        if (nodesLeft == 0) {
            QVERIFY(masksOf(sliceA).isEmpty());
            return;
        }
        QCOMPARE(masksOf(sliceA).size(), 1);
        const VectorMask *mask = masksOf(sliceA).first();
        QCOMPARE(mask->nodes.size(), nodesLeft);
        QVector<QPointF> expected = nodes;
        for (int i = selected.size() - 1; i >= 0; --i)
            expected.remove(selected[i]);
        for (int i = 0; i < nodesLeft; ++i) {
            QCOMPARE(mask->nodes[i].point, expected[i]);
            QCOMPARE(mask->at(i), expected[i]);
        }
    }

    void aDoubleClickOnASelectedNodeRemovesIt()
    {
        addMask(sliceA, {{0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1}});
        const QPointF node1 = mapOf(sliceA, QPointF(0.9, 0.9));
        clickAt(node1);
        QCOMPARE(canvas->selectedPoints().size(), 1);
        QCOMPARE(canvas->selectedPoints().first().index, 1);
        doubleClickAt(node1);
        QCOMPARE(masksOf(sliceA).first()->nodes.size(), 3);
        QCOMPARE(masksOf(sliceA).first()->nodes[1].point, QPointF(0.9, 0.1));
    }

    void aLongPressOnRemoveRemovesOnce()
    {
        addMask(sliceA, {{0.1, 0.9}, {0.5, 0.95}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1}});
        // Node 0 current, node 1 selected.
        canvas->setCurrentMaskPoint(sliceA, 0, 0);
        selectNodes(sliceA, {{0.5, 0.95}});
        ButtonWidget *remove = settingsButton("removeMaskPoints");
        QTest::mousePress(remove, Qt::LeftButton);
        // The press look ends after 200 ms, before the button is let go: its
        // end removes the selected node.
        QTRY_VERIFY_WITH_TIMEOUT(!remove->isChecked(), 10000);
        QCOMPARE(masksOf(sliceA).first()->nodes.size(), 4);
        // The canvas still has a current node, which stands for the empty
        // selection; the release removes nothing more.
        canvas->setCurrentMaskPoint(sliceA, 0, 0);
        QCOMPARE(canvas->selectedPoints().size(), 1);
        QCOMPARE(canvas->selectedPoints().first().group, 0);
        QTest::mouseRelease(remove, Qt::LeftButton);
        QCOMPARE(masksOf(sliceA).first()->nodes.size(), 4);
        QCOMPARE(masksOf(sliceA).first()->nodes[0].point, QPointF(0.1, 0.9));
    }

    void nodeTypes()
    {
        // A square: node 1 at (0.9, 0.9) between node 0 (0.1, 0.9) and node 2 (0.9, 0.1).
        addMask(sliceA, {{0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1}});
        click(toolButton("BEZIER"));
        selectNodes(sliceA, {{0.9, 0.9}});
        // Selected slice corners are passed over.
        canvas->selectPointsInRect(QRectF(QPointF(0.29, 0.29), QPointF(0.31, 0.31)));
        auto node = [this] { return masksOf(sliceA).first()->nodes[1]; };
        const QPointF p(0.9, 0.9);

        click(settingsButton("bezier1"));
        QCOMPARE(int(node().type), 1);
        QVERIFY2(near(node().handleIn, QPointF(0.9 - 0.8 * 0.33, 0.9)), qPrintable(describe(node().handleIn)));
        QVERIFY2(near(node().handleOut, QPointF(0.9, 0.9 - 0.8 * 0.33)), qPrintable(describe(node().handleOut)));
        QCOMPARE(int(masksOf(sliceA).first()->nodes[0].type), 0);
        bezierAgent()->rebuildHandles();
        QCOMPARE(bezierAgent()->handles().size(), 2);

        // To smooth: opposite handles, lengths kept, each turned by half the
        // missing 90 degrees.
        const int demands = demandsDuring([this] { click(settingsButton("bezier2")); });
        QCOMPARE(demands, 1);
        QCOMPARE(int(node().type), 2);
        const double arm = 0.8 * 0.33;
        const double d = arm / std::sqrt(2.0);
        QVERIFY2(near(node().handleIn, p + QPointF(-d, d)), qPrintable(describe(node().handleIn)));
        QVERIFY2(near(node().handleOut, p + QPointF(d, -d)), qPrintable(describe(node().handleOut)));
        const QPointF smoothIn = node().handleIn;
        const QPointF smoothOut = node().handleOut;

        // To linear: handles kept, none shown.
        click(settingsButton("linearCorner"));
        QCOMPARE(int(node().type), 0);
        QCOMPARE(node().handleIn, smoothIn);
        QCOMPARE(node().handleOut, smoothOut);
        bezierAgent()->rebuildHandles();
        QVERIFY(bezierAgent()->handles().isEmpty());

        // The already checked button applies its type again.
        masksOf(sliceA).first()->nodes[1].type = 1;
        click(settingsButton("linearCorner"));
        QCOMPARE(int(node().type), 0);
    }

    void draggingAHandle_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("absolute");
        QTest::newRow("smooth node mirrors the other handle") << 2 << false;
        QTest::newRow("bezier node leaves it") << 1 << false;
        QTest::newRow("smooth node, absolute coordinates") << 2 << true;
    }
    void draggingAHandle()
    {
        QFETCH(int, type);
        QFETCH(bool, absolute);
        VectorMask *mask = addMask(sliceA, {{0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1}}, {0, type});
        if (absolute) {
            mask->absoluteCoordinates.setBoolValue(true);
            sliceA->invalidateGeometry();
            sliceA->updateGeometry();
        }
        // Absolute masks hold map units: the node sits where it was on the map.
        auto toMap = [&](const QPointF &q) { return absolute ? q : mapOf(sliceA, q); };
        const VectorFigureNode before = mask->nodes[1];
        QCOMPARE(toMap(before.point), mapOf(sliceA, QPointF(0.9, 0.9)));
        click(toolButton("BEZIER"));
        QSignalSpy painted(canvas, &Canvas::endPaint);
        canvas->refresh();
        QVERIFY(ProgressWait::waitFor([&] { return !painted.isEmpty(); }, 10000));
        QCOMPARE(bezierAgent()->handles().size(), 2);

        // Handle 1 of node 1, hovered, pressed and dragged 0.05 left and up.
        const QPointF handle = toMap(before.handleIn);
        const QPointF offset(-0.05, 0.05);
        move(handle);
        QCOMPARE(bezierAgent()->hovered(), 0);
        QCOMPARE(canvas->cursorShape(), int(Qt::PointingHandCursor));
        const int demands = demandsDuring([&] {
            press(handle);
            move(handle + offset / 2);
            move(handle + offset);
            release(handle + offset);
        });
        QCOMPARE(demands, 1);
        const VectorFigureNode after = masksOf(sliceA).first()->nodes[1];
        const QPointF pixelOffset = canvas->viewToMap(canvas->mapToView(handle + offset).toPoint())
                                    - canvas->viewToMap(canvas->mapToView(handle).toPoint());
        QVERIFY2(near(toMap(after.handleIn), handle + pixelOffset, 1e-4),
                 qPrintable(describe(toMap(after.handleIn)) + " vs " + describe(handle + pixelOffset)));
        QCOMPARE(after.point, before.point);
        if (type == 1) {
            QCOMPARE(after.handleOut, before.handleOut);
            return;
        }
        // The other handle: opposite, at its old distance from the point.
        const QLineF in(after.point, after.handleIn);
        const QLineF out(after.point, after.handleOut);
        QVERIFY(std::abs(out.length() - QLineF(before.point, before.handleOut).length()) < 1e-9);
        QVERIFY2(std::abs(in.angleTo(out) - 180.0) < 1e-6, qPrintable(QString::number(in.angleTo(out))));
    }

    void theButtonsFollowTheCurrentNode()
    {
        VectorMask *mask = addMask(sliceA, {{0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1}}, {0, 1, 2});
        click(toolButton("BEZIER"));
        // Node 1 selected, node 2 (smooth) made current: bezier2 shows and
        // nothing changes type.
        selectNodes(sliceA, {{0.9, 0.9}});
        canvas->setCurrentMaskPoint(sliceA, 2, 0);
        QCoreApplication::processEvents();
        QVERIFY(settingsButton("bezier2")->isChecked());
        QVERIFY(!settingsButton("bezier1")->isChecked() && !settingsButton("linearCorner")->isChecked());
        QCOMPARE(int(mask->nodes[1].type), 1);
        QCOMPARE(int(mask->nodes[2].type), 2);
        // A press on node 3 (a corner) makes it current: linear shows.
        clickAt(mapOf(sliceA, QPointF(0.1, 0.1)));
        QCOMPARE(canvas->currentPointRef().index, 3);
        QVERIFY(settingsButton("linearCorner")->isChecked());
        QCOMPARE(int(mask->nodes[1].type), 1);
        QCOMPARE(int(mask->nodes[3].type), 0);
    }

    // The faults: records kept across an edit that removed what they name.
    void aHandleOfARemovedMaskIsLeftAlone()
    {
        VectorMask *first = addMask(sliceA, {{0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}}, {0, 2});
        Q_UNUSED(first)
        click(toolButton("BEZIER"));
        const QPointF handle = mapOf(sliceA, masksOf(sliceA).first()->nodes[1].handleIn);
        move(handle);
        QCOMPARE(bezierAgent()->hovered(), 0);
        press(handle);
        // The mask goes (an undo, or a removal by another way) before the drag.
        clearMasks(sliceA);
        addMask(sliceA, {{0.2, 0.2}, {0.4, 0.2}, {0.3, 0.4}});
        const QVector<VectorFigureNode> untouched = masksOf(sliceA).first()->nodes;
        move(handle + QPointF(0.05, 0.05));
        release(handle + QPointF(0.05, 0.05));
        QCOMPARE(masksOf(sliceA).first()->nodes.size(), untouched.size());
        for (int i = 0; i < untouched.size(); ++i) {
            QCOMPARE(masksOf(sliceA).first()->nodes[i].handleIn, untouched[i].handleIn);
            QCOMPARE(masksOf(sliceA).first()->nodes[i].handleOut, untouched[i].handleOut);
        }
        // The undo path: the slice itself is rebuilt.
        click(toolButton("MASKNEW"));
        settleHistory();
        addMask(sliceA, {{0.5, 0.5}, {0.7, 0.5}, {0.6, 0.7}}, {1});
        HistoryStack::demandState();
        settleHistory();
        click(toolButton("BEZIER"));
        const QPointF h2 = mapOf(sliceA, masksOf(sliceA).at(1)->nodes[0].handleIn);
        move(h2);
        QVERIFY(bezierAgent()->hovered() >= 0);
        press(h2);
        project->undo();
        findSlices();
        QCOMPARE(masksOf(sliceA).size(), 1);
        move(h2 + QPointF(0.03, 0.0));
        release(h2 + QPointF(0.03, 0.0));
        QCOMPARE(masksOf(sliceA).size(), 1);
    }

    void aFigureWhoseSliceWentIsDropped()
    {
        Area *extra = project->newQuadArea();
        extra->setName(QStringLiteral("C"));
        extra->setOutputCorners(mapSquare(0.05, 0.75, 0.2));
        project->addPrimitive(extra);
        extra->invalidateGeometry();
        extra->updateGeometry();
        canvas->resetPointCache();
        ButtonWidget *add = settingsButton("addMaskFigure");
        click(add);
        clickAt(QPointF(0.1, 0.8));
        QCOMPARE(maskAgent()->slice(), extra);
        clickAt(QPointF(0.2, 0.8));
        clickAt(QPointF(0.15, 0.9));
        // The slice goes while its figure is entered: the project change
        // ends the entry, and its points go with the slice.
        project->deletePrimitives({extra->id()});
        QVERIFY(maskAgent()->points().isEmpty());
        QVERIFY(!maskAgent()->isEntering() && !maskAgent()->addMode());
        QVERIFY(!add->isChecked());
        QVERIFY(!project->gestureInProgress());
        doubleClickAt(QPointF(0.15, 0.85));
        for (Area *slice : project->areas(false))
            QVERIFY2(slice->outputMasks().isEmpty(), qPrintable(slice->name()));

        // An insertion point on a slice that goes before the press: nothing
        // lands in the mask of the same index of the slice made current.
        for (Area *slice : {sliceA.data(), sliceB.data()})
            addMask(slice, {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}});
        Area *other = project->newQuadArea();
        other->setName(QStringLiteral("D"));
        other->setOutputCorners(mapSquare(0.05, 0.75, 0.2));
        project->addPrimitive(other);
        addMask(other, {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}});
        const QPointF edge = other->mapFromUnitSquare(QPointF(0.5, 0.1), false);
        move(edge);
        QCOMPARE(maskAgent()->insertMask(), 0);
        QCOMPARE(maskAgent()->slice(), other);
        project->deletePrimitives({other->id()});
        // Pressed where the pointer already was: no move comes first.
        QTest::mouseEvent(QTest::MousePress, window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at(edge),
                          MoveGapMs);
        release(edge);
        QCOMPARE(maskAgent()->insertMask(), -1);
        for (Area *slice : {sliceA.data(), sliceB.data()}) {
            QCOMPARE(masksOf(slice).size(), 1);
            QCOMPARE(masksOf(slice).first()->nodes.size(), 3);
        }
    }
};

KORBO_TEST_GUI_MAIN(TstToolMasks)
#include "tst_toolmasks.moc"
