// One drag, one undo step, with every tool of the real main window and with
// the canvas's own point drag: a press, several moves 40 ms apart (longer
// than the deferred notice of an edit takes to fire), the release. The
// history must then hold exactly one new state; Undo must bring back the
// project as it was before the press and Redo the project as the release
// left it. And where the user's next action begins, the step before ends,
// so a quiet edit followed at once by a drag, or two key commands in quick
// succession, are two steps. What is compared is what the tools edit: the
// corners on both maps, every processor's values (warp handles one by one),
// the vector masks' nodes and the image masks' placement. Every processor is kept busy meanwhile, so
// that timers fire late and queued calls wait as on a loaded machine.
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "editor/tools/AreaBezierTool.h"
#include "editor/tools/BlendTool.h"
#include "editor/tools/ImageMaskAgent.h"
#include "editor/tools/ImageMaskTool.h"
#include "editor/tools/MaskBezierAgent.h"
#include "editor/tools/MaskBezierTool.h"
#include "editor/tools/ToolsController.h"
#include "editor/tools/TransformAgent.h"
#include "editor/tools/TransformTool.h"
#include "editor/tools/WarpTool.h"

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/BlendProcessor.h"
#include "model/Computer.h"
#include "model/HistoryStack.h"
#include "model/ImageMask.h"
#include "model/MaskBase.h"
#include "model/Parameter.h"
#include "model/PointWarpOperation.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/SplineEdgeFx.h"
#include "model/VectorMask.h"
#include "model/WarpHandle.h"
#include "model/WarpMatrixParameter.h"
#include "model/WarpOperation.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ToolsPanelWidget.h"

#include "tests/support/BusyProcessors.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/ToolWindow.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <qpa/qwindowsysteminterface.h>

namespace {

constexpr int DragMoves = 8;

QPolygonF mapSquare(double x0, double y0, double w)
{
    return QPolygonF({QPointF(x0, y0 + w), QPointF(x0 + w, y0 + w), QPointF(x0 + w, y0), QPointF(x0, y0)});
}

} // namespace

class TstDragUndoSteps : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;
    Area *a = nullptr; // current, (0.1, 0.3)-(0.5, 0.7)
    Area *b = nullptr; // its right-hand neighbour, (0.5, 0.3)-(0.9, 0.7)

    HistoryStack *history() const { return ProjectHistory::stackOf(project); }
    template <class T>
    T *tool(const char *id) const
    {
        return static_cast<T *>(tools->toolById(QLatin1String(id)));
    }
    void click(ButtonWidget *button)
    {
        ToolWindow::click(button);
        QCoreApplication::processEvents();
    }
    QPoint win(const QPointF &view) const { return atView(view.toPoint()); }
    QPointF view(const QPointF &map) const { return canvas->mapToView(map); }
    // The user's drag, in view pixels: rest on the start, press, DragMoves
    // steps 40 ms apart, release.
    void drag(const QPointF &from, const QPointF &to) { dragWindow(win(from), win(to), Qt::NoModifier, DragMoves); }
    // The pointer comes to from, rests, the button goes down and the drag
    // reaches to in DragMoves steps 40 ms apart; the button stays down.
    void pressAndDragTo(const QPoint &from, const QPoint &to)
    {
        mouseAt(QTest::MouseMove, from + QPoint(3, 0), Qt::NoButton);
        mouseAt(QTest::MouseMove, from, Qt::NoButton);
        mouseAt(QTest::MousePress, from, Qt::LeftButton);
        for (int i = 1; i <= DragMoves; ++i)
            mouseAt(QTest::MouseMove, from + (to - from) * i / DragMoves, Qt::LeftButton);
    }
    // The history holds two new steps, first -> middle -> last: Undo twice
    // goes back through them, Redo twice comes back to last.
    void undoAndRedoTwoSteps(const QStringList &first, const QStringList &middle, const QStringList &last, int states)
    {
        QVERIFY(first != middle && middle != last);
        QCOMPARE(history()->count(), states + 2);
        ui().actionUndo->trigger();
        QTRY_COMPARE(edited(), middle);
        ui().actionUndo->trigger();
        QTRY_COMPARE(edited(), first);
        ui().actionRedo->trigger();
        ui().actionRedo->trigger();
        QTRY_COMPARE(edited(), last);
    }
    // Every state asked for has been answered and stored: no demand queued,
    // no edit notice still to come, nothing in the fold.
    void settle()
    {
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!anyNoticePending() && !history()->hasPending(), 10000);
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!history()->hasPending(), 10000);
    }
    bool anyNoticePending() const
    {
        for (int id : m_editor->context.pendingElementIds())
            if (project->primitiveById(id))
                return true;
        return false;
    }

    // What the tools edit, slice by slice, as text: the corners on both
    // maps, each processor's values (the warp operations' handles one by
    // one), the vector masks' nodes and the image masks' values. (An undo
    // or redo makes the slices anew: they are looked up each time.)
    QStringList edited() const
    {
        QStringList lines;
        for (Area *s : project->areas()) {
            QStringList parts{QStringLiteral("corners")};
            for (Parameter *p : s->outputCornerParameters() + s->inputCornerParameters())
                parts << QString::number(p->toDouble(), 'g', 12);
            for (Processor *processor : s->processors().ordered()) {
                parts << QString::fromLatin1(processor->metaObject()->className());
                for (Parameter *q : processor->parameters()) {
                    if (auto *warps = dynamic_cast<WarpMatrixParameter *>(q)) {
                        for (WarpOperation *op : warps->operations())
                            for (WarpHandle *h : op->handles())
                                parts << QStringLiteral("warp %1,%2 to %3,%4")
                                             .arg(h->from.x()).arg(h->from.y()).arg(h->to.x()).arg(h->to.y());
                    } else {
                        parts << q->name() + QLatin1Char('=') + q->toString();
                    }
                }
            }
            for (int side = 0; side < 2; ++side)
                for (VectorMask *m : s->masks(side))
                    for (const VectorFigureNode &n : m->nodes)
                        parts << QStringLiteral("node %1 %2,%3 %4,%5 %6,%7")
                                     .arg(n.type).arg(n.point.x()).arg(n.point.y()).arg(n.handleIn.x())
                                     .arg(n.handleIn.y()).arg(n.handleOut.x()).arg(n.handleOut.y());
            for (MaskBase *m : s->imageMasks()) {
                for (Parameter *q : m->parameters() + QList<Parameter *>{m->moveXParameter(), m->moveYParameter(),
                                                                          m->scaleXParameter(), m->scaleYParameter(),
                                                                          m->rotateParameter()})
                    parts << QStringLiteral("image ") + q->name() + QLatin1Char('=') + q->toString();
            }
            lines << parts.join(QLatin1Char(' '));
        }
        return lines;
    }

    // Output map, slice mode, the Select tool; two side-by-side slices, the
    // left one current; no masks, warps or blends.
    void reset()
    {
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(true);
        click(toolButton("SELECT"));
        project->setOption(Project::SoloEdit, false);
        while (project->areas().size() > 2)
            project->deletePrimitive(project->areas().last());
        while (project->areas().size() < 2)
            project->addPrimitive(project->newQuadArea());
        a = project->areas().value(0);
        b = project->areas().value(1);
        QVERIFY(a && b);
        for (Area *s : {a, b}) {
            s->setLocked(false);
            s->setHideInEditor(false);
            s->setCornerCount(4);
            for (VectorMask *mask : s->masks(0) + s->masks(1)) {
                s->takeMask(mask);
                delete mask;
            }
            while (s->imageMaskCount() > 0)
                delete s->removeImageMask(0);
            if (BlendProcessor *blend = BlendTool::blendProcessorOf(s)) {
                for (int e = 0; e < 4; ++e) {
                    blend->width(e)->setDoubleValue(0.0);
                    blend->autoOverlap(e)->setBoolValue(false);
                }
            }
        }
        a->setOutputCorners(mapSquare(0.1, 0.3, 0.4));
        b->setOutputCorners(mapSquare(0.5, 0.3, 0.4));
        for (Area *s : {a, b}) {
            s->invalidateGeometry();
            s->updateGeometry();
        }
        project->setCurrentPrimitive(a);
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->rebuildCache(false);
        canvas->clearSelection();
        QCoreApplication::processEvents();
    }

    // Switches the row's tool on and returns where its drag runs, in view pixels.
    QPair<QPointF, QPointF> prepare(const QString &row)
    {
        if (row == QLatin1String("canvas corner")) {
            const QPointF corner = view(QPointF(0.1, 0.7));
            return {corner, corner + QPointF(30, -20)};
        }
        if (row.startsWith(QLatin1String("transform"))) {
            click(toolButton("TRANSFORM"));
            TransformAgent *agent = tool<TransformTool>("TRANSFORM")->transformAgent();
            agent->recomputeBounds();
            if (row.endsWith(QLatin1String("move"))) {
                const QPointF inside = agent->bounds().center() + QPointF(20, 30);
                return {inside, inside + QPointF(40, -25)};
            }
            if (row.endsWith(QLatin1String("scale"))) {
                const QPointF edge = agent->handleRect(1).center();
                return {edge, edge + QPointF(30, 0)};
            }
            const QPointF turn = agent->handleRect(5).center();
            return {turn, turn + QPointF(-70, -30)};
        }
        if (row == QLatin1String("warp handle")) {
            click(toolButton("WARP"));
            auto *warp = tool<WarpTool>("WARP");
            while (warp->matrix() && !warp->matrix()->operations().isEmpty())
                warp->matrix()->removeOperation(0);
            click(settingsButton("warp_point"));
            auto *op = new PointWarpOperation;
            for (WarpHandle *h : op->handles())
                h->from = h->to = QPointF(0.5, 0.5);
            warp->matrixForNewOperation()->operations().append(op);
            a->invalidateGeometry();
            a->updateGeometry();
            paint();
            const QPointF handle = view(a->mapFromUnitSquare(QPointF(0.5, 0.5), false));
            return {handle, handle + QPointF(35, -25)};
        }
        if (row == QLatin1String("area bezier handle")) {
            click(toolButton("AREABEZIER"));
            paint();
            for (Area *s : {a, b})
                if (SplineEdgeFx *fx = AreaBezierTool::splineOf(s))
                    fx->resetUntouchedHandles();
            paint();
            SplineEdgeFx *fx = AreaBezierTool::splineOf(a);
            if (!fx)
                return {};
            // Corner 0's first handle, a third of the way along the top edge.
            const QPointF corner(0.1, 0.7);
            const QPointF handle =
                corner + QPointF(fx->handleOffset(0)->value().toDouble(), fx->handleOffset(1)->value().toDouble());
            return {view(handle), view(handle) + QPointF(20, 30)};
        }
        if (row == QLatin1String("mask bezier handle")) {
            tools->toolBar()->modeToggle(false);
            auto *mask = new VectorMask(a, VectorMask::OutputSide);
            for (const QPointF &u : {QPointF(0.1, 0.9), QPointF(0.9, 0.9), QPointF(0.9, 0.1), QPointF(0.1, 0.1)}) {
                VectorFigureNode node;
                node.point = node.handleIn = node.handleOut = u;
                mask->appendNode(node);
            }
            mask->setNodeType(1, 2);
            a->addMask(mask);
            a->invalidateGeometry();
            a->updateGeometry();
            canvas->resetPointCache();
            click(toolButton("BEZIER"));
            canvas->refresh();
            paint();
            if (tool<MaskBezierTool>("BEZIER")->bezierAgent()->handles().size() != 2)
                return {};
            const QPointF handle = view(a->mapFromUnitSquare(mask->nodes[1].handleIn, false));
            return {handle, handle + QPointF(-25, -25)};
        }
        if (row == QLatin1String("image mask move")) {
            tools->toolBar()->modeToggle(false);
            const QString picture = m_dir.filePath(QStringLiteral("mask.png"));
            QImage image(64, 32, QImage::Format_ARGB32);
            image.fill(Qt::white);
            if (!image.save(picture))
                return {};
            auto *mask = new ImageMask(&m_editor->context, picture);
            a->addImageMask(mask);
            click(toolButton("IMAGEMASK"));
            mask->scaleXParameter()->setDoubleValue(0.4);
            mask->scaleYParameter()->setDoubleValue(0.4);
            mask->updateShaderData();
            tool<ImageMaskTool>("IMAGEMASK")->imageMaskAgent()->rebuildEntries();
            const QPointF inside = view(mask->transform(canvas->mapAspect()).map(QPointF(0.4, 0.6)));
            return {inside, inside + QPointF(30, 20)};
        }
        if (row == QLatin1String("blend edge")) {
            click(toolButton("BLEND"));
            auto *blend = tool<BlendTool>("BLEND");
            blend->linkParameter()->setBoolValue(false);
            blend->patternParameter()->setBoolValue(false);
            paint();
            const QPointF edge = view(QPointF(0.5, 0.5));
            return {edge, edge + QPointF(-30, 0)};
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(startWindow());
    }
    void init() { reset(); }
    void cleanupTestCase()
    {
        click(toolButton("SELECT"));
        closeWindow();
    }

    void oneDragIsOneStep_data()
    {
        QTest::addColumn<QString>("row");
        for (const char *row : {"canvas corner", "transform move", "transform scale", "transform rotate", "warp handle",
                                "area bezier handle", "mask bezier handle", "image mask move", "blend edge"})
            QTest::newRow(row) << QString::fromLatin1(row);
    }
    void oneDragIsOneStep()
    {
        QFETCH(QString, row);
        const QPair<QPointF, QPointF> path = prepare(row);
        QVERIFY2(!path.first.isNull() && path.first != path.second, "the tool offers nothing to drag");
        // The project as the press will find it is the newest state.
        HistoryStack::demandState();
        settle();
        const QStringList before = edited();
        const int states = history()->count();
        QCOMPARE(history()->currentPoint(), states - 1);

        {
            const BusyProcessors busy;
            drag(path.first, path.second);
            settle();
        }
        const QStringList after = edited();
        QVERIFY2(after != before, "the drag changed nothing");
        QCOMPARE(history()->count(), states + 1);

        ui().actionUndo->trigger();
        QTRY_COMPARE(edited(), before);
        QCOMPARE(history()->currentPoint(), states - 1);
        ui().actionRedo->trigger();
        QTRY_COMPARE(edited(), after);
        QCOMPARE(history()->currentPoint(), states);
        // Nothing the restores announced made a state of its own.
        settle();
        QCOMPARE(history()->count(), states + 1);
    }

    // Where the user's next action begins, the step before ends: a value
    // changed with no state asked for (only its deferred notice would ask)
    // and a drag right after it are two steps, and so are two key commands
    // in quick succession, however late the machine's timers fire.
    void eachActionIsItsOwnStep_data()
    {
        QTest::addColumn<bool>("keys");
        QTest::newRow("a quiet edit, then a drag at once") << false;
        QTest::newRow("two key commands at once") << true;
    }
    void eachActionIsItsOwnStep()
    {
        QFETCH(bool, keys);
        HistoryStack::demandState();
        settle();
        const QStringList first = edited();
        const int states = history()->count();
        QStringList middle;
        {
            const BusyProcessors busy;
            if (keys) {
                window()->activateWindow();
                QApplication::setActiveWindow(window());
                QCOMPARE(QApplication::activeWindow(), static_cast<QWidget *>(window()));
                QTest::keyClick(window(), Qt::Key_BracketLeft, Qt::ControlModifier);
                middle = edited();
                QTest::keyClick(window(), Qt::Key_BracketLeft, Qt::ControlModifier);
            } else {
                // As a panel's editor sets it: the parameter alone.
                a->outputCornerParameters()[2]->setNormalizedValue(0.2);
                a->updateGeometry();
                middle = edited();
                // The press at once, before that notice is due.
                const QPointF corner = view(QPointF(0.5, 0.3));
                QTest::mouseEvent(QTest::MousePress, window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                  win(corner), 0);
                for (int i = 1; i <= DragMoves; ++i)
                    QTest::mouseEvent(QTest::MouseMove, window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                      win(corner + QPointF(25, -25) * (double(i) / DragMoves)), MoveGapMs);
                QTest::mouseEvent(QTest::MouseRelease, window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                  win(corner + QPointF(25, -25)), MoveGapMs);
            }
            settle();
        }
        const QStringList last = edited();
        undoAndRedoTwoSteps(first, middle, last, states);
    }

    // A busy program reads the window system's events late and gets them in
    // bursts: the release of a quick drag and the press of the next one are
    // handed out together, before anything queued at that release has run.
    // The second drag is then one step all the same: what the first one's
    // release queued must not end it halfway, however its moves go on.
    void twoDragsHandedOutTogetherAreTwoSteps()
    {
        HistoryStack::demandState();
        settle();
        const QStringList first = edited();
        const int states = history()->count();
        const QPoint start = win(view(QPointF(0.1, 0.7)));
        const QPoint middle = start + QPoint(30, -20), end = middle + QPoint(30, -20);
        pressAndDragTo(start, middle);
        // The release and the next press in the window system's queue, then
        // handed out in one go, as the platform does with what it read at once.
        QWindow *handle = window()->windowHandle();
        const auto queue = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            QTest::lastMouseTimestamp += MoveGapMs;
            QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
                handle, ulong(QTest::lastMouseTimestamp), QPointF(middle), QPointF(handle->mapToGlobal(middle)),
                buttons, Qt::LeftButton, type);
        };
        queue(QEvent::MouseButtonRelease, Qt::NoButton);
        queue(QEvent::MouseButtonPress, Qt::LeftButton);
        QWindowSystemInterface::flushWindowSystemEvents();
        const QStringList second = edited();
        for (int i = 1; i <= DragMoves; ++i)
            mouseAt(QTest::MouseMove, middle + (end - middle) * i / DragMoves, Qt::LeftButton);
        mouseAt(QTest::MouseRelease, end, Qt::LeftButton);
        settle();
        const QStringList last = edited();
        undoAndRedoTwoSteps(first, second, last, states);
    }

    // Ctrl pressed and let go in the middle of a drag, as a hand reaching
    // for a modifier does: still one drag, one step.
    void aModifierDuringADragKeepsItOneStep()
    {
        HistoryStack::demandState();
        settle();
        const QStringList before = edited();
        const int states = history()->count();
        const QPoint start = win(view(QPointF(0.1, 0.7)));
        const QPoint middle = start + QPoint(30, -20), end = middle + QPoint(30, -20);
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        // A click on the canvas away from the slices gives it the keys.
        const QPoint aside = win(view(QPointF(0.95, 0.1)));
        mouseAt(QTest::MousePress, aside, Qt::LeftButton);
        mouseAt(QTest::MouseRelease, aside, Qt::LeftButton);
        QTest::qWait(QApplication::doubleClickInterval());
        pressAndDragTo(start, middle);
        // The hand rests before it reaches for the key, longer than the
        // canvas takes between two looks at the pointer.
        QTest::qWait(150);
        QVERIFY2(QApplication::focusWidget() == canvas, qPrintable(QStringLiteral("the keys go to %1").arg(QApplication::focusWidget() ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()) : QStringLiteral("nothing"))));
        QTest::keyPress(window()->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
        QTest::qWait(150);
        QTest::keyRelease(window()->windowHandle(), Qt::Key_Control);
        for (int i = 1; i <= DragMoves; ++i)
            mouseAt(QTest::MouseMove, middle + (end - middle) * i / DragMoves, Qt::LeftButton);
        mouseAt(QTest::MouseRelease, end, Qt::LeftButton);
        settle();
        const QStringList after = edited();
        QVERIFY2(after != before, "the drag changed nothing");
        QCOMPARE(history()->count(), states + 1);
        ui().actionUndo->trigger();
        QTRY_COMPARE(edited(), before);
    }

private:
    Ui::MainWindow &ui() { return m_editor->ui(); }
};

KORBO_TEST_GUI_MAIN(TstDragUndoSteps)
#include "tst_dragundosteps.moc"
