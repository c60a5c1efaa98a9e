// The editor's tools in the real main window under Xvfb, driven with QTest on
// the tool buttons and the canvas: which buttons each edit mode shows and
// the fallback to Select, enabling by the current item, read-only views for
// a locked slice, the Select tool's settings bar and its rectangle and lasso
// selection, Ctrl bypassing the agents, one undo request per handled
// release, and the Color tool's parameters.
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "editor/tools/BaseTool.h"
#include "editor/tools/BoxSelectingAgent.h"
#include "editor/tools/IToolAgent.h"
#include "editor/tools/MoveTool.h"
#include "editor/tools/PolySelectingAgent.h"
#include "editor/tools/ToolsController.h"

#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/HistoryStack.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ParametersView.h"
#include "widgets/ToolsPanelWidget.h"

#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QHBoxLayout>
#include <QWheelEvent>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

namespace {

// Counts the guide overlay's registration events that reach a window.
class GuideEventCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Type(Canvas::GuideElementEventType))
            ++count;
        return false;
    }
};

// An agent that writes down what reaches it and takes what it is told to.
struct RecordingAgent : IToolAgent
{
    QStringList calls;
    bool take = false;
    // Calls taken while `take` is off.
    QStringList takes;
    void note(const QString &call, bool *handled)
    {
        calls << call;
        if (handled)
            *handled = take || takes.contains(call);
    }
    void prepare() override { calls << QStringLiteral("prepare"); }
    void paintDownLayer(QPainter *) override { calls << QStringLiteral("down"); }
    void paintTopLayer(QPainter *) override { calls << QStringLiteral("top"); }
    void keyPress(QKeyEvent *, bool *handled) override { note(QStringLiteral("key"), handled); }
    void keyRelease(QKeyEvent *, bool *handled) override { note(QStringLiteral("keyup"), handled); }
    void mousePress(QPointF, Qt::MouseButtons, bool *handled) override { note(QStringLiteral("press"), handled); }
    void mouseDblPress(QPointF, Qt::MouseButtons, bool *handled) override { note(QStringLiteral("dbl"), handled); }
    void mouseMove(QPointF, Qt::MouseButtons, bool *handled) override { note(QStringLiteral("move"), handled); }
    void mouseDrag(QPointF, Qt::MouseButtons, bool *handled) override { note(QStringLiteral("drag"), handled); }
    void mouseRelease(QPointF, Qt::MouseButtons, bool *handled) override { note(QStringLiteral("release"), handled); }
    void mouseWheel(double delta, Qt::MouseButtons, bool *handled) override
    {
        note(QStringLiteral("wheel %1").arg(delta), handled);
    }
};

// A tool of every mode with a recording agent and a settings bar of two
// widgets around a gap.
class RecordingTool : public BaseTool
{
public:
    RecordingTool()
        : BaseTool(QStringLiteral("Probe"), QStringLiteral("PROBE"), QImage())
    {
    }
    IToolAgent *agent() override { return &recorder; }
    int modeMask() override { return -1; }
    bool isUsableFor(MapPrimitive *) override { return true; }
    QList<QWidget *> settingsWidgets() override { return {new QWidget, nullptr, new QWidget}; }
    void activate() override { ++activations; }
    void deactivate() override { ++deactivations; }

    RecordingAgent recorder;
    int activations = 0;
    int deactivations = 0;
};

// A square slice in map coordinates, corners in the primitives' order:
// left top, right top, right bottom, left bottom (y up).
QPolygonF mapSquare(double x0, double y0, double side)
{
    return QPolygonF({QPointF(x0, y0 + side), QPointF(x0 + side, y0 + side), QPointF(x0 + side, y0), QPointF(x0, y0)});
}

} // namespace

class TstToolFramework : public QObject, public ToolWindow
{
    Q_OBJECT
    Area *slice = nullptr;

    MoveTool *moveTool() const { return static_cast<MoveTool *>(tools->moveTool()); }

    int selectedCount() const
    {
        const QList<CanvasPointIndex> &s = canvas->cache().selection;
        return QSet<CanvasPointIndex>(s.begin(), s.end()).size();
    }
    // Output map, slice mode, the Select tool in normal mode, the slice
    // current, unlocked and at (0.3, 0.3)-(0.7, 0.7), nothing selected.
    void reset()
    {
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(true);
        click(toolButton("SELECT"));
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
        canvas->clearSelection();
        QCoreApplication::processEvents();
        QCOMPARE(tools->currentTool(), tools->moveTool());
        QCOMPARE(moveTool()->selectMode(), int(MoveTool::NormalMode));
    }

private slots:
    void initTestCase() { QVERIFY(startWindow()); }
    void init() { reset(); }
    void cleanupTestCase()
    {
        closeWindow();
    }

    void buttonsInToolOrderWithTheirLooks()
    {
        QStringList ids;
        for (BaseTool *tool : tools->tools())
            ids << tool->id;
        // The table's order: the tools of later work take their places between these.
        QCOMPARE(ids, (QStringList{QStringLiteral("SELECT"), QStringLiteral("MASKNEW"), QStringLiteral("IMAGEMASK"),
                                   QStringLiteral("TRANSFORM"), QStringLiteral("SPLIT"), QStringLiteral("AREABEZIER"),
                                   QStringLiteral("BEZIER"), QStringLiteral("WARP"), QStringLiteral("BLEND"),
                                   QStringLiteral("COLOR")}));
        ButtonWidget *select = toolButton("SELECT");
        QVERIFY(select && select->isChecked());
        QCOMPARE(select->text(), QStringLiteral("Select"));
        QCOMPARE(select->width(), 116);
        QCOMPARE(toolButton("COLOR")->text(), QStringLiteral("Color"));
        QVERIFY(!tools->moveTool()->icon.isNull());
        QVERIFY(!tools->toolById(QStringLiteral("COLOR"))->icon.isNull());
        // The tool bar holds the buttons in creation order, in rows that
        // read left to right.
        const QWidget *color = toolButton("COLOR");
        QVERIFY(select->y() < color->y() || (select->y() == color->y() && select->x() < color->x()));
        QCOMPARE(m_editor->context.toolsController(), tools);
    }

    void visibleButtonsPerModeBit_data()
    {
        QTest::addColumn<bool>("inputMap");
        QTest::addColumn<bool>("sliceMode");
        QTest::addColumn<bool>("colorShown");
        QTest::newRow("output, slice (2)") << false << true << true;
        QTest::newRow("input, slice (1)") << true << true << false;
        QTest::newRow("output, mask (4)") << false << false << false;
        QTest::newRow("input, mask (8)") << true << false << false;
    }
    void visibleButtonsPerModeBit()
    {
        QFETCH(bool, inputMap);
        QFETCH(bool, sliceMode);
        QFETCH(bool, colorShown);
        click(toolButton("COLOR"));
        QCOMPARE(tools->currentTool()->id, QStringLiteral("COLOR"));
        tools->toolBar()->inputToggle(inputMap);
        tools->toolBar()->modeToggle(sliceMode);
        QCOMPARE(project->inputMode(), inputMap);
        QCOMPARE(project->editMode(), sliceMode ? 0 : 1);
        QVERIFY(toolButton("SELECT")->isVisible());
        QCOMPARE(toolButton("COLOR")->isVisible(), colorShown);
        // Hiding the current tool makes Select current, its button checked.
        const char *current = colorShown ? "COLOR" : "SELECT";
        QCOMPARE(tools->currentTool()->id, QLatin1String(current));
        QVERIFY(toolButton(current)->isChecked());
        QCOMPARE(toolButton("COLOR")->isChecked(), colorShown);
    }

    void aCurrentGroupDisablesColor()
    {
        click(toolButton("COLOR"));
        QCOMPARE(tools->currentTool()->id, QStringLiteral("COLOR"));
        auto *group = new GroupPrimitives(&m_editor->context);
        project->addPrimitive(group);
        project->setCurrentPrimitive(group);
        emit project->currentPrimitiveChanged();
        QVERIFY(!toolButton("COLOR")->isEnabled());
        QVERIFY(toolButton("SELECT")->isEnabled());
        QCOMPARE(tools->currentTool(), tools->moveTool());
        QVERIFY(toolButton("SELECT")->isChecked());
        QVERIFY(!toolButton("COLOR")->isChecked());
        // A click on the disabled button changes nothing.
        click(toolButton("COLOR"));
        QCOMPARE(tools->currentTool(), tools->moveTool());

        project->setCurrentPrimitive(slice);
        emit project->currentPrimitiveChanged();
        QVERIFY(toolButton("COLOR")->isEnabled());
        project->deletePrimitive(group);
    }

    void aLockedSliceMakesTheViewsReadOnly()
    {
        ParametersView *views[] = {tools->toolParametersView(), tools->inputParametersView(),
                                   tools->outputParametersView()};
        for (ParametersView *v : views)
            QVERIFY(v && !v->isReadOnly());
        QCOMPARE(tools->inputParametersView()->parameters(), slice->inputCornerParameters());
        QCOMPARE(tools->outputParametersView()->parameters(), slice->outputCornerParameters());
        slice->setLockedWithLinked(true);
        emit project->currentPrimitiveChanged();
        for (ParametersView *v : views)
            QVERIFY(v->isReadOnly());
        slice->setLockedWithLinked(false);
        emit project->currentPrimitiveChanged();
        for (ParametersView *v : views)
            QVERIFY(!v->isReadOnly());
    }

    void noCurrentItemEmptiesTheViews()
    {
        project->setCurrentPrimitive(nullptr);
        emit project->currentPrimitiveChanged();
        QVERIFY(tools->toolParametersView()->parameters().isEmpty());
        QVERIFY(tools->inputParametersView()->parameters().isEmpty());
        QVERIFY(tools->outputParametersView()->parameters().isEmpty());
        // The buttons keep their state without a current item.
        QVERIFY(toolButton("COLOR")->isEnabled());
    }

    void aProjectChangeWithoutAUsableItemResetsToSelect()
    {
        // Input map in mask mode, then the project changes under the tools
        // and leaves no current item: output map, slice mode, Select.
        tools->toolBar()->inputToggle(true);
        tools->toolBar()->modeToggle(false);
        project->setCurrentPrimitive(nullptr);
        emit project->projectChanged();
        QVERIFY(!project->inputMode());
        QCOMPARE(project->editMode(), 0);
        QCOMPARE(tools->currentTool(), tools->moveTool());

        click(toolButton("COLOR"));
        QCOMPARE(tools->currentTool()->id, QStringLiteral("COLOR"));
        emit project->projectChanged();
        QCOMPARE(tools->currentTool(), tools->moveTool());
        QVERIFY(toolButton("SELECT")->isChecked());
        // With a usable item the current tool stays.
        project->setCurrentPrimitive(slice);
        click(toolButton("COLOR"));
        emit project->projectChanged();
        QCOMPARE(tools->currentTool()->id, QStringLiteral("COLOR"));
    }

    void theSelectSettingsBarIsMadeAtEachSwitchOn()
    {
        GuideEventCounter guide;
        window()->installEventFilter(&guide);
        QPointer<ButtonWidget> rect = settingsButton("selectRect");
        QVERIFY(rect);
        QCOMPARE(rect->size(), QSize(46, 46));
        QVERIFY(settingsButton("selectNormal")->isChecked());
        click(rect);
        QCOMPARE(moveTool()->selectMode(), int(MoveTool::RectangleMode));
        QCOMPARE(tools->currentTool()->agent(), static_cast<IToolAgent *>(moveTool()->boxAgent()));
        click(settingsButton("selectFree"));
        QCOMPARE(tools->currentTool()->agent(), static_cast<IToolAgent *>(moveTool()->polyAgent()));
        QVERIFY(!settingsButton("selectNormal")->isChecked());

        // The checked Select button clicked again: new buttons, normal mode.
        click(toolButton("SELECT"));
        QCOMPARE(moveTool()->selectMode(), int(MoveTool::NormalMode));
        QVERIFY(!tools->currentTool()->agent());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!rect);
        QHBoxLayout *bar = tools->settingsBar();
        QCOMPARE(bar->count(), 3);
        QCOMPARE(bar->spacing(), 2);
        for (int i = 0; i < bar->count(); ++i)
            QCOMPARE(bar->itemAt(i)->widget()->property("GUIDE_ELM_ID").toString(),
                     QStringLiteral("GUIDE_TOOL_SETTINGS_BAR"));
        QVERIFY(settingsButton("selectNormal")->isChecked());
        QCOMPARE(guide.count, 3);

        // The Color tool has none; its switch-on empties the bar.
        click(toolButton("COLOR"));
        QCOMPARE(bar->count(), 0);
        window()->removeEventFilter(&guide);
    }

    void selection_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QPolygonF>("path"); // press, moves, release; map units
        QTest::addColumn<int>("modifiers"); // held at the release
        QTest::addColumn<bool>("lockX");
        QTest::addColumn<int>("expected");

        const QPolygonF downRight(QVector<QPointF>{{0.2, 0.8}, {0.5, 0.5}, {0.8, 0.2}, {0.8, 0.2}});
        const QPolygonF upLeft(QVector<QPointF>{{0.8, 0.2}, {0.5, 0.5}, {0.2, 0.8}, {0.2, 0.8}});
        const QPolygonF halfBox(QVector<QPointF>{{0.2, 0.8}, {0.5, 0.5}, {0.5, 0.2}, {0.5, 0.2}});
        const QPolygonF click(QVector<QPointF>{{0.1, 0.1}, {0.1, 0.1}});
        const QPolygonF lasso(QVector<QPointF>{
            {0.2, 0.2}, {0.5, 0.1}, {0.8, 0.2}, {0.9, 0.5}, {0.8, 0.8}, {0.5, 0.9}, {0.2, 0.8}, {0.2, 0.8}});
        const int none = int(Qt::NoModifier);
        const int shift = int(Qt::ShiftModifier);
        // The two right corners are selected before each row; the rows say
        // how many are selected after.
        QTest::newRow("box down-right") << "selectRect" << downRight << none << false << 4;
        QTest::newRow("box up-left") << "selectRect" << upLeft << none << false << 4;
        QTest::newRow("box over the left half replaces") << "selectRect" << halfBox << none << false << 2;
        QTest::newRow("box click clears") << "selectRect" << click << none << false << 0;
        QTest::newRow("box click with Shift keeps") << "selectRect" << click << shift << false << 2;
        QTest::newRow("box with X held selects nothing") << "selectRect" << downRight << none << true << 0;
        QTest::newRow("lasso around the slice") << "selectFree" << lasso << none << false << 4;
        QTest::newRow("lasso click selects nothing") << "selectFree" << click << none << false << 0;
        QTest::newRow("lasso click with Shift keeps") << "selectFree" << click << shift << false << 2;
    }
    void selection()
    {
        QFETCH(QString, mode);
        QFETCH(QPolygonF, path);
        QFETCH(int, modifiers);
        QFETCH(bool, lockX);
        QFETCH(int, expected);
        click(settingsButton(qPrintable(mode)));
        canvas->selectPointsInRect(QRectF(QPointF(0.6, 0.2), QPointF(0.8, 0.8)));
        QCOMPARE(selectedCount(), 2);
        if (lockX)
            QTest::keyPress(canvas, Qt::Key_X);
        press(path.first());
        for (int i = 1; i + 1 < path.size(); ++i)
            move(path[i]);
        release(path.last(), Qt::LeftButton, Qt::KeyboardModifiers(modifiers));
        if (lockX)
            QTest::keyRelease(canvas, Qt::Key_X);
        QVERIFY(!moveTool()->boxAgent()->isActive());
        QVERIFY(!moveTool()->polyAgent()->isActive());
        QCOMPARE(selectedCount(), expected);
        if (QTest::currentDataTag() == QLatin1String("box over the left half replaces")) {
            const int entry = canvas->entryIndexOfId(slice->id());
            for (const CanvasPointIndex &r : canvas->cache().selection) {
                QCOMPARE(r.entry, entry);
                QVERIFY(r.point == 0 || r.point == 3); // the left corners
            }
        }
    }

    void aPressOnACornerGoesToTheCanvas()
    {
        click(settingsButton("selectRect"));
        const QPointF corner(0.7, 0.7);
        press(corner);
        QVERIFY(!moveTool()->boxAgent()->isActive());
        move(QPointF(0.75, 0.7));
        release(QPointF(0.75, 0.7));
        QVERIFY(!moveTool()->boxAgent()->isActive());
        // Right top corner (1) dragged by the canvas's own editing.
        const QList<Parameter *> &p = slice->outputCornerParameters();
        QVERIFY2(qAbs(p[2]->normalizedValue() - 0.75) < 0.01, qPrintable(QString::number(p[2]->normalizedValue())));
        QVERIFY(qAbs(p[3]->normalizedValue() - 0.7) < 0.01);
    }

    void ctrlDragNeverReachesTheAgent()
    {
        click(settingsButton("selectRect"));
        const QPointF offsetBefore = canvas->viewOffset();
        press(QPointF(0.1, 0.9), Qt::LeftButton, Qt::ControlModifier);
        QVERIFY(!moveTool()->boxAgent()->isActive());
        move(QPointF(0.2, 0.8), Qt::NoButton, Qt::ControlModifier);
        QVERIFY(!moveTool()->boxAgent()->isActive());
        release(QPointF(0.2, 0.8), Qt::LeftButton, Qt::ControlModifier);
        // The canvas's own editing got the drag: nothing under the pointer, so it panned.
        QVERIFY(canvas->viewOffset() != offsetBefore);
        // Without Ctrl the same press starts a rectangle.
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        press(QPointF(0.1, 0.9));
        QVERIFY(moveTool()->boxAgent()->isActive());
        release(QPointF(0.1, 0.9));
    }

    void aHandledReleaseAsksForOneUndoState()
    {
        HistoryStack *history = ProjectHistory::stackOf(project);
        QVERIFY(history);
        QSignalSpy demands(history, &HistoryStack::addStateDemand);
        click(settingsButton("selectRect"));
        press(QPointF(0.2, 0.8));
        move(QPointF(0.5, 0.5));
        move(QPointF(0.8, 0.2));
        QCOMPARE(demands.count(), 0);
        release(QPointF(0.8, 0.2));
        QCOMPARE(selectedCount(), 4);
        QCOMPARE(demands.count(), 1);
    }

    void colorShowsTheCurrentSlicesColourCorrection()
    {
        click(toolButton("COLOR"));
        ParametersView *view = tools->toolParametersView();
        QList<Parameter *> expected = *slice->parameters();
        expected << slice->colourParameters();
        QCOMPARE(view->parameters(), expected);
        QCOMPARE(slice->colourParameters().size(), 10);
        QCOMPARE(slice->colourParameters().first(), slice->opacityParameter());
        QVERIFY(slice->opacityParameter()->startsGroup());
        QCOMPARE(slice->opacityParameter()->groupCaption(), QStringLiteral("Color correction"));

        // The slice's own parameters ask for an undo state through the tool;
        // the colour correction does not go through it.
        HistoryStack *history = ProjectHistory::stackOf(project);
        QSignalSpy demands(history, &HistoryStack::addStateDemand);
        slice->gammaParameter()->setDoubleValue(2.0);
        QCOMPARE(demands.count(), 0);
        Parameter *rectangleInput = slice->rectangleInputParameter();
        rectangleInput->setBoolValue(!rectangleInput->toBool());
        QCOMPARE(demands.count(), 1);
        rectangleInput->setBoolValue(!rectangleInput->toBool());

        // Another slice made current shows its own.
        Area *other = project->newQuadArea();
        project->addPrimitive(other);
        project->setCurrentPrimitive(other);
        emit project->currentPrimitiveChanged();
        QCOMPARE(tools->currentTool()->id, QStringLiteral("COLOR"));
        QVERIFY(view->parameters().contains(other->opacityParameter()));
        QVERIFY(!view->parameters().contains(slice->opacityParameter()));

        // An undo rebuilds the items: the view follows the rebuilt ones.
        QTRY_VERIFY_WITH_TIMEOUT(!history->hasPending(), 5000);
        QVERIFY(history->count() >= 2);
        project->undo();
        auto *restored = qobject_cast<Area *>(project->currentPrimitive());
        QVERIFY(restored);
        QTRY_VERIFY(view->parameters().contains(restored->opacityParameter()));
        QCOMPARE(view->parameters().size(), restored->parameters()->size() + 10);
    }

    // Last: the probe tool stays in the tool bar.
    // An agent that takes a press and none of the drag's steps: the drag
    // is still its gesture, and the canvas neither pans nor moves points.
    // Left untaken, the same drag pans the view.
    void aTakenPressOwnsItsDrag()
    {
        auto *probe = new RecordingTool;
        tools->addTool(probe);
        click(tools->button(probe));
        QCOMPARE(tools->currentTool(), probe);
        probe->recorder.takes = QStringList{QStringLiteral("press")};
        const QPolygonF corners = slice->absoluteOutputPolygon();
        const QPointF offset = canvas->viewOffset();
        drag(QPointF(0.1, 0.1), QPointF(0.2, 0.15));
        QVERIFY(probe->recorder.calls.contains(QStringLiteral("drag")));
        QCOMPARE(canvas->viewOffset(), offset);
        QCOMPARE(slice->absoluteOutputPolygon(), corners);
        probe->recorder.takes.clear();
        drag(QPointF(0.1, 0.1), QPointF(0.2, 0.15));
        QVERIFY(canvas->viewOffset() != offset);
        QCOMPARE(slice->absoluteOutputPolygon(), corners);
        click(toolButton("SELECT"));
    }

    void everyCanvasEventReachesTheAgentOfTheCurrentTool()
    {
        auto *probe = new RecordingTool;
        tools->addTool(probe);
        RecordingAgent &agent = probe->recorder;
        click(tools->button(probe));
        QCOMPARE(tools->currentTool(), probe);
        QCOMPARE(probe->activations, 1);
        QHBoxLayout *bar = tools->settingsBar();
        QCOMPARE(bar->count(), 3);
        QVERIFY(bar->itemAt(0)->widget() && bar->itemAt(2)->widget());
        QVERIFY(bar->itemAt(1)->spacerItem());
        QCOMPARE(bar->itemAt(1)->spacerItem()->sizeHint().width(), 4);

        // One paint pass: the three layers in order.
        QSignalSpy painted(canvas, &Canvas::endPaint);
        agent.calls.clear();
        canvas->glCanvas()->update();
        QVERIFY(ProgressWait::waitFor([&] { return !painted.isEmpty(); }, 10000));
        const int first = agent.calls.indexOf(QStringLiteral("prepare"));
        QVERIFY(first >= 0);
        QCOMPARE(agent.calls.mid(first, 3), (QStringList{"prepare", "down", "top"}));

        auto input = [&agent](QStringList seen) {
            seen.removeAll(QStringLiteral("prepare"));
            seen.removeAll(QStringLiteral("down"));
            seen.removeAll(QStringLiteral("top"));
            return seen;
        };
        // Mouse and keys, left unhandled: the canvas's own handling follows.
        agent.calls.clear();
        press(QPointF(0.1, 0.1));
        move(QPointF(0.15, 0.1));
        release(QPointF(0.15, 0.1));
        QTest::keyClick(canvas, Qt::Key_A);
        QTest::mouseEvent(QTest::MouseDClick, window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          at(QPointF(0.1, 0.1)), MoveGapMs);
        // Repeats of one kind in a row count once (the canvas may add a move
        // or a drag of its own).
        QStringList seen;
        for (const QString &call : input(agent.calls)) {
            if (seen.isEmpty() || seen.last() != call)
                seen << call;
        }
        QVERIFY2(seen.mid(0, 4) == (QStringList{"move", "press", "drag", "release"}),
                 qPrintable(seen.join(QLatin1Char(' '))));
        QVERIFY(seen.indexOf(QStringLiteral("keyup")) == seen.indexOf(QStringLiteral("key")) + 1);
        QVERIFY(seen.contains(QStringLiteral("dbl")));

        // The wheel: 120 a notch; taken, the canvas does not zoom.
        auto wheel = [this] {
            const QPointF pos = QPointF(canvas->glCanvas()->pos()) + canvas->mapToView(QPointF(0.5, 0.5));
            QWheelEvent event(pos, QPointF(canvas->mapToGlobal(pos.toPoint())), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(canvas, &event);
        };
        const QPointF scale = canvas->viewScale();
        agent.calls.clear();
        agent.take = true;
        wheel();
        QCOMPARE(input(agent.calls), QStringList{"wheel 120"});
        QCOMPARE(canvas->viewScale(), scale);
        agent.take = false;
        wheel();
        QVERIFY(canvas->viewScale() != scale);

        // Switched off: deactivated, its settings go, nothing reaches it.
        click(toolButton("SELECT"));
        QCOMPARE(probe->deactivations, 1);
        QCOMPARE(bar->count(), 3); // the Select tool's buttons
        agent.calls.clear();
        press(QPointF(0.1, 0.1));
        release(QPointF(0.1, 0.1));
        QVERIFY(agent.calls.isEmpty());
    }
};

KORBO_TEST_GUI_MAIN(TstToolFramework)
#include "tst_toolframework.moc"
