// The Transform tool in the real main window, driven with QTest on its
// button and the GL canvas; the effect is read back from the corners'
// Parameters and the masks' nodes: the points it selects when switched on,
// the frame's handles (edges, corners with Shift and Alt, rotation, the
// anchor with its snapping and the selector), the inside drag with its undo
// state, three-corner slices, group members, vector masks, Ctrl-drags and
// an undo in the middle of a drag.
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "editor/tools/MaskNodeRef.h"
#include "editor/tools/ToolsController.h"
#include "editor/tools/TransformAgent.h"
#include "editor/tools/TransformTool.h"

#include "app/COLORS.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/HistoryStack.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/SelectorParameter.h"
#include "model/VectorMask.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ToolsPanelWidget.h"

#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

QPolygonF mapRect(double x0, double y0, double w, double h)
{
    return QPolygonF({QPointF(x0, y0 + h), QPointF(x0 + w, y0 + h), QPointF(x0 + w, y0), QPointF(x0, y0)});
}

bool near(const QPointF &a, const QPointF &b, double eps)
{
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps;
}

QString show(const QPointF &p)
{
    return QStringLiteral("(%1, %2) ").arg(p.x(), 0, 'f', 6).arg(p.y(), 0, 'f', 6);
}

// Turns p about a counter-clockwise on the screen (view y grows downwards).
QPointF turned(const QPointF &p, const QPointF &a, double degrees)
{
    const double r = degrees * M_PI / 180.0;
    const QPointF d = p - a;
    return a + QPointF(d.x() * std::cos(r) + d.y() * std::sin(r), -d.x() * std::sin(r) + d.y() * std::cos(r));
}

// The Selected colour on the frame's top edge near top (view pixels).
bool hasFrameColour(const QImage &after, const QPointF &top, double ratio)
{
    const QColor selected = COLORS::instance()->selected();
    bool found = false;
    for (int dy = -2; dy <= 2 && !found; ++dy) {
        const QColor c = after.pixelColor(QPoint(int(top.x() * ratio), int((top.y() + dy) * ratio)));
        // The line is 1.5 pixels wide on a fractional row: a pixel it
        // covers mostly shows the colour blended with the dark canvas.
        const double k = double(c.red()) / std::max(1, selected.red());
        found = k > 0.6 && k < 1.05 && std::abs(c.green() - k * selected.green() - (1 - k) * 34) < 16
                && std::abs(c.blue() - k * selected.blue() - (1 - k) * 34) < 16;
    }
    return found;
}

} // namespace

class TstToolTransform : public QObject, public ToolWindow
{
    Q_OBJECT
    Area *slice = nullptr;

    TransformTool *tool() const { return static_cast<TransformTool *>(tools->toolById(QStringLiteral("TRANSFORM"))); }
    TransformAgent *agent() const { return tool()->transformAgent(); }
    void mouse(QTest::MouseAction action, const QPoint &view, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouseAt(action, atView(view), Qt::LeftButton, modifiers);
    }
    void hover(const QPoint &view, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouseAt(QTest::MouseMove, atView(view), Qt::NoButton, modifiers);
    }
    // A drag in view pixels, as the fixture's hand makes it.
    void drag(const QPoint &from, const QPoint &by, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        dragWindow(atView(from), atView(from + by), modifiers);
    }
    QPoint handleAt(int i) const { return agent()->handleRect(i).center().toPoint(); }
    // Corner k of a primitive on the output map, in view pixels, from its
    // absolute polygon (the Parameters seen through any group).
    QPointF cornerView(MapPrimitive *p, int k) const
    {
        p->invalidateGeometry();
        p->updateGeometry();
        return canvas->mapToView(p->absoluteOutputPolygon().value(k));
    }
    QPointF cornerParameter(MapPrimitive *p, int k) const
    {
        const QList<Parameter *> &c = p->outputCornerParameters();
        return QPointF(c[2 * k]->toDouble(), c[2 * k + 1]->toDouble());
    }
    QList<QPointF> cornersView(MapPrimitive *p) const
    {
        QList<QPointF> list;
        for (int k = 0; k < p->cornerCount(); ++k)
            list << cornerView(p, k);
        return list;
    }
    // The number of undo states once every change is announced and the
    // pending state stored.
    int settledStates()
    {
        waitForHistory();
        return ProjectHistory::stackOf(project)->count();
    }
    void switchOn()
    {
        click(toolButton("SELECT"));
        click(toolButton("TRANSFORM"));
        QCoreApplication::processEvents();
        QCOMPARE(tools->currentTool(), tool());
        agent()->recomputeBounds();
    }
    VectorMask *addMask(bool absolute)
    {
        auto *mask = new VectorMask(slice, VectorMask::OutputSide);
        const QVector<QPointF> unit = {QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.8, 0.8), QPointF(0.2, 0.8)};
        for (const QPointF &u : unit) {
            const QPointF at = absolute ? slice->mapFromUnitSquare(u, false) : u;
            VectorFigureNode node;
            node.point = at;
            node.handleIn = at + QPointF(-0.01, 0.02);
            node.handleOut = at + QPointF(0.03, -0.01);
            mask->appendNode(node);
        }
        for (int i = 0; i < unit.size(); ++i)
            mask->setNodeType(i, VectorFigureNode::Bezier);
        mask->absoluteCoordinates.setBoolValue(absolute);
        slice->addMask(mask);
        slice->invalidateGeometry();
        slice->updateGeometry();
        canvas->resetPointCache();
        return mask;
    }
    void clearMasks()
    {
        for (VectorMask *mask : slice->masks(0) + slice->masks(1)) {
            slice->takeMask(mask);
            delete mask;
        }
    }

    // Output map, slice mode, the first slice alone and current, a square
    // from 0.3 to 0.7, nothing selected, the map fitted.
    void reset()
    {
        click(toolButton("SELECT"));
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(true);
        slice = qobject_cast<Area *>(project->areas().value(0));
        QVERIFY(slice);
        clearMasks();
        slice->setLocked(false);
        slice->setCornerCount(4);
        slice->setOutputCorners(mapRect(0.3, 0.3, 0.4, 0.4));
        slice->invalidateGeometry();
        slice->updateGeometry();
        project->setCurrentPrimitive(slice);
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->resetPointCache();
        canvas->clearSelection();
        tool()->anchorSelector()->setValue(int(TransformTool::CenterAnchor));
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() { QVERIFY(startWindow()); }
    void init() { reset(); }
    void cleanupTestCase()
    {
        closeWindow();
    }

    void theButtonAndTheSelector()
    {
        ButtonWidget *b = toolButton("TRANSFORM");
        QVERIFY(b && b->isVisible());
        QCOMPARE(b->text(), QStringLiteral("Transform"));
        QCOMPARE(b->statusTip(), QStringLiteral("Tool for transforming(moving, scaling, rotation) a group of selected "
                                                "points. By default it is all points of the current slice."));
        // Every map and edit mode shows it.
        for (bool input : {false, true}) {
            for (bool sliceMode : {false, true}) {
                tools->toolBar()->inputToggle(input);
                tools->toolBar()->modeToggle(sliceMode);
                QVERIFY(b->isVisible());
            }
        }
        SelectorParameter *s = tool()->anchorSelector();
        QCOMPARE(s->name(), QStringLiteral("Anchor position:"));
        QCOMPARE(s->cases(), (QStringList{"Custom", "Center", "Top-left", "Top-right", "Bottom-right", "Bottom-left",
                                          "Top-center", "Bottom-center", "Left-center", "Right-center"}));
        QCOMPARE(s->groupCaption(), QStringLiteral("Anchor:"));
        QVERIFY(s->startsGroup());
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(true);
        switchOn();
        QCOMPARE(tool()->parameters().last(), static_cast<Parameter *>(s));
    }

    void switchingOnSelectsTheCornersAndLocksTheSelection()
    {
        switchOn();
        QCOMPARE(canvas->selectedPoints().size(), 4);
        for (const CanvasPointRef &r : canvas->selectedPoints())
            QCOMPARE(r.primitive, static_cast<MapPrimitive *>(slice));
        QVERIFY(canvas->selectionLocked());
        QVERIFY(!canvas->showPointMarkers());
        const QRectF b = agent()->bounds();
        QVERIFY(near(b.topLeft(), canvas->mapToView(QPointF(0.3, 0.7)), 1e-3));
        QVERIFY(near(b.bottomRight(), canvas->mapToView(QPointF(0.7, 0.3)), 1e-3));
        QVERIFY(near(agent()->anchorView(), b.center(), 1e-6));
        click(toolButton("SELECT"));
        QVERIFY(!canvas->selectionLocked());
        QVERIFY(canvas->showPointMarkers());
    }

    void theFrameAndItsHandlesAreDrawn()
    {
        QImage before = canvas->glCanvas()->grabFramebuffer();
        switchOn();
        canvas->glCanvas()->update();
        QTest::qWait(100);
        QImage after = canvas->glCanvas()->grabFramebuffer();
        QCOMPARE(after.size(), before.size());
        const double ratio = canvas->glCanvas()->devicePixelRatioF();
        // Each rotation handle's picture lies outside the slice, where only the tool draws.
        for (int i : {5, 6, 7, 8}) {
            const QRect r = agent()->handleRect(i).toRect();
            int changed = 0;
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QPoint q(int(x * ratio), int(y * ratio));
                    if (after.rect().contains(q) && after.pixel(q) != before.pixel(q))
                        ++changed;
                }
            }
            QVERIFY2(changed > 20, qPrintable(QString::number(i) + ": " + QString::number(changed)));
        }
        // The frame itself, in the Selected colour, midway along its top edge.
        const QPointF top(agent()->bounds().center().x(), agent()->bounds().top());
        QVERIFY2(!hasFrameColour(before, top, ratio), "the frame's colour was there before");
        QVERIFY(hasFrameColour(after, top, ratio));
    }

    void edgeHandleScalesAboutTheAnchor()
    {
        switchOn();
        const QPointF left = cornerView(slice, 0), right = cornerView(slice, 1);
        const int states = settledStates();
        drag(handleAt(1), QPoint(20, 0));
        QVERIFY2(near(cornerView(slice, 1), right + QPointF(20, 0), 1e-2), qPrintable(show(cornerView(slice, 1))));
        QVERIFY2(near(cornerView(slice, 0), left - QPointF(20, 0), 1e-2), qPrintable(show(cornerView(slice, 0))));
        QVERIFY(std::abs(cornerView(slice, 3).x() - (left.x() - 20)) < 1e-2);
        QVERIFY(std::abs(cornerView(slice, 2).x() - (right.x() + 20)) < 1e-2);
        QCOMPARE(settledStates(), states + 1);
        // The frame follows at rest.
        QVERIFY(near(agent()->bounds().topRight(), cornerView(slice, 1), 1e-3));
    }

    void cornerHandleWithShiftAndAlt()
    {
        // A wide slice: 0.2 .. 0.8 by 0.4 .. 0.6.
        slice->setOutputCorners(mapRect(0.2, 0.4, 0.6, 0.2));
        switchOn();
        QList<QPointF> before = cornersView(slice);
        QRectF b = agent()->bounds();
        QPointF a = b.center();
        // Shift: both factors become the mean of (w/2 + 20)/(w/2) and (h/2 + 10)/(h/2).
        const double mean = ((b.width() / 2 + 20) / (b.width() / 2) + (b.height() / 2 + 10) / (b.height() / 2)) / 2;
        drag(handleAt(12), QPoint(20, 10), Qt::ShiftModifier);
        for (int k = 0; k < 4; ++k) {
            const QPointF expected = a + (before[k] - a) * mean;
            QVERIFY2(near(cornerView(slice, k), expected, 2e-2), qPrintable(show(cornerView(slice, k)) + show(expected)));
        }
        // Alt: the frame comes out square.
        b = agent()->bounds();
        drag(handleAt(12), QPoint(30, 5), Qt::AltModifier);
        const QList<QPointF> after = cornersView(slice);
        const double width = after[1].x() - after[0].x();
        const double height = after[3].y() - after[0].y();
        QVERIFY2(std::abs(width - height) < 2e-2, qPrintable(QString::number(width) + " " + QString::number(height)));
        QVERIFY(std::abs(height - b.height() * (b.height() / 2 + 5) / (b.height() / 2)) < 2e-2);
    }

    void rotationTurnsAboutTheAnchor()
    {
        switchOn();
        const QList<QPointF> before = cornersView(slice);
        const QPointF a = agent()->anchorView();
        const QPoint from = handleAt(5);
        const QPoint by(-70, -30);
        // The pointer's angle about the anchor, counter-clockwise on the screen.
        const double angle = (std::atan2(-(from.y() + by.y() - a.y()), from.x() + by.x() - a.x())
                              - std::atan2(-(from.y() - a.y()), from.x() - a.x()))
                             * 180.0 / M_PI;
        QVERIFY(angle > 10);
        drag(from, by);
        for (int k = 0; k < 4; ++k) {
            const QPointF expected = turned(before[k], a, angle);
            QVERIFY2(near(cornerView(slice, k), expected, 2e-2), qPrintable(show(cornerView(slice, k)) + show(expected)));
        }
    }

    // The hand rests on a rotation handle while Undo and Redo take a drag
    // back and make it again (the tool lays its frame out anew each time),
    // and the button goes down with no move in between: the press grabs the
    // handle under it, as it must when the canvas dropped the move that
    // brought the pointer there.
    void aPressWithNoMoveBeforeItGrabsTheHandleUnderIt()
    {
        switchOn();
        settleState();
        drag(handleAt(3), QPoint(-20, 0)); // the left edge's handle
        settleState();
        paint();
        const QList<QPointF> before = cornersView(slice);
        const QPointF a = agent()->anchorView();
        const QPoint from = handleAt(5);
        const QPoint by(-70, -30);
        const double angle = (std::atan2(-(from.y() + by.y() - a.y()), from.x() + by.x() - a.x())
                              - std::atan2(-(from.y() - a.y()), from.x() - a.x()))
                             * 180.0 / M_PI;
        QVERIFY(angle > 10);
        hover(from);
        // An undo or redo may rebuild the items from the stored state: the
        // slice is looked up again by its id afterwards.
        const int id = slice->id();
        window()->form()->actionUndo->trigger();
        window()->form()->actionRedo->trigger();
        QCoreApplication::processEvents();
        slice = qobject_cast<Area *>(project->primitiveById(id));
        QVERIFY(slice);
        paint();
        QCOMPARE(cornersView(slice), before);
        mouse(QTest::MousePress, from);
        for (int i = 1; i <= 6; ++i)
            mouseAt(QTest::MouseMove, atView(from + by * i / 6), Qt::LeftButton);
        mouse(QTest::MouseRelease, from + by);
        QCoreApplication::processEvents();
        for (int k = 0; k < 4; ++k) {
            const QPointF expected = turned(before[k], a, angle);
            QVERIFY2(near(cornerView(slice, k), expected, 2e-2), qPrintable(show(cornerView(slice, k)) + show(expected)));
        }
    }

    void anchorSelectorAndSnapping()
    {
        switchOn();
        const QRectF b = agent()->bounds();
        tool()->anchorSelector()->setValue(int(TransformTool::TopLeftAnchor));
        QVERIFY(near(agent()->anchorView(), b.topLeft(), 1e-6));
        const QPointF topLeft = cornerView(slice, 0), bottomLeft = cornerView(slice, 3);
        const QPointF right = cornerView(slice, 1);
        drag(handleAt(1), QPoint(20, 0));
        QVERIFY(near(cornerView(slice, 0), topLeft, 1e-2));
        QVERIFY(near(cornerView(slice, 3), bottomLeft, 1e-2));
        QVERIFY(near(cornerView(slice, 1), right + QPointF(20, 0), 1e-2));

        // Dragged to 6 pixels from the frame's top-left corner, the anchor snaps onto it.
        tool()->anchorSelector()->setValue(int(TransformTool::CenterAnchor));
        const QRectF now = agent()->bounds();
        QPoint from = agent()->anchorView().toPoint();
        QPoint target = (now.topLeft() + QPointF(5, 3)).toPoint();
        drag(from, target - from);
        QVERIFY2(near(agent()->anchorView(), now.topLeft(), 1e-3), qPrintable(show(agent()->anchorView())));
        QCOMPARE(tool()->anchorSelector()->toInt(), int(TransformTool::CustomAnchor));
        // With Alt it stays where the pointer left it.
        tool()->anchorSelector()->setValue(int(TransformTool::CenterAnchor));
        from = agent()->anchorView().toPoint();
        const QPointF was = agent()->anchorView();
        drag(from, target - from, Qt::AltModifier);
        QVERIFY2(near(agent()->anchorView(), was + QPointF(target - from), 1.0), qPrintable(show(agent()->anchorView())));
        QVERIFY(!near(agent()->anchorView(), now.topLeft(), 2.0));
        QCOMPARE(tool()->anchorSelector()->toInt(), int(TransformTool::CustomAnchor));
    }

    void insideDragMovesEveryPointWithOneUndoState()
    {
        switchOn();
        const QList<QPointF> before = cornersView(slice);
        const QPointF anchor = agent()->anchorView();
        const int states = settledStates();
        const QPoint inside = (agent()->bounds().center() + QPointF(30, 40)).toPoint();
        drag(inside, QPoint(24, -16));
        for (int k = 0; k < 4; ++k)
            QVERIFY2(near(cornerView(slice, k), before[k] + QPointF(24, -16), 2e-2), qPrintable(show(cornerView(slice, k))));
        QCOMPARE(settledStates(), states + 1);
        QVERIFY(near(agent()->anchorView(), anchor + QPointF(24, -16), 2e-2));
    }

    void threeCornerSliceKeepsItsFourthPoint()
    {
        QVERIFY(slice->setCornerCount(3));
        slice->setOutputCorners(mapRect(0.3, 0.3, 0.4, 0.4));
        slice->invalidateGeometry();
        slice->updateGeometry();
        canvas->resetPointCache();
        const QPointF fourth = slice->outputPolygon().value(3);
        switchOn();
        for (const TransformPoint &t : agent()->points())
            QVERIFY(t.pointIndex != 3 || t.isProcessorHandle);
        drag(handleAt(1), QPoint(20, 0));
        drag(handleAt(3), QPoint(-15, 0));
        QCOMPARE(slice->outputPolygon().value(3), fourth);
        QVERIFY(cornerView(slice, 1).x() > cornerView(slice, 0).x());
    }

    void groupMembersAreWrittenInTheGroupsUnitSquare()
    {
        auto *group = new GroupPrimitives(&m_editor->context);
        project->addPrimitive(group);
        group->setOutputCorners(mapRect(0.2, 0.2, 0.6, 0.6));
        auto *member = project->newQuadArea();
        project->addPrimitive(member);
        group->setLinkedIds({member->id()});
        member->setParentId(group->id());
        // The member covers the middle of the group's square.
        member->setOutputCorners(mapRect(0.25, 0.25, 0.5, 0.5));
        member->invalidateGeometry();
        group->invalidateGeometry();
        group->updateGeometry();
        member->updateGeometry();
        project->setCurrentPrimitive(member);
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();
        canvas->resetPointCache();
        canvas->clearSelection();
        const QList<QPointF> before = cornersView(member);
        switchOn();
        QCOMPARE(canvas->selectedPoints().size(), 4);
        drag(handleAt(1), QPoint(20, 0));
        const QList<QPointF> after = cornersView(member);
        QVERIFY2(near(after[1], before[1] + QPointF(20, 0), 2e-2), qPrintable(show(after[1]) + show(before[1])));
        QVERIFY2(near(after[0], before[0] - QPointF(20, 0), 2e-2), qPrintable(show(after[0]) + show(before[0])));
        // Stored in the group's unit square: the map position mapped back through the group.
        for (int k = 0; k < 4; ++k) {
            const QPointF unit = group->fromAreaOnMap(canvas->viewToMap(after[k]), false);
            QVERIFY2(near(cornerParameter(member, k), unit, 1e-4), qPrintable(show(cornerParameter(member, k)) + show(unit)));
        }
        click(toolButton("SELECT"));
        project->deletePrimitive(member);
        project->deletePrimitive(group);
        QCoreApplication::processEvents();
    }

    void maskNodesMoveWithTheirHandles_data()
    {
        QTest::addColumn<bool>("absolute");
        QTest::newRow("relative") << false;
        QTest::newRow("absolute") << true;
    }
    void maskNodesMoveWithTheirHandles()
    {
        QFETCH(bool, absolute);
        VectorMask *mask = addMask(absolute);
        tools->toolBar()->modeToggle(false);
        canvas->clearSelection();
        QList<QPointF> points, ins, outs;
        for (int i = 0; i < 4; ++i) {
            QPointF p, in, out;
            QVERIFY(MaskNodeRef(slice, 0, 0, i).mapPositions(&p, &in, &out));
            points << canvas->mapToView(p);
            ins << canvas->mapToView(in);
            outs << canvas->mapToView(out);
        }
        switchOn();
        QCOMPARE(canvas->selectedPoints().size(), 4);
        for (const CanvasPointRef &r : canvas->selectedPoints())
            QCOMPARE(r.group, 0);
        const QRectF b = agent()->bounds();
        const double sx = (b.width() / 2 + 20) / (b.width() / 2);
        const QPointF a = b.center();
        drag(handleAt(1), QPoint(20, 0));
        QCOMPARE(slice->masks(0).value(0), mask);
        QCOMPARE(bool(mask->absoluteCoordinates.toBool()), absolute);
        auto scaled = [&](const QPointF &v) { return QPointF(a.x() + (v.x() - a.x()) * sx, v.y()); };
        for (int i = 0; i < 4; ++i) {
            QPointF p, in, out;
            QVERIFY(MaskNodeRef(slice, 0, 0, i).mapPositions(&p, &in, &out));
            QVERIFY2(near(canvas->mapToView(p), scaled(points[i]), 2e-2), qPrintable(show(canvas->mapToView(p))));
            QVERIFY2(near(canvas->mapToView(in), scaled(ins[i]), 2e-2), qPrintable(show(canvas->mapToView(in))));
            QVERIFY2(near(canvas->mapToView(out), scaled(outs[i]), 2e-2), qPrintable(show(canvas->mapToView(out))));
        }
        // The slice's corners are not part of a mask-mode transform.
        QCOMPARE(cornerParameter(slice, 1), QPointF(0.7, 0.7));
    }

    void ctrlDragBypassesTheTool()
    {
        switchOn();
        const QPointF left = cornerParameter(slice, 0);
        const double width = cornerParameter(slice, 1).x() - left.x();
        drag(handleAt(1), QPoint(20, 0), Qt::ControlModifier);
        // The tool would have moved the left edge 20 pixels the other way and
        // widened the slice; the canvas's own drag leaves its width alone.
        QVERIFY(cornerParameter(slice, 0).x() >= left.x());
        QVERIFY(std::abs(cornerParameter(slice, 1).x() - cornerParameter(slice, 0).x() - width) < 1e-6);
    }

    // A drag of the frame when the slices are replaced (an undo, a load)
    // or the dragged one is deleted: the frame lets the old items go, and
    // the rest of the drag moves no corner of the items there now, nor pans
    // the view.
    void aDragWhoseSliceGoesMovesNoMore_data()
    {
        itemsGoRows();
    }
    void aDragWhoseSliceGoesMovesNoMore()
    {
        QFETCH(QString, event);
        addSlice(mapRect(0.75, 0.05, 0.2, 0.2));
        QTemporaryDir dir;
        const QString file = saveProject(dir);
        QVERIFY(!file.isEmpty());
        switchOn();
        // A state to go back to.
        HistoryStack *history = ProjectHistory::stackOf(project);
        drag(handleAt(1), QPoint(10, 0));
        waitForHistory();
        QVERIFY(!history->hasPending());

        const QPoint from = handleAt(1);
        hover(from);
        mouse(QTest::MousePress, from);
        mouse(QTest::MouseMove, from + QPoint(10, 0));
        makeItemsGo(event, slice, file);
        // The frame was rebuilt on the items there now or dropped.
        for (const TransformPoint &t : agent()->points())
            QVERIFY(t.primitive.isNull() || project->orderedPrimitives(false).contains(t.primitive.data()));
        const QPointF offset = canvas->viewOffset();
        QList<QPolygonF> corners;
        for (Area *s : project->areas())
            corners << s->absoluteOutputPolygon();
        mouse(QTest::MouseMove, from + QPoint(20, 0));
        mouse(QTest::MouseMove, from + QPoint(30, 0));
        mouse(QTest::MouseRelease, from + QPoint(30, 0));
        QCoreApplication::processEvents();
        QCOMPARE(canvas->viewOffset(), offset);
        QCOMPARE(project->areas().size(), corners.size());
        for (int i = 0; i < corners.size(); ++i)
            QCOMPARE(project->areas().at(i)->absoluteOutputPolygon(), corners[i]);
        while (project->areas().size() > 1)
            project->deletePrimitive(project->areas().last());
        slice = qobject_cast<Area *>(project->areas().value(0));
        QVERIFY(slice);
    }
};

KORBO_TEST_GUI_MAIN(TstToolTransform)
#include "tst_tooltransform.moc"
