// The Bezier tool in the real main window under Xvfb, driven with QTest on
// its button, its "Reset" button, the keys and the canvas: the handle records
// of four- and three-corner slices, two coincident handles dragged together
// (or the first alone with Alt or in solo edit), the arrow keys, the reset of
// selected corners and the overlay marks.
#include "editor/Canvas.h"
#include "editor/CanvasPointCache.h"
#include "editor/GLCanvas.h"
#include "editor/tools/AreaBezierTool.h"
#include "editor/tools/ToolsController.h"

#include "app/COLORS.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/BezierBasis.h"
#include "model/HistoryStack.h"
#include "model/SplineEdgeFx.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/WarpOperationFactory.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ParametersView.h"
#include "widgets/ToolsPanelWidget.h"

#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

QPolygonF mapSquare(double x0, double y0, double w, double h)
{
    return QPolygonF({QPointF(x0, y0 + h), QPointF(x0 + w, y0 + h), QPointF(x0 + w, y0), QPointF(x0, y0)});
}

} // namespace

class TstToolAreaBezier : public QObject, public ToolWindow
{
    Q_OBJECT
    AreaBezierTool *bezier = nullptr;
    Area *a = nullptr; // (0.1, 0.3)-(0.5, 0.7)
    Area *b = nullptr; // (0.5, 0.3)-(0.9, 0.7): its corner 0 is a's corner 1

    ButtonWidget *resetButton() const
    {
        QHBoxLayout *bar = tools->settingsBar();
        for (int i = 0; i < bar->count(); ++i) {
            QWidget *w = bar->itemAt(i)->widget();
            if (auto *button = qobject_cast<ButtonWidget *>(w))
                if (button->text() == QLatin1String("Reset"))
                    return button;
        }
        return nullptr;
    }
    static SplineEdgeFx *fx(Area *s) { return AreaBezierTool::splineOf(s); }
    // Where a handle sits on the map: its corner plus its offset.
    static QPointF handleAt(Area *s, int slot, const QPointF &corner)
    {
        return corner + QPointF(fx(s)->handleOffset(slot)->value().toDouble(), fx(s)->handleOffset(slot + 1)->value().toDouble());
    }
    static bool near(const QPointF &p, const QPointF &q, double eps = 1e-6)
    {
        return qAbs(p.x() - q.x()) <= eps && qAbs(p.y() - q.y()) <= eps;
    }

    // Two slices side by side, straight edges, a current; output map, slice
    // mode, the Bezier tool on.
    void reset()
    {
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(true);
        click(toolButton("SELECT"));
        project->setOption(Project::SoloEdit, false);
        while (project->areas().size() > 2)
            project->deletePrimitive(project->areas().last());
        if (project->areas().size() < 2)
            project->addPrimitive(project->newQuadArea());
        canvas->rebuildCache(false);
        a = project->areas().value(0);
        b = project->areas().value(1);
        QVERIFY(a && b);
        a->setOutputCorners(mapSquare(0.1, 0.3, 0.4, 0.4));
        b->setOutputCorners(mapSquare(0.5, 0.3, 0.4, 0.4));
        for (Area *s : {a, b}) {
            s->setLocked(false);
            if (SplineEdgeFx *f = fx(s))
                for (int k = 0; k < 4; ++k)
                    f->touched(k)->setBoolValue(false);
            s->invalidateGeometry();
            s->updateGeometry();
        }
        project->setCurrentPrimitive(a);
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->rebuildCache(false);
        QCoreApplication::processEvents();
        click(toolButton("AREABEZIER"));
        QCOMPARE(tools->currentTool(), bezier);
        paint();
        for (Area *s : {a, b}) {
            QVERIFY(fx(s));
            fx(s)->resetUntouchedHandles();
        }
        paint();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startWindow());
        bezier = qobject_cast<AreaBezierTool *>(tools->toolById(QStringLiteral("AREABEZIER")));
        QVERIFY(bezier);
    }
    void init() { reset(); }
    void cleanupTestCase()
    {
        reset();
        closeWindow();
    }

    // Nothing selected yet: an arrow selects the first handle and moves it
    // by 2 view pixels.
    void anArrowWithNothingSelectedMovesTheFirstHandle()
    {
        QCOMPARE(bezier->bezierAgent()->selected(0), -1);
        const QPointF corner0(0.1, 0.7);
        const QPointF before = handleAt(a, 0, corner0);
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_Right);
        QCOMPARE(bezier->bezierAgent()->selected(0), 0);
        const QPointF after = handleAt(a, 0, corner0);
        const double step = 2.0 / canvas->viewScale().x();
        QVERIFY2(qAbs(after.x() - before.x() - step) < 1e-6, qPrintable(QString::number(after.x() - before.x())));
        QVERIFY(qAbs(after.y() - before.y()) < 1e-9);
        QVERIFY(fx(a)->touched(0)->value().toBool());
    }

    void theButtonAndTheReset()
    {
        ButtonWidget *button = toolButton("AREABEZIER");
        QVERIFY(button && button->isChecked() && button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Bezier"));
        ButtonWidget *r = resetButton();
        QVERIFY(r);
        QCOMPARE(r->size(), QSize(46, 46));
        QCOMPARE(r->statusTip(), QStringLiteral("Reset all selected points to non-bezier state."));
        // Marks over the outputs while on, none after.
        QVERIFY(!project->overlayItems().isEmpty());
        click(toolButton("SELECT"));
        QVERIFY(project->overlayItems().isEmpty());
        tools->toolBar()->inputToggle(true);
        QVERIFY(!toolButton("AREABEZIER")->isVisible());
    }

    // Eight records per four-corner slice at their corners' default places;
    // a three-corner slice has six.
    void theHandleRecords()
    {
        const auto &handles = bezier->bezierAgent()->handles();
        QCOMPARE(handles.size(), 16);
        // Corner 0's A handle lies a third of the way along the top edge.
        const QPointF want = canvas->mapToView(QPointF(0.1 + 0.4 / 3, 0.7));
        QVERIFY2(near(handles.at(0).handlePoint, want, 1.0), qPrintable(QStringLiteral("%1,%2").arg(handles.at(0).handlePoint.x()).arg(handles.at(0).handlePoint.y())));
        Area *tri = project->newTriangleArea();
        project->addPrimitive(tri);
        canvas->rebuildCache(false);
        paint();
        QVERIFY(fx(tri));
        QList<int> slotList;
        for (const AreaBezierHandle &h : bezier->bezierAgent()->handles())
            if (h.slice == tri)
                slotList << h.slot;
        QCOMPARE(slotList, (QList<int>{0, 2, 4, 6, 10, 12}));
    }

    void coincidentHandlesMoveTogether_data()
    {
        QTest::addColumn<int>("how"); // 0 plain, 1 Alt, 2 solo edit
        QTest::newRow("together") << 0;
        QTest::newRow("alt") << 1;
        QTest::newRow("solo edit") << 2;
    }
    void coincidentHandlesMoveTogether()
    {
        QFETCH(int, how);
        if (how == 2)
            project->setOption(Project::SoloEdit, true);
        const QPointF cornerA1(0.5, 0.7), cornerB0(0.5, 0.7);
        // a's corner 1 handle A and b's corner 0 handle B share a place on the common edge.
        const QPointF from = handleAt(a, 4, cornerA1);
        QVERIFY(near(from, handleAt(b, 2, cornerB0), 1e-6));
        const QPointF bBefore = handleAt(b, 2, cornerB0);
        const QPointF to(0.56, 0.62);
        drag(from, to, how == 1 ? Qt::AltModifier : Qt::NoModifier);
        const QPointF landed = seen(to);
        QVERIFY2(near(handleAt(a, 4, cornerA1), landed, 1e-6), qPrintable(QStringLiteral("%1,%2").arg(handleAt(a, 4, cornerA1).x()).arg(handleAt(a, 4, cornerA1).y())));
        QVERIFY(fx(a)->touched(1)->value().toBool());
        if (how == 0) {
            QVERIFY(near(handleAt(b, 2, cornerB0), landed, 1e-6));
            QVERIFY(fx(b)->touched(0)->value().toBool());
        } else {
            QVERIFY(near(handleAt(b, 2, cornerB0), bBefore, 1e-9));
            QVERIFY(!fx(b)->touched(0)->value().toBool());
        }
        project->setOption(Project::SoloEdit, false);
    }

    // A handle being dragged when the slices are replaced (an undo, a load)
    // or the dragged one is deleted: the rest of the drag moves no handle
    // of the slices there now, nor pans the view.
    void aDragWhoseSliceGoesMovesNoMore_data()
    {
        itemsGoRows();
    }
    void aDragWhoseSliceGoesMovesNoMore()
    {
        QFETCH(QString, event);
        QTemporaryDir dir;
        const QString file = saveProject(dir);
        QVERIFY(!file.isEmpty());
        settleState();
        // An edit for the undo to take back.
        a->setOutputCorners(mapSquare(0.1, 0.3, 0.4, 0.42));
        a->invalidateGeometry();
        a->updateGeometry();
        settleState();
        paint();
        for (Area *s : {a, b})
            fx(s)->resetUntouchedHandles();
        paint();

        const QPointF from = handleAt(a, 4, QPointF(0.5, 0.72));
        move(from + QPointF(0.01, 0.0));
        move(from);
        QVERIFY(bezier->bezierAgent()->hovered(0) >= 0);
        mouseAt(QTest::MousePress, at(from), Qt::LeftButton);
        move(from + QPointF(0.02, -0.02), Qt::LeftButton);
        makeItemsGo(event, a, file);
        paint();
        const QPointF offset = canvas->viewOffset();
        QList<QVector<double>> handles;
        QList<QPolygonF> corners;
        auto offsetsOf = [](Area *s) {
            QVector<double> v;
            if (SplineEdgeFx *f = fx(s))
                for (int k = 0; k < 16; ++k)
                    v << f->handleOffset(k)->value().toDouble();
            return v;
        };
        for (Area *s : project->areas()) {
            handles << offsetsOf(s);
            corners << s->absoluteOutputPolygon();
        }
        move(from + QPointF(0.04, -0.04), Qt::LeftButton);
        move(from + QPointF(0.06, -0.06), Qt::LeftButton);
        mouseAt(QTest::MouseRelease, at(from + QPointF(0.06, -0.06)), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(canvas->viewOffset(), offset);
        QCOMPARE(project->areas().size(), handles.size());
        for (int i = 0; i < handles.size(); ++i) {
            QCOMPARE(offsetsOf(project->areas().at(i)), handles[i]);
            QCOMPARE(project->areas().at(i)->absoluteOutputPolygon(), corners[i]);
        }
        a = b = nullptr;
    }

    void aLockedHandleRefusesTheDrag()
    {
        a->setLocked(true);
        const QPointF before = handleAt(a, 4, QPointF(0.5, 0.7));
        drag(before, QPointF(0.56, 0.62));
        QVERIFY(near(handleAt(a, 4, QPointF(0.5, 0.7)), before, 1e-9));
        QVERIFY(!fx(b)->touched(0)->value().toBool());
        a->setLocked(false);
    }

    // Over 100 items only the current slice's handles are drawn and marked,
    // its lines from the corner itself; every record is still hit-tested.
    void aCrowdedProjectMarksTheCurrentSliceOnly()
    {
        QList<MapPrimitive *> more;
        for (int i = 0; i < 99; ++i)
            more << project->newQuadArea();
        project->addPrimitives(more);
        QVERIFY(project->primitiveCount() > 100);
        project->setCurrentPrimitive(a);
        emit project->currentPrimitiveChanged();
        canvas->rebuildCache(false);
        paint();
        QCOMPARE(bezier->bezierAgent()->handles().size(), 8 * project->areas().size());
        const QList<OverlayGfxItem> items = project->overlayItems();
        // A line and a disc for each of the current slice's eight handles.
        QCOMPARE(items.size(), 16);
        const QPointF corner0(0.1, 0.7);
        QVERIFY2(near(items.at(0).a, corner0, 1e-6), qPrintable(QStringLiteral("%1,%2").arg(items.at(0).a.x()).arg(items.at(0).a.y())));
        QCOMPARE(items.at(0).kind, 3);
        QCOMPARE(items.at(1).kind, 1);
    }

    void resetOnCornerTwoOfATriangle()
    {
        Area *tri = project->newTriangleArea();
        project->addPrimitive(tri);
        tri->setOutputCorners(QPolygonF({QPointF(0.2, 0.9), QPointF(0.4, 0.9), QPointF(0.3, 0.75)}));
        tri->invalidateGeometry();
        tri->updateGeometry();
        project->setCurrentPrimitive(tri);
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();
        canvas->rebuildCache(false);
        paint();
        QVERIFY(fx(tri));
        for (int k = 0; k < 4; ++k)
            fx(tri)->touched(k)->setBoolValue(true);
        canvas->rebuildCache(false);
        canvas->selectPointsInRect(QRectF(0.28, 0.73, 0.04, 0.04));
        const QList<CanvasPointRef> points = canvas->selectedPoints();
        QCOMPARE(points.size(), 1);
        QCOMPARE(points.first().index, 2);
        ButtonWidget *r = resetButton();
        QVERIFY(r);
        click(r);
        QVERIFY(!fx(tri)->touched(2)->value().toBool());
        QVERIFY(!fx(tri)->touched(3)->value().toBool());
        QVERIFY(fx(tri)->touched(0)->value().toBool());
        QVERIFY(fx(tri)->touched(1)->value().toBool());
    }
};

KORBO_TEST_GUI_MAIN(TstToolAreaBezier)
#include "tst_toolareabezier.moc"
