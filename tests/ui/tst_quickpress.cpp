// A quick hand presses the moment the pointer arrives: the move that brought
// it there comes within 30 ms of the last move the canvas handled, which the
// canvas drops. Whatever tool is on, the press takes what lies under it, not
// what lay under the last move handled. The real main window, each tool on a
// slice of its own making: the pointer rests on a place that means something
// else to the tool (inside the slice, on a mask's edge, on a bezier handle,
// inside an image mask's frame), then goes to a point (a corner, a handle, a
// node) and presses at once; a drag of moves 40 ms apart follows. The point
// moves; the slice, and what the resting place meant, stay.
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "editor/tools/AreaBezierTool.h"
#include "editor/tools/ImageMaskAgent.h"
#include "editor/tools/ImageMaskTool.h"
#include "editor/tools/ToolsController.h"
#include "editor/tools/TransformAgent.h"
#include "editor/tools/TransformTool.h"
#include "editor/tools/WarpTool.h"

#include "model/Area.h"
#include "model/ImageMask.h"
#include "model/Parameter.h"
#include "model/PointWarpOperation.h"
#include "model/Project.h"
#include "model/SplineEdgeFx.h"
#include "model/VectorMask.h"
#include "model/WarpHandle.h"
#include "model/WarpMatrixParameter.h"
#include "widgets/ToolsPanelWidget.h"

#include "tests/support/BusyProcessors.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

QPolygonF mapSquare(double x0, double y0, double w)
{
    return QPolygonF({QPointF(x0, y0 + w), QPointF(x0 + w, y0 + w), QPointF(x0 + w, y0), QPointF(x0, y0)});
}

QString text(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 4).arg(p.y(), 0, 'f', 4);
}

// The drag, in view pixels.
const QPoint Drag(30, -20);

} // namespace

class TstQuickPress : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;
    Area *a = nullptr; // current, map (0.2, 0.3)-(0.6, 0.7)

    QPointF view(const QPointF &map) const { return canvas->mapToView(map); }
    // The map point of the pixel a view point falls on.
    QPointF mapOf(const QPointF &view) const { return canvas->viewToMap(QPointF(view.toPoint())); }
    // A map distance of about one and a half view pixels.
    double pixel() const { return 1.5 / canvas->viewScale().x(); }

    void click(ButtonWidget *button)
    {
        ToolWindow::click(button);
        QCoreApplication::processEvents();
    }

    // Output map, slice mode, the Select tool, one slice (current), nothing on it.
    void reset()
    {
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(true);
        click(toolButton("SELECT"));
        project->setOption(Project::SoloEdit, false);
        project->setOption(Project::ShowLabels, false);
        while (project->areas().size() > 1)
            project->deletePrimitive(project->areas().last());
        a = project->areas().value(0);
        QVERIFY(a);
        for (VectorMask *mask : a->masks(0) + a->masks(1)) {
            a->takeMask(mask);
            delete mask;
        }
        while (a->imageMaskCount() > 0)
            delete a->removeImageMask(0);
        if (SplineEdgeFx *fx = AreaBezierTool::splineOf(a)) {
            for (int k = 0; k < 4; ++k)
                fx->touched(k)->setBoolValue(false);
        }
        a->setOutputCorners(mapSquare(0.2, 0.3, 0.4));
        a->invalidateGeometry();
        a->updateGeometry();
        makeCurrent(a);
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->rebuildCache(false);
        canvas->clearSelection();
        paint();
    }

    // A vector mask of four nodes over the slice, its second node curved with
    // its incoming handle inside the mask.
    VectorMask *addMask()
    {
        tools->toolBar()->modeToggle(false);
        auto *mask = new VectorMask(a, VectorMask::OutputSide);
        for (const QPointF &u : {QPointF(0.1, 0.9), QPointF(0.9, 0.9), QPointF(0.9, 0.1), QPointF(0.1, 0.1)}) {
            VectorFigureNode node;
            node.point = node.handleIn = node.handleOut = u;
            mask->appendNode(node);
        }
        mask->setNodeType(1, 2);
        mask->nodes[1].handleIn = QPointF(0.55, 0.6);
        a->addMask(mask);
        a->invalidateGeometry();
        a->updateGeometry();
        canvas->resetPointCache();
        return mask;
    }

    // The pointer rests at `rest` (long enough for the canvas to handle the
    // move), goes to `at` and presses there at once: the move to `at` comes
    // too soon after the one handled and is dropped. Moves 40 ms apart drag
    // by Drag, and the button comes up at the end.
    void quickPressDrag(const QPointF &rest, const QPointF &point)
    {
        const QPoint from = at(point);
        const QPoint to = from + Drag;
        mouseAt(QTest::MouseMove, at(rest) + QPoint(3, 0), Qt::NoButton);
        mouseAt(QTest::MouseMove, at(rest), Qt::NoButton);
        HandMouse::at(window(), QTest::MouseMove, from, Qt::NoButton, Qt::NoModifier, 0);
        HandMouse::at(window(), QTest::MousePress, from, Qt::LeftButton, Qt::NoModifier, 0);
        for (int i = 1; i <= DragSteps; ++i)
            mouseAt(QTest::MouseMove, from + Drag * i / DragSteps, Qt::LeftButton);
        mouseAt(QTest::MouseRelease, to, Qt::LeftButton);
        QCoreApplication::processEvents();
        waitForHistory();
    }

    QPolygonF corners() const { return a->outputPolygon(); }
    void checkCornersKept(const QPolygonF &before)
    {
        const QPolygonF now = corners();
        QCOMPARE(now.size(), before.size());
        for (int k = 0; k < now.size(); ++k)
            QVERIFY2(QLineF(now[k], before[k]).length() < 1e-9,
                     qPrintable(QStringLiteral("corner %1 moved from %2 to %3").arg(k).arg(text(before[k]), text(now[k]))));
    }
    void checkNear(const QPointF &got, const QPointF &wanted, const char *what)
    {
        QVERIFY2(QLineF(got, wanted).length() < pixel(),
                 qPrintable(QStringLiteral("%1 at %2, wanted %3").arg(QLatin1String(what), text(got), text(wanted))));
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

    void pressTakesWhatLiesUnderIt_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("busy");
        for (bool busy : {false, true}) {
            for (const char *tool : {"SELECT", "TRANSFORM", "AREABEZIER", "WARP", "MASKNEW", "BEZIER", "IMAGEMASK"})
                QTest::addRow("%s%s", tool, busy ? ", every processor busy" : "") << QString::fromLatin1(tool) << busy;
        }
    }
    void pressTakesWhatLiesUnderIt()
    {
        QFETCH(QString, tool);
        QFETCH(bool, busy);
        // Inside the slice, away from its corners, edges and middle.
        const QPointF inside(0.3, 0.4);

        if (tool == QLatin1String("SELECT")) {
            const QPolygonF before = corners();
            const QPointF corner = before[0];
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            quickPressDrag(inside, corner);
            load.reset();
            checkNear(corners()[0], mapOf(view(corner) + Drag), "the pressed corner");
            QPolygonF rest = before;
            rest[0] = corners()[0];
            checkCornersKept(rest);
        } else if (tool == QLatin1String("TRANSFORM")) {
            click(toolButton("TRANSFORM"));
            TransformAgent *agent = static_cast<TransformTool *>(tools->toolById(tool))->transformAgent();
            agent->recomputeBounds();
            const QRectF frame = agent->bounds();
            const QPolygonF before = corners();
            // The right edge's handle, right of the frame's middle: the frame
            // widens; a press taken inside would move it whole.
            const QPointF handle = agent->handleRect(1).center();
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            quickPressDrag(canvas->viewToMap(frame.center() + QPointF(20, 25)), canvas->viewToMap(handle));
            load.reset();
            const QRectF now = QPolygonF(corners()).boundingRect();
            const QRectF was = before.boundingRect();
            // Scaled about the middle by the drag's 30 pixels each way; its height kept.
            QVERIFY2(std::abs((now.width() - was.width()) * canvas->viewScale().x() - 2 * Drag.x()) < 2,
                     qPrintable(QStringLiteral("width %1 to %2").arg(was.width()).arg(now.width())));
            QVERIFY(std::abs(now.center().x() - was.center().x()) < pixel());
            QVERIFY(std::abs(now.height() - was.height()) < pixel());
        } else if (tool == QLatin1String("AREABEZIER")) {
            click(toolButton("AREABEZIER"));
            paint();
            SplineEdgeFx *fx = AreaBezierTool::splineOf(a);
            QVERIFY(fx);
            const QPolygonF before = corners();
            // Corner 0's first handle, a third of the way along the top edge;
            // a press the canvas took there would grab the edge.
            const QPointF handle = before[0] + QPointF(fx->handleOffset(0)->toDouble(), fx->handleOffset(1)->toDouble());
            QVERIFY(QLineF(handle, before[0] + (before[1] - before[0]) / 3).length() < 1e-3);
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            quickPressDrag(inside, handle);
            load.reset();
            checkCornersKept(before);
            QVERIFY(fx->touched(0)->toBool());
            checkNear(corners()[0] + QPointF(fx->handleOffset(0)->toDouble(), fx->handleOffset(1)->toDouble()),
                      mapOf(view(handle) + Drag), "the pressed handle");
        } else if (tool == QLatin1String("WARP")) {
            click(toolButton("WARP"));
            auto *warp = static_cast<WarpTool *>(tools->toolById(tool));
            while (warp->matrix() && !warp->matrix()->operations().isEmpty())
                warp->matrix()->removeOperation(0);
            click(settingsButton("warp_point"));
            auto *op = new PointWarpOperation;
            for (WarpHandle *h : op->handles())
                h->from = h->to = QPointF(0.7, 0.7);
            warp->matrixForNewOperation()->operations().append(op);
            a->invalidateGeometry();
            a->updateGeometry();
            paint();
            const QPolygonF before = corners();
            const QPointF handle = a->mapFromUnitSquare(QPointF(0.7, 0.7), false);
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            // Inside the slice, where a press in point mode adds a handle.
            quickPressDrag(inside, handle);
            load.reset();
            checkCornersKept(before);
            QCOMPARE(warp->matrix()->operations().size(), 1);
            checkNear(a->mapFromUnitSquare(warp->matrix()->operations().first()->handles().first()->to, false),
                      mapOf(view(handle) + Drag), "the pressed warp handle");
        } else if (tool == QLatin1String("MASKNEW") || tool == QLatin1String("BEZIER")) {
            VectorMask *mask = addMask();
            click(toolButton(tool.toLatin1().constData()));
            canvas->refresh();
            paint();
            const QPolygonF before = corners();
            const QPointF handleIn = mask->nodes[1].handleIn;
            const QPointF node = a->mapFromUnitSquare(mask->nodes[2].point, false);
            // The Vector tool: the middle of the edge from node 2 to node 3,
            // where a press inserts a node. The mask Bezier tool: node 1's
            // incoming handle, which a press there drags.
            const QPointF rest = tool == QLatin1String("MASKNEW") ? a->mapFromUnitSquare(QPointF(0.5, 0.1), false)
                                                                  : a->mapFromUnitSquare(handleIn, false);
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            quickPressDrag(rest, node);
            load.reset();
            checkCornersKept(before);
            QCOMPARE(mask->nodes.size(), 4);
            QCOMPARE(mask->nodes[1].handleIn, handleIn);
            checkNear(a->mapFromUnitSquare(mask->nodes[2].point, false), mapOf(view(node) + Drag), "the pressed node");
        } else if (tool == QLatin1String("IMAGEMASK")) {
            tools->toolBar()->modeToggle(false);
            const QString picture = m_dir.filePath(QStringLiteral("mask.png"));
            QImage image(64, 48, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QVERIFY(image.save(picture));
            auto *mask = new ImageMask(&m_editor->context, picture);
            a->addImageMask(mask);
            click(toolButton("IMAGEMASK"));
            mask->scaleXParameter()->setDoubleValue(0.4);
            mask->scaleYParameter()->setDoubleValue(0.4);
            mask->updateShaderData();
            static_cast<ImageMaskTool *>(tools->toolById(tool))->imageMaskAgent()->rebuildEntries();
            paint();
            const QTransform placed = mask->transform(canvas->mapAspect());
            const double moveX = mask->moveXParameter()->toDouble(), moveY = mask->moveYParameter()->toDouble();
            const double scaleX = mask->scaleXParameter()->toDouble();
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            // Inside the frame (a press there moves the mask), then its
            // corner handle (which scales it).
            quickPressDrag(placed.map(QPointF(0.4, 0.6)), placed.map(QPointF(1, 0)));
            load.reset();
            QCOMPARE(mask->moveXParameter()->toDouble(), moveX);
            QCOMPARE(mask->moveYParameter()->toDouble(), moveY);
            QVERIFY2(mask->scaleXParameter()->toDouble() > scaleX + 0.01,
                     qPrintable(QStringLiteral("scale %1 to %2").arg(scaleX).arg(mask->scaleXParameter()->toDouble())));
        } else {
            QFAIL("unknown tool");
        }
    }
};

KORBO_TEST_GUI_MAIN(TstQuickPress)
#include "tst_quickpress.moc"
