// The record by which the tools name a mask node between two uses: it
// resolves while the node is there, resolves to nothing once the slice, the
// mask or the node is gone or the mask at its index was replaced, and
// converts the node's positions between the map and the mask's units.
#include "editor/tools/MaskNodeRef.h"

#include "model/Area.h"
#include "model/BezierBasis.h"
#include "model/VectorMask.h"

#include "tests/support/ProjectFixture.h"
#include "tests/support/TestMain.h"

#include <QPointer>

namespace {

// A square slice at (0.2, 0.2)-(0.6, 0.6): unit (u, v) is map (0.2 + 0.4 u, 0.2 + 0.4 v).
QPolygonF square()
{
    return QPolygonF({QPointF(0.2, 0.6), QPointF(0.6, 0.6), QPointF(0.6, 0.2), QPointF(0.2, 0.2)});
}

VectorMask *triangle(Area *slice)
{
    auto *mask = new VectorMask(slice, VectorMask::OutputSide);
    for (const QPointF &p : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.5, 0.75)}) {
        VectorFigureNode node;
        node.point = node.handleIn = node.handleOut = p;
        mask->appendNode(node);
    }
    slice->addMask(mask);
    return mask;
}

bool near(const QPointF &a, const QPointF &b)
{
    return qAbs(a.x() - b.x()) < 1e-5 && qAbs(a.y() - b.y()) < 1e-5;
}

} // namespace

class TstMaskNodeRef : public QObject
{
    Q_OBJECT
    std::unique_ptr<ProjectFixture> f;
    QPointer<Area> slice;

private slots:
    void initTestCase() { BezierBasis::initBezierBasisTable(); }
    void init()
    {
        f = std::make_unique<ProjectFixture>();
        slice = f->project->newQuadArea();
        f->project->addPrimitive(slice);
        slice->setOutputCorners(square());
        slice->invalidateGeometry();
        slice->updateGeometry();
    }
    void cleanup() { f.reset(); }

    void resolvesUntilWhatItNamesGoes()
    {
        VectorMask *mask = triangle(slice);
        const MaskNodeRef ref(slice, 0, 0, 2);
        QCOMPARE(ref.mask(), mask);
        QCOMPARE(ref.node(), &mask->nodes[2]);
        QVERIFY(!MaskNodeRef(slice, 0, 0, 3).isValid());
        QVERIFY(!MaskNodeRef(slice, 0, 1, 0).isValid());
        QVERIFY(!MaskNodeRef(slice, 1, 0, 0).isValid()); // no input-map mask

        // A node fewer: the record past the end no longer resolves.
        mask->nodes.removeLast();
        mask->removeLast();
        QVERIFY(!ref.isValid());

        // Another mask at the same index is not the one the record names.
        const MaskNodeRef first(slice, 0, 0, 0);
        QVERIFY(first.isValid());
        slice->takeMask(mask);
        delete mask;
        triangle(slice);
        QVERIFY(!first.isValid());
        QVERIFY(MaskNodeRef(slice, 0, 0, 0).isValid());

        // The slice gone.
        const MaskNodeRef held(slice, 0, 0, 1);
        f->project->deletePrimitive(slice);
        QVERIFY(!slice);
        QVERIFY(!held.isValid());
        QVERIFY(!held.mask());
        QVERIFY(!held.mapPositions(nullptr, nullptr, nullptr));
        QVERIFY(!held.setMapPositions(QPointF(), QPointF(), QPointF()));
    }

    void mapPositionsInBothUnits_data()
    {
        QTest::addColumn<bool>("absolute");
        QTest::newRow("unit square") << false;
        QTest::newRow("absolute coordinates") << true;
    }
    void mapPositionsInBothUnits()
    {
        QFETCH(bool, absolute);
        VectorMask *mask = triangle(slice);
        mask->absoluteCoordinates.setBoolValue(absolute);
        const MaskNodeRef ref(slice, 0, 0, 1);
        const QPointF at = mask->nodes[1].point;
        auto toMap = [absolute](const QPointF &q) {
            return absolute ? q : QPointF(0.2 + 0.4 * q.x(), 0.2 + 0.4 * q.y());
        };
        QPointF point, in, out;
        QVERIFY(ref.mapPositions(&point, &in, &out));
        QVERIFY(near(point, toMap(at)));
        // A corner's handles are its point.
        QVERIFY(near(in, point) && near(out, point));

        const QPointF p(0.4, 0.3), h1(0.35, 0.3), h2(0.45, 0.3);
        QVERIFY(ref.setMapPositions(p, h1, h2));
        const VectorFigureNode &node = mask->nodes[1];
        QVERIFY(near(toMap(node.point), p));
        QVERIFY(near(toMap(node.handleIn), h1));
        QVERIFY(near(toMap(node.handleOut), h2));
        // The figure's point list follows its nodes.
        QCOMPARE(mask->at(1), node.point);
        mask->setNodeType(1, VectorFigureNode::Bezier);
        QVERIFY(ref.mapPositions(nullptr, &in, &out));
        QVERIFY(near(in, toMap(mask->nodes[1].handleIn)));
        QVERIFY(near(out, toMap(mask->nodes[1].handleOut)));
    }

    void insertKeepsPointsAndNodesInStep()
    {
        VectorMask *mask = triangle(slice);
        VectorFigureNode node;
        node.point = QPointF(0.6, 0.5);
        MaskNodeRef::insertNode(mask, 2, node);
        MaskNodeRef::insertNode(mask, 4, node); // at the end
        MaskNodeRef::insertNode(mask, 9, node); // refused
        QCOMPARE(mask->nodes.size(), 5);
        QCOMPARE(mask->size(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(mask->at(i), mask->nodes[i].point);
        QCOMPARE(mask->at(2), QPointF(0.6, 0.5));
        MaskNodeRef::setNodePoint(mask, 0, QPointF(0.1, 0.1));
        MaskNodeRef::setNodePoint(mask, 7, QPointF(0.1, 0.1)); // refused
        QCOMPARE(mask->at(0), QPointF(0.1, 0.1));
        QCOMPARE(mask->nodes[0].point, QPointF(0.1, 0.1));
    }
};

KORBO_TEST_GUILESS_MAIN(TstMaskNodeRef)
#include "tst_masknoderef.moc"
