// What the canvas offers its input and the tools: the hover hit test with its
// pixel distances, the geometric tests, selection by polygon and rectangle,
// the selected primitives, and moving and committing points.
#include "tests/editor/CanvasFixture.h"
#include "tests/support/TestMain.h"

#include "model/Parameter.h"
#include "model/VectorMask.h"

#include <QApplication>

namespace {

// Two slices on an 800 x 600 canvas. S (current) covers the view square
// (300,200)-(500,400), so its handle radius is 200 / 4 = 50; T covers
// (500,0)-(700,200), its left bottom corner on S's right top corner. The
// project's first slice sits out of the way in the bottom-left corner.
struct TwoSlices
{
    TwoSlices()
    {
        f.canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        f.slice(0)->setOutputCorners(mapSquare(0.0, 0.0, 0.02));
        f.slice(0)->invalidateGeometry();
        s = f.addSlice(fromView(QPolygonF({{300, 200}, {500, 200}, {500, 400}, {300, 400}})));
        t = f.addSlice(fromView(QPolygonF({{500, 0}, {700, 0}, {700, 200}, {500, 200}})));
        f.makeCurrent(s);
        f.rebuild();
    }
    QPolygonF fromView(const QPolygonF &view) const
    {
        QPolygonF map;
        for (const QPointF &v : view)
            map << f.canvas->viewToMap(v);
        return map;
    }
    // The hover list as "S<handle>:<point>" records.
    QString hovered()
    {
        QStringList out;
        for (const CanvasPointIndex &r : std::as_const(f.cache().hoverList)) {
            const MapPrimitive *p = f.cache().at(r.entry)->primitive;
            out << QStringLiteral("%1%2:%3").arg(p == s ? "S" : p == t ? "T" : "?").arg(r.handle).arg(r.point);
        }
        return out.join(QLatin1Char(','));
    }
    void pointAt(const QPointF &view) { f.canvas->setMousePos(f.canvas->viewToMap(view)); }

    CanvasFixture f;
    Area *s = nullptr;
    Area *t = nullptr;
};

} // namespace

class TestCanvasServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QVector<Element *>>(); }
    void hitTestDistances_data();
    void hitTestDistances();
    void pointInCornerPolygonIsHalfOpen_data();
    void pointInCornerPolygonIsHalfOpen();
    void nearestPolygonEdge();
    void polygonAndRectangleSelection();
    void selectedPrimitivesNeedEveryCorner();
    void movePointsWritesCornersAndCommitClamps();
    void mergeAndToggleHover();
    void changedPrimitiveInvalidatesTheCache();
    void maskNodesAreHoveredAndMovedRelative();
};

void TestCanvasServices::hitTestDistances_data()
{
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<bool>("labels");
    QTest::addColumn<QString>("expected");
    // 15.6 px from S's right top corner, which T shares: both corners.
    QTest::newRow("corner within 16") << QPointF(511, 189) << true << "S0:1,T0:3";
    // 18.4 px from the corner and 13 px from every edge: nothing.
    QTest::newRow("corner beyond 16") << QPointF(513, 187) << true << "";
    // 11.5 px above the middle of S's top edge: an edge grab moves both ends.
    QTest::newRow("edge within 12") << QPointF(400, 188.5) << true << "S1:0,S0:1";
    QTest::newRow("edge beyond 12") << QPointF(400, 187.5) << true << "";
    // Near the top edge but also within 16 px of its second corner: the corner alone.
    QTest::newRow("edge near its second corner") << QPointF(490, 190) << true << "S0:1,T0:3";
    // Inside the centre handle: every corner of S, and the scan stops before T.
    QTest::newRow("centre handle") << QPointF(420, 300) << true << "S0:0,S0:1,S0:2,S0:3";
    QTest::newRow("centre without labels") << QPointF(420, 300) << false << "";
}

void TestCanvasServices::hitTestDistances()
{
    QFETCH(QPointF, pointer);
    QFETCH(bool, labels);
    QFETCH(QString, expected);
    TwoSlices two;
    two.f.project().setOption(Project::ShowLabels, labels);
    QCOMPARE(two.f.cache().at(two.f.entryOf(two.s))->handleRadius, 50.0);
    two.pointAt(pointer);
    two.f.canvas->hitTest();
    QCOMPARE(two.hovered(), expected);
    // Hovered points carry their flags; a locked slice is never hovered.
    if (!expected.isEmpty())
        QVERIFY(two.f.cache().pointAt(two.f.cache().hoverList.first())->hovered);
    two.s->setLocked(true);
    two.f.canvas->hitTest();
    QVERIFY(!two.hovered().contains(QLatin1Char('S')));
}

void TestCanvasServices::pointInCornerPolygonIsHalfOpen_data()
{
    QTest::addColumn<QPointF>("p");
    QTest::addColumn<bool>("inside");
    QTest::newRow("inside") << QPointF(0.5, 0.5) << true;
    QTest::newRow("outside") << QPointF(1.5, 0.5) << false;
    // Left and top edges belong to the polygon, right and bottom ones do not.
    QTest::newRow("left edge") << QPointF(0.0, 0.5) << true;
    QTest::newRow("top edge") << QPointF(0.5, 1.0) << true;
    QTest::newRow("right edge") << QPointF(1.0, 0.5) << false;
    QTest::newRow("bottom edge") << QPointF(0.5, 0.0) << false;
}

void TestCanvasServices::pointInCornerPolygonIsHalfOpen()
{
    QFETCH(QPointF, p);
    QFETCH(bool, inside);
    const QPolygonF square = mapSquare(0, 0, 1);
    QCOMPARE(Canvas::pointInCornerPolygon(square.constData(), 4, p), inside);
    // The order of the corners does not matter.
    const QPolygonF reversed({square[3], square[2], square[1], square[0]});
    QCOMPARE(Canvas::pointInCornerPolygon(reversed.constData(), 4, p), inside);
}

void TestCanvasServices::nearestPolygonEdge()
{
    const QPolygonF triangle({{0, 0}, {100, 0}, {0, 100}});
    int edge = 7;
    // 5 px below the first edge; the closing edge (2 -> 0) is 20 px away.
    QVERIFY(Canvas::nearestPolygonEdge(triangle, QPointF(20, -5), 12, &edge));
    QCOMPARE(edge, 0);
    // Nearest to the closing edge.
    QVERIFY(Canvas::nearestPolygonEdge(triangle, QPointF(-3, 60), 12, &edge));
    QCOMPARE(edge, 2);
    QVERIFY(!Canvas::nearestPolygonEdge(triangle, QPointF(-13, 60), 12, &edge));
    QCOMPARE(edge, -1);
}

void TestCanvasServices::polygonAndRectangleSelection()
{
    TwoSlices two;
    Canvas *canvas = two.f.canvas;
    CanvasPointCache &c = two.f.cache();
    // Around S (view 290..510 x 190..410), which takes T's shared corner in too.
    const QRectF around(canvas->viewToMap({290, 410}), canvas->viewToMap({510, 190}));
    QCOMPARE(around.width() > 0 && around.height() > 0, true);

    // A lasso of three points selects nothing, even around points.
    canvas->selectPointsInPolygon(QPolygonF({around.bottomLeft(), around.bottomRight() + QPointF(1, 0),
                                             around.topLeft() + QPointF(0, 1)}));
    QVERIFY(c.selection.isEmpty());
    canvas->selectPointsInPolygon(QPolygonF({around.topLeft(), around.topRight(), around.bottomRight(),
                                             around.bottomLeft()}));
    QCOMPARE(c.selection.size(), 5);
    QVERIFY(c.at(two.f.entryOf(two.t))->points[3].selected);
    QVERIFY(!c.at(two.f.entryOf(two.t))->points[0].selected);
    // S is fully selected: its element is selected.
    QVERIFY(two.s->isSelected());

    canvas->clearSelection();
    QVERIFY(c.selection.isEmpty());
    // A rectangle of zero height selects nothing.
    canvas->selectPointsInRect(QRectF(around.left(), around.top(), around.width(), 0));
    QVERIFY(c.selection.isEmpty());
    canvas->selectPointsInRect(around);
    QCOMPARE(c.selection.size(), 5);

    // A locked selection is left alone.
    canvas->setSelectionLocked(true);
    canvas->clearSelection();
    QCOMPARE(c.selection.size(), 5);
}

void TestCanvasServices::selectedPrimitivesNeedEveryCorner()
{
    TwoSlices two;
    CanvasPointCache &c = two.f.cache();
    const int s = two.f.entryOf(two.s);
    for (int j = 0; j < 3; ++j)
        c.selection << CanvasPointIndex{s, 0, j};
    QVERIFY(two.f.canvas->selectedPrimitives(false).isEmpty());
    QCOMPARE(two.f.canvas->selectedPrimitives(true), QSet<MapPrimitive *>({two.s}));
    c.selection << CanvasPointIndex{s, 0, 3};
    QCOMPARE(two.f.canvas->selectedPrimitives(false), QSet<MapPrimitive *>({two.s}));
}

void TestCanvasServices::movePointsWritesCornersAndCommitClamps()
{
    TwoSlices two;
    Canvas *canvas = two.f.canvas;
    CanvasPointCache &c = two.f.cache();
    const int s = two.f.entryOf(two.s);
    const int t = two.f.entryOf(two.t);
    const QPointF start = c.at(s)->points[1].pos;
    const QPointF tStart = c.at(t)->points[0].pos;
    QSignalSpy changing(&two.f.fixture.context, &WorkContext::elementsChanging);
    QSignalSpy changed(&two.f.fixture.context, &WorkContext::elementsChanged);

    // Corner 1 of S to x = 1.2 (outside the frame); T is locked and stays.
    two.t->setLocked(true);
    const QPointF offset(1.2 - start.x(), 0.01);
    canvas->movePoints({CanvasPointIndex{s, 0, 1}, CanvasPointIndex{t, 0, 0}}, offset, false);
    QCOMPARE(c.at(s)->points[1].pendingOffset, offset);
    QCOMPARE(c.at(t)->points[0].pendingOffset, QPointF());
    const QList<Parameter *> &corners = two.s->outputCornerParameters();
    QVERIFY(qAbs(corners[2]->normalizedValue() - 1.2) < 1e-9);
    QVERIFY(qAbs(corners[3]->normalizedValue() - (start.y() + 0.01)) < 1e-9);
    QVERIFY(nearPoint(two.t->outputCornerParameters()[0]->normalizedValue() * QPointF(1, 0)
                          + two.t->outputCornerParameters()[1]->normalizedValue() * QPointF(0, 1),
                      tStart, 1e-9));
    QCOMPARE(changing.count(), 1);
    QCOMPARE(changing.at(0).at(0).value<QVector<Element *>>(), QVector<Element *>({two.s}));
    QCOMPARE(changed.count(), 0);

    // With "currentOnly" points of other primitives do not move.
    two.t->setLocked(false);
    canvas->movePoints({CanvasPointIndex{t, 0, 0}}, QPointF(0.1, 0), true);
    QCOMPARE(c.at(t)->points[0].pendingOffset, QPointF());

    // Committing clamps into the frame and announces the edit.
    canvas->commitPointEdits({CanvasPointIndex{s, 0, 1}, CanvasPointIndex{s, 0, 1}});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<QVector<Element *>>(), QVector<Element *>({two.s}));
    QVERIFY(corners[2]->normalizedValue() <= 1.0 + 1e-9);

    // Unless points may go outside.
    two.f.project().setOption(Project::AllowOutside, true);
    canvas->movePoints({CanvasPointIndex{s, 0, 1}}, QPointF(1.3 - c.at(s)->points[1].pos.x(), 0), false);
    canvas->commitPointEdits({CanvasPointIndex{s, 0, 1}});
    QVERIFY(qAbs(corners[2]->normalizedValue() - 1.3) < 1e-9);
}

void TestCanvasServices::mergeAndToggleHover()
{
    TwoSlices two;
    CanvasPointCache &c = two.f.cache();
    const CanvasPointIndex a{0, 0, 1};
    const CanvasPointIndex b{0, 0, 2};
    c.selection = {a, a};
    c.hoverList = {b};
    QCOMPARE(c.movingPoints(), QList<CanvasPointIndex>({a, a, b}));
    // Replacing.
    c.mergeHover(false);
    QCOMPARE(c.selection, QList<CanvasPointIndex>({b}));
    // Toggling removes every equal record and appends absent ones.
    c.selection = {a, b, a};
    c.hoverList = {a};
    c.mergeHover(true);
    QCOMPARE(c.selection, QList<CanvasPointIndex>({b}));
    c.mergeHover(true);
    QCOMPARE(c.selection, QList<CanvasPointIndex>({b, a}));
}

void TestCanvasServices::changedPrimitiveInvalidatesTheCache()
{
    TwoSlices two;
    QVERIFY(!two.f.canvas->isCacheInvalid());
    // A corner edited elsewhere (a panel, OSC): the canvas rebuilds its points.
    two.s->outputCornerParameters()[0]->setNormalizedValue(0.05);
    QTRY_VERIFY_WITH_TIMEOUT(two.f.canvas->isCacheInvalid(), 10000);
    two.f.rebuild();
    QVERIFY(qAbs(two.f.cache().at(two.f.entryOf(two.s))->points[0].pos.x() - 0.05) < 1e-9);
}

void TestCanvasServices::maskNodesAreHoveredAndMovedRelative()
{
    TwoSlices two;
    Canvas *canvas = two.f.canvas;
    // A triangle mask on S in its unit square (y up), nodes not absolute.
    auto *mask = new VectorMask(two.s, VectorMask::OutputSide);
    for (const QPointF &unit : {QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.5, 0.9)}) {
        VectorFigureNode node;
        node.point = unit;
        mask->appendNode(node);
    }
    two.s->addMask(mask);
    two.s->changed(false);
    two.f.project().setEditMode(1);
    emit two.f.project().editModeChanged(false);
    two.f.rebuild();

    // S spans view x 300..500 and y 400..200; a unit point maps linearly.
    auto viewOfUnit = [](const QPointF &u) { return QPointF(300 + 200 * u.x(), 400 - 200 * u.y()); };
    CanvasPointCache &c = two.f.cache();
    const int s = two.f.entryOf(two.s);
    QCOMPARE(c.at(s)->points.size(), 4 + 3);
    QCOMPARE(c.at(s)->points[5].kind, int(CanvasPoint::MaskNode));
    QVERIFY(nearPoint(two.f.view(c.at(s)->points[5].pos), viewOfUnit({0.8, 0.2}), 1e-3));

    // Within 16 px of a node: that node.
    two.pointAt(viewOfUnit({0.8, 0.2}) + QPointF(10, 10));
    canvas->hitTest();
    QCOMPARE(two.hovered(), QStringLiteral("S0:5"));
    // On the outline, far from the nodes: every node of the mask.
    two.pointAt((viewOfUnit({0.2, 0.2}) + viewOfUnit({0.8, 0.2})) / 2 + QPointF(0, 5));
    canvas->hitTest();
    QCOMPARE(two.hovered(), QStringLiteral("S0:4,S0:5,S0:6"));
    // Locked slices are not hovered.
    two.s->setLocked(true);
    canvas->hitTest();
    QCOMPARE(two.hovered(), QString());
    two.s->setLocked(false);

    // Moving node 1 by 20 view pixels right stores it in S's unit square.
    canvas->movePoints({CanvasPointIndex{s, 0, 5}}, two.f.canvas->viewToMap({20, 0}) - two.f.canvas->viewToMap({0, 0}),
                       false);
    QVERIFY(nearPoint(mask->nodes[1].point, QPointF(0.9, 0.2), 1e-6));
    QVERIFY(nearPoint(mask->nodes[0].point, QPointF(0.2, 0.2), 1e-6));
    // So it follows the slice when the slice moves.
    QPolygonF moved = two.s->outputPolygon();
    moved.translate(two.f.canvas->viewToMap({40, 0}) - two.f.canvas->viewToMap({0, 0}));
    two.s->setOutputCorners(moved);
    two.s->invalidateGeometry();
    two.f.rebuild();
    QVERIFY(nearPoint(two.f.view(c.at(s)->points[5].pos), viewOfUnit({0.9, 0.2}) + QPointF(40, 0), 1e-3));
}

KORBO_TEST_GUI_MAIN(TestCanvasServices)
#include "tst_canvasservices.moc"
