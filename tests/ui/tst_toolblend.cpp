// The Blend tool in the real main window under Xvfb, driven with QTest on its
// button and the canvas: edge handles dragged with and without the link to
// the neighbouring slice, typed widths, the blend shape copied to the slices
// with selected points, the adjusting pattern, the handles of a three-corner
// slice, and the handles as painted on the canvas.
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "editor/tools/BlendTool.h"
#include "editor/tools/ToolsController.h"

#include "app/COLORS.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/BezierBasis.h"
#include "model/BlendProcessor.h"
#include "model/HistoryStack.h"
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

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

QPolygonF mapSquare(double x0, double y0, double w, double h)
{
    return QPolygonF({QPointF(x0, y0 + h), QPointF(x0 + w, y0 + h), QPointF(x0 + w, y0), QPointF(x0, y0)});
}

// A source of its own that shows nothing: a slice with it shows another
// source than the default one.
class OtherSource : public AreaSource
{
public:
    OtherSource()
        : AreaSource(nullptr, QStringLiteral("other"), QString())
    {
    }
    QString caption() const override { return QStringLiteral("other"); }
    QString typeName() const override { return QStringLiteral("Test source"); }
    unsigned texture() override { return 0; }
    float fadeLevel() const override { return 1.0f; }
    bool isVFlipped() const override { return false; }
};

} // namespace

class TstToolBlend : public QObject, public ToolWindow
{
    Q_OBJECT
    std::unique_ptr<OtherSource> m_other;
    BlendTool *blend = nullptr;
    Area *a = nullptr; // current, (0.1, 0.3)-(0.5, 0.7)
    Area *b = nullptr; // its right-hand neighbour, (0.5, 0.3)-(0.9, 0.7)

    static BlendProcessor *proc(Area *slice) { return BlendTool::blendProcessorOf(slice); }
    static double width(Area *slice, int edge) { return proc(slice)->width(edge)->value().toDouble(); }
    static bool overlap(Area *slice, int edge) { return proc(slice)->autoOverlap(edge)->value().toBool(); }
    const BlendHandle *handleOf(int edge) const
    {
        for (const BlendHandle &h : blend->blendAgent()->handles())
            if (h.edge == edge)
                return &h;
        return nullptr;
    }

    // Two slices side by side, touching along x = 0.5 on both maps, both
    // without blend widths; a current and alone selected; output map, slice
    // mode, the Blend tool on with the link off.
    void reset()
    {
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(true);
        click(toolButton("SELECT"));
        while (project->areas().size() > 2)
            project->deletePrimitive(project->areas().last());
        if (project->areas().size() < 2)
            project->addPrimitive(project->newQuadArea());
        a = project->areas().value(0);
        b = project->areas().value(1);
        QVERIFY(a && b && a->cornerCount() == 4 && b->cornerCount() == 4);
        for (Area *s : {a, b}) {
            s->setLocked(false);
            s->setSource(nullptr);
            for (int e = 0; e < 4; ++e) {
                proc(s)->width(e)->setDoubleValue(0.0);
                proc(s)->autoOverlap(e)->setBoolValue(false);
            }
        }
        a->setInputCorners(mapSquare(0.1, 0.3, 0.4, 0.4));
        a->setOutputCorners(mapSquare(0.1, 0.3, 0.4, 0.4));
        b->setInputCorners(mapSquare(0.5, 0.3, 0.4, 0.4));
        b->setOutputCorners(mapSquare(0.5, 0.3, 0.4, 0.4));
        for (Area *s : {a, b}) {
            s->invalidateGeometry();
            s->updateGeometry();
        }
        project->setCurrentPrimitive(a);
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->rebuildCache(false);
        QCoreApplication::processEvents();
        click(toolButton("BLEND"));
        QCOMPARE(tools->currentTool(), blend);
        blend->linkParameter()->setBoolValue(false);
        blend->patternParameter()->setBoolValue(false);
        m_editor->context.blendChanged() = false;
        paint();
    }

private slots:
    void initTestCase()
    {
        m_other = std::make_unique<OtherSource>();
        QVERIFY(startWindow());
        blend = qobject_cast<BlendTool *>(tools->toolById(QStringLiteral("BLEND")));
        QVERIFY(blend);
    }
    void init() { reset(); }
    void cleanupTestCase()
    {
        reset();
        closeWindow();
    }

    void theButtonAndTheParameters()
    {
        ButtonWidget *button = toolButton("BLEND");
        QVERIFY(button && button->isChecked() && button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Blend"));
        QVERIFY(!blend->icon.isNull());
        QStringList names;
        for (Parameter *p : tools->toolParametersView()->parameters())
            names << p->name();
        const QStringList tail{QStringLiteral("Top"), QStringLiteral("Right"), QStringLiteral("Bottom"),
                               QStringLiteral("Left"), QStringLiteral("Link to neighbouring"),
                               QStringLiteral("Adjusting pattern"), QStringLiteral("Center offset"),
                               QStringLiteral("Gamma"), QStringLiteral("Curvature\\Power")};
        QVERIFY2(names.size() >= tail.size(), qPrintable(names.join(',')));
        QCOMPARE(names.mid(names.size() - tail.size()), tail);
        QCOMPARE(blend->edgeParameter(0)->groupCaption(), QStringLiteral("Blend edges"));
        QCOMPARE(blend->linkParameter()->groupCaption(), QStringLiteral("Blend adj."));
        QCOMPARE(blend->edgeParameter(0)->maximum().toInt(), 100);
        // The button shows on the input map as well; not in mask mode.
        tools->toolBar()->inputToggle(true);
        QVERIFY(toolButton("BLEND")->isVisible());
        QCOMPARE(tools->currentTool(), blend);
        tools->toolBar()->modeToggle(false);
        QVERIFY(!toolButton("BLEND")->isVisible());
    }

    // The handles sit in the middles of the edges on the output map; the
    // right edge touches the neighbour's left edge.
    void handlesAndNeighbours()
    {
        const auto &handles = blend->blendAgent()->handles();
        QCOMPARE(handles.size(), 4);
        const QPointF middles[4] = {QPointF(0.3, 0.7), QPointF(0.5, 0.5), QPointF(0.3, 0.3), QPointF(0.1, 0.5)};
        for (int e = 0; e < 4; ++e) {
            const BlendHandle *h = handleOf(e);
            QVERIFY(h);
            const QPointF want = canvas->mapToView(middles[e]);
            QVERIFY2(qAbs(h->centre.x() - want.x()) < 1.5 && qAbs(h->centre.y() - want.y()) < 1.5,
                     qPrintable(QStringLiteral("edge %1").arg(e)));
            QCOMPARE(h->linked, e == 1);
        }
        QCOMPARE(handleOf(1)->neighbour.data(), b);
        QCOMPARE(handleOf(1)->neighbourEdge, 3);
    }

    void dragWithAndWithoutTheLink_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("linked") << true;
        QTest::newRow("unlinked") << false;
    }
    void dragWithAndWithoutTheLink()
    {
        QFETCH(bool, link);
        blend->linkParameter()->setBoolValue(link);
        paint();
        const QPointF from(0.5, 0.5);
        const QPointF to(0.46, 0.5);
        QSignalSpy changing(&m_editor->context, &WorkContext::elementsChanging);
        drag(from, to);
        // The unit distance along the slice's 0.4-wide x axis of what the canvas saw.
        const double d = qAbs(seen(to).x() - seen(from).x()) / 0.4;
        QVERIFY(d > 0.05);
        const double want = link ? 2 * d : d;
        QVERIFY2(qAbs(width(a, 1) - want) < 0.01, qPrintable(QString::number(width(a, 1))));
        QCOMPARE(overlap(a, 1), link);
        QVERIFY2(qAbs(width(b, 3) - (link ? want : 0.0)) < 0.01, qPrintable(QString::number(width(b, 3))));
        QCOMPARE(overlap(b, 3), link);
        QVERIFY(m_editor->context.blendChanged());
        QVERIFY(!changing.isEmpty());
        QCOMPARE(changing.last().first().value<QVector<Element *>>().size(), link ? 2 : 1);
        // The edge parameter follows.
        QCOMPARE(blend->edgeParameter(1)->value().toInt(), int(std::lround(want * 100)));
        for (int e : {0, 2, 3})
            QCOMPARE(width(a, e), 0.0);
    }

    // Every edge's handle dragged across its edge by 0.04 on the map, a
    // tenth of the slice's 0.4 side: the width is the pointer's travel in
    // the slice's unit square, whichever way the edge runs.
    void everyEdgeFollowsThePointer_data()
    {
        QTest::addColumn<int>("edge");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::newRow("top, down") << 0 << QPointF(0.3, 0.7) << QPointF(0.3, 0.66);
        QTest::newRow("right, left") << 1 << QPointF(0.5, 0.5) << QPointF(0.46, 0.5);
        QTest::newRow("bottom, up") << 2 << QPointF(0.3, 0.3) << QPointF(0.3, 0.34);
        QTest::newRow("left, right") << 3 << QPointF(0.1, 0.5) << QPointF(0.14, 0.5);
    }
    void everyEdgeFollowsThePointer()
    {
        QFETCH(int, edge);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        const QLineF seenLine = drag(from, to);
        // The slice spans 0.1..0.5 across and 0.3..0.7 up: unit = (map - origin) / 0.4.
        const QPointF d = (seenLine.p2() - seenLine.p1()) / 0.4;
        const double want = std::hypot(d.x(), d.y());
        QVERIFY2(want > 0.08 && want < 0.12, qPrintable(QString::number(want)));
        QVERIFY2(qAbs(width(a, edge) - want) < 1e-6,
                 qPrintable(QStringLiteral("%1 for %2").arg(width(a, edge)).arg(want)));
        QCOMPARE(blend->edgeParameter(edge)->value().toInt(), int(std::lround(want * 100)));
        for (int e = 0; e < 4; ++e) {
            if (e != edge)
                QCOMPARE(width(a, e), 0.0);
        }
    }

    void aPressAwayFromTheHandlesIsNotTaken()
    {
        const QPoint c = canvas->mapToView(QPointF(0.5, 0.5)).toPoint();
        // Manhattan 13: nothing under the pointer; 11: the handle.
        move(canvas->viewToMap(QPointF(c + QPoint(7, 6))));
        QCOMPARE(blend->blendAgent()->state(), 0);
        move(canvas->viewToMap(QPointF(c + QPoint(6, 5))));
        QCOMPARE(blend->blendAgent()->state(), 1);
        QCOMPARE(canvas->cursorShape(), 13);
        // A locked slice's handles cannot be taken.
        a->setLocked(true);
        move(canvas->viewToMap(QPointF(c)));
        QCOMPARE(blend->blendAgent()->state(), 0);
        a->setLocked(false);
    }

    // A handle being dragged when the slices are replaced (an undo, a load)
    // or the dragged one is deleted: the rest of the drag writes no width
    // and neither pans the view nor moves a point.
    void aDragWhoseSliceGoesWritesNoMore_data()
    {
        itemsGoRows();
    }
    void aDragWhoseSliceGoesWritesNoMore()
    {
        QFETCH(QString, event);
        QTemporaryDir dir;
        const QString file = saveProject(dir);
        QVERIFY(!file.isEmpty());
        settleState();
        // An edit for the undo to take back.
        proc(b)->width(0)->setDoubleValue(0.3);
        settleState();

        const QPointF from(0.3, 0.7);
        move(from + QPointF(0.02, 0.0));
        move(from);
        QCOMPARE(blend->blendAgent()->state(), 1);
        mouseAt(QTest::MousePress, at(from), Qt::LeftButton);
        move(QPointF(0.3, 0.66), Qt::LeftButton);
        QVERIFY(width(a, 0) > 0.05);
        makeItemsGo(event, a, file);
        const QPointF offset = canvas->viewOffset();
        QList<QVector<double>> widths;
        QList<QPolygonF> corners;
        for (Area *s : project->areas()) {
            widths << QVector<double>{width(s, 0), width(s, 1), width(s, 2), width(s, 3)};
            corners << s->absoluteOutputPolygon();
        }
        move(QPointF(0.3, 0.62), Qt::LeftButton);
        move(QPointF(0.3, 0.58), Qt::LeftButton);
        mouseAt(QTest::MouseRelease, at(QPointF(0.3, 0.58)), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(canvas->viewOffset(), offset);
        QCOMPARE(project->areas().size(), widths.size());
        for (int i = 0; i < widths.size(); ++i) {
            Area *s = project->areas().at(i);
            QCOMPARE((QVector<double>{width(s, 0), width(s, 1), width(s, 2), width(s, 3)}), widths[i]);
            QCOMPARE(s->absoluteOutputPolygon(), corners[i]);
        }
        a = b = nullptr;
    }

    void typedWidthReachesTheNeighbourUndoubled()
    {
        blend->linkParameter()->setBoolValue(true);
        paint();
        blend->edgeParameter(1)->setIntValue(25);
        QCOMPARE(width(a, 1), 0.25);
        QCOMPARE(width(b, 3), 0.25);
        QVERIFY(overlap(a, 1) && overlap(b, 3));
        QVERIFY(m_editor->context.blendChanged());
        // Without the link only the current slice, its switch off.
        blend->linkParameter()->setBoolValue(false);
        blend->edgeParameter(1)->setIntValue(40);
        QCOMPARE(width(a, 1), 0.4);
        QVERIFY(!overlap(a, 1));
        QCOMPARE(width(b, 3), 0.25);
    }

    // On the input map only slices of the current slice's source are linked.
    void inputMapLinksOnlyTheSameSource()
    {
        tools->toolBar()->inputToggle(true);
        QCOMPARE(tools->currentTool(), blend);
        // The switch of maps animates the view; the canvas takes no input meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(!canvas->isAnimating(), 30000);
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        paint();
        QVERIFY(handleOf(1) && handleOf(1)->linked);
        b->setSource(m_other.get());
        paint();
        QVERIFY(handleOf(1) && !handleOf(1)->linked);
        // A drag with the link on now sets this slice alone.
        blend->linkParameter()->setBoolValue(true);
        paint();
        const QPointF centre = canvas->viewToMap(handleOf(1)->centre);
        drag(centre, centre - QPointF(0.04, 0.0));
        QVERIFY2(width(a, 1) > 0.05, qPrintable(QStringLiteral("%1 at %2,%3").arg(width(a, 1)).arg(centre.x()).arg(centre.y())));
        QVERIFY(!overlap(a, 1));
        QCOMPARE(width(b, 3), 0.0);
        b->setSource(nullptr);
    }

    void gammaReachesTheSelectedSlicesOnce()
    {
        Area *third = project->newQuadArea();
        project->addPrimitive(third);
        third->setOutputCorners(mapSquare(0.1, 0.8, 0.2, 0.15));
        third->invalidateGeometry();
        project->setCurrentPrimitive(a);
        emit project->currentPrimitiveChanged();
        // Points of a and b selected, none of the third slice.
        canvas->rebuildCache(false);
        canvas->selectPointsInRect(QRectF(0.05, 0.25, 0.9, 0.5));
        QSet<MapPrimitive *> selected = canvas->selectedPrimitives(true);
        QVERIFY(selected.contains(a) && selected.contains(b) && !selected.contains(third));
        QSignalSpy ownChange(a->blendGammaParameter(), &Parameter::valueChange);
        QSignalSpy copyChange(b->blendGammaParameter(), &Parameter::valueChange);
        const double before = third->blendGammaParameter()->value().toDouble();
        a->blendGammaParameter()->setDoubleValue(2.5);
        QCOMPARE(ownChange.count(), 1);
        QCOMPARE(copyChange.count(), 0);
        QCOMPARE(b->blendGammaParameter()->value().toDouble(), 2.5);
        QCOMPARE(b->blendCurvesCopy().gamma, 2.5f);
        QCOMPARE(a->blendCurvesCopy().gamma, 2.5f);
        QCOMPARE(third->blendGammaParameter()->value().toDouble(), before);
        a->blendCurvatureParameter()->setDoubleValue(1.5);
        QCOMPARE(b->blendCurvesCopy().curvature, 1.5f);
        a->blendCenterOffsetParameter()->setDoubleValue(0.25);
        QCOMPARE(b->blendCurvesCopy().corr, 0.25f);
        project->deletePrimitive(third);
    }

    void adjustingPatternMarksEverySlice()
    {
        Area *third = project->newTriangleArea();
        project->addPrimitive(third);
        project->setCurrentPrimitive(a);
        emit project->currentPrimitiveChanged();
        blend->patternParameter()->setBoolValue(true);
        for (Area *s : project->areas())
            QCOMPARE(s->blendCurvesCopy().patternFlag, 1);
        QVERIFY(m_editor->context.blendChanged());
        // Not the project's own pattern menu.
        m_editor->context.blendChanged() = false;
        blend->patternParameter()->setBoolValue(false);
        for (Area *s : project->areas())
            QCOMPARE(s->blendCurvesCopy().patternFlag, 0);
        QVERIFY(m_editor->context.blendChanged());
        project->deletePrimitive(third);
    }

    void aTriangleHasThreeHandles()
    {
        Area *tri = project->newTriangleArea();
        project->addPrimitive(tri);
        project->setCurrentPrimitive(tri);
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();
        paint();
        QList<int> edges;
        for (const BlendHandle &h : blend->blendAgent()->handles())
            edges << h.edge;
        QCOMPARE(edges, (QList<int>{0, 1, 3}));
        project->deletePrimitive(tri);
    }

    // The hover state names no slice that is gone.
    void hoverStateSurvivesTheNeighbourGoing()
    {
        blend->linkParameter()->setBoolValue(true);
        paint();
        move(QPointF(0.6, 0.6));
        move(QPointF(0.5, 0.5));
        QCOMPARE(blend->blendAgent()->state(), 2);
        project->deletePrimitive(b);
        b = nullptr;
        QCoreApplication::processEvents();
        drag(QPointF(0.5, 0.5), QPointF(0.46, 0.5));
        QVERIFY(width(a, 1) > 0.0);
    }

    // Painted: the handles in the "Activepoint" colour, the hovered one in
    // "Selected".
    void theHandlesArePainted()
    {
        const QPoint right = canvas->mapToView(QPointF(0.5, 0.5)).toPoint();
        const QPoint top = canvas->mapToView(QPointF(0.3, 0.7)).toPoint();
        move(QPointF(0.6, 0.6));
        move(QPointF(0.5, 0.5));
        paint();
        const QImage shot = canvas->glCanvas()->grabFramebuffer();
        const qreal ratio = canvas->glCanvas()->devicePixelRatioF();
        auto pixel = [&](const QPoint &p) { return QColor(shot.pixel((p * ratio).x(), (p * ratio).y())); };
        auto close = [](const QColor &x, const QColor &y) {
            return qAbs(x.red() - y.red()) < 24 && qAbs(x.green() - y.green()) < 24 && qAbs(x.blue() - y.blue()) < 24;
        };
        const QColor hovered = pixel(right + QPoint(6, 6));
        const QColor plain = pixel(top + QPoint(6, 6));
        QVERIFY2(close(hovered, COLORS::instance()->selected()), qPrintable(hovered.name()));
        QVERIFY2(close(plain, COLORS::instance()->activepoint()), qPrintable(plain.name()));
    }
};

KORBO_TEST_GUI_MAIN(TstToolBlend)
#include "tst_toolblend.moc"
