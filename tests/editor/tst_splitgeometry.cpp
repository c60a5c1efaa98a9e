// The Split tool's plane geometry alone: the edges of an outline, where a cut
// line crosses them, the case of cut, the matching cut on the other map and
// the corners of the pieces, against values worked out by hand for a unit
// square, its corner cuts and a right triangle.
#include "editor/tools/SplitGeometry.h"

#include "model/PrimitiveMesh.h"

#include "tests/support/TestMain.h"

#include <memory>

using namespace SplitGeometry;

namespace {

using Points = QVector<QPointF>;

// Corners 0..3 of the unit square: left top, right top, right bottom, left
// bottom (y up); edge 0 is the top, 1 the right, 2 the bottom, 3 the left.
const Points Square = {QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)};
// The other map: the same square twice as large at (10, 10), written
// cyclically (five entries).
const QPointF Other[5] = {QPointF(10, 12), QPointF(12, 12), QPointF(12, 10), QPointF(10, 10), QPointF(10, 12)};

bool samePoints(const QPolygonF &a, const Points &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (qAbs(a[i].x() - b[i].x()) > 1e-9 || qAbs(a[i].y() - b[i].y()) > 1e-9)
            return false;
    }
    return true;
}

bool sameLine(const QLineF &a, const QLineF &b)
{
    return samePoints(QPolygonF(Points{a.p1(), a.p2()}), Points{b.p1(), b.p2()});
}

QString show(const QPolygonF &p)
{
    QStringList parts;
    for (const QPointF &q : p)
        parts << QStringLiteral("(%1, %2)").arg(q.x()).arg(q.y());
    return parts.join(QLatin1Char(' '));
}

} // namespace

Q_DECLARE_METATYPE(Points)
Q_DECLARE_METATYPE(SplitGeometry::Case)

class TstSplitGeometry : public QObject
{
    Q_OBJECT

private slots:
    // Each row: a cut of the unit square or the triangle, the halves, the
    // crossings' places in half 0, the case, the matching cut on the other
    // map and the pieces' corners.
    void cutsByHand_data()
    {
        QTest::addColumn<Points>("corners");
        QTest::addColumn<QLineF>("line");
        QTest::addColumn<Points>("half0");
        QTest::addColumn<Points>("half1");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<SplitGeometry::Case>("which");
        QTest::addColumn<QLineF>("matched");
        QTest::addColumn<Points>("slice");
        QTest::addColumn<Points>("added");
        QTest::addColumn<Points>("extra");
        QTest::addColumn<QLineF>("diagonal");

        // y = 0.25 across: the right edge at 3/4 of its length, the left
        // at 1/4; on the other map (12, 10.5) and (10, 10.5), the line of
        // length 2 lengthened by 0.002 at each end.
        QTest::newRow("across, A") << Square << QLineF(-1, 0.25, 2, 0.25)
                                   << Points{QPointF(0, 1), QPointF(1, 1), QPointF(1, 0.25), QPointF(0, 0.25)}
                                   << Points{QPointF(1, 0.25), QPointF(1, 0), QPointF(0, 0), QPointF(0, 0.25)} << 2
                                   << 3 << Case::A << QLineF(12.002, 10.5, 9.998, 10.5)
                                   << Points{QPointF(0, 1), QPointF(1, 1), QPointF(1, 0.25), QPointF(0, 0.25)}
                                   << Points{QPointF(1, 0.25), QPointF(1, 0), QPointF(0, 0), QPointF(0, 0.25)}
                                   << Points{} << QLineF();
        // x + y = 1.75 cuts corner 1 off: the pentagon keeps corner 0 and
        // is divided along (0, 1)-(1, 0). Matched: 3/4 along the top to
        // (11.5, 12), 3/4 up the right to (12, 11.5).
        QTest::newRow("corner 1 off, B") << Square << QLineF(0.25, 1.5, 1.5, 0.25)
                                         << Points{QPointF(0, 1), QPointF(0.75, 1), QPointF(1, 0.75), QPointF(1, 0),
                                                   QPointF(0, 0)}
                                         << Points{QPointF(0.75, 1), QPointF(1, 1), QPointF(1, 0.75)} << 1 << 2
                                         << Case::B << QLineF(11.4995, 12.0005, 12.0005, 11.4995)
                                         << Points{QPointF(0, 1), QPointF(0.75, 1), QPointF(1, 0.75), QPointF(1, 0)}
                                         << Points{QPointF(0.75, 1), QPointF(1, 1), QPointF(1, 0.75)}
                                         << Points{QPointF(0, 1), QPointF(1, 0), QPointF(0, 0)}
                                         << QLineF(0, 1, 1, 0);
        // y = x + 0.75 cuts corner 0 off: the slice keeps the triangle, the
        // pentagon is divided along (1, 1)-(0, 0). Matched: 1/4 along the
        // top to (10.5, 12), 3/4 up the left to (10, 11.5).
        QTest::newRow("corner 0 off, B") << Square << QLineF(-0.5, 0.25, 0.5, 1.25)
                                         << Points{QPointF(0, 1), QPointF(0.25, 1), QPointF(0, 0.75)}
                                         << Points{QPointF(0.25, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0),
                                                   QPointF(0, 0.75)}
                                         << 1 << 2 << Case::B << QLineF(10.5005, 12.0005, 9.9995, 11.4995)
                                         << Points{QPointF(0, 1), QPointF(0.25, 1), QPointF(0, 0.75)}
                                         << Points{QPointF(0.25, 1), QPointF(1, 1), QPointF(0, 0), QPointF(0, 0.75)}
                                         << Points{QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)}
                                         << QLineF(1, 1, 0, 0);
        // The triangle (0, 1), (1, 1), (0, 0) cut by x = 0.5: halfway along
        // the top and along the diagonal, matched to (11, 12) and (11, 11)
        // on the other triangle (10, 12), (12, 12), (10, 10).
        QTest::newRow("triangle, C") << Points{QPointF(0, 1), QPointF(1, 1), QPointF(0, 0)} << QLineF(0.5, -1, 0.5, 2)
                                     << Points{QPointF(0, 1), QPointF(0.5, 1), QPointF(0.5, 0.5), QPointF(0, 0)}
                                     << Points{QPointF(0.5, 1), QPointF(1, 1), QPointF(0.5, 0.5)} << 1 << 2 << Case::C
                                     << QLineF(11, 12.001, 11, 10.999)
                                     << Points{QPointF(0, 1), QPointF(0.5, 1), QPointF(0.5, 0.5), QPointF(0, 0)}
                                     << Points{QPointF(0.5, 1), QPointF(1, 1), QPointF(0.5, 0.5)} << Points{}
                                     << QLineF();
    }
    void cutsByHand()
    {
        QFETCH(Points, corners);
        QFETCH(QLineF, line);
        QFETCH(Points, half0);
        QFETCH(Points, half1);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(SplitGeometry::Case, which);
        QFETCH(QLineF, matched);
        QFETCH(Points, slice);
        QFETCH(Points, added);
        QFETCH(Points, extra);
        QFETCH(QLineF, diagonal);

        const int n = corners.size();
        const Crossings c = findCrossings(cornerEdges(QPolygonF(corners), n), line);
        QCOMPARE(c.count, 2);
        QVERIFY2(samePoints(c.halves[0], half0), qPrintable(show(c.halves[0])));
        QVERIFY2(samePoints(c.halves[1], half1), qPrintable(show(c.halves[1])));
        QCOMPARE(c.first, first);
        QCOMPARE(c.second, second);
        QCOMPARE(cutCase(n, c), which);

        QPointF cut[5];
        QPointF other[5];
        for (int i = 0; i < 5; ++i) {
            cut[i] = corners[i % n];
            other[i] = n == 4 ? Other[i] : (Points{Other[0], Other[1], Other[3]})[i % 3];
        }
        const QLineF m = matchingCut(c, which, cut, other);
        QVERIFY2(sameLine(m, matched), qPrintable(show(QPolygonF(Points{m.p1(), m.p2()}))));

        const Pieces p = pieceCorners(c, which);
        QVERIFY2(samePoints(p.slice, slice), qPrintable(show(p.slice)));
        QVERIFY2(samePoints(p.added, added), qPrintable(show(p.added)));
        QVERIFY2(samePoints(p.extra, extra), qPrintable(show(p.extra)));
        QVERIFY(sameLine(p.diagonal, diagonal));
    }

    // A line that ends inside, or misses, crosses fewer than two edges and
    // fits no case.
    void otherCounts()
    {
        const QVector<QPolygonF> edges = cornerEdges(QPolygonF(Square), 4);
        const Crossings one = findCrossings(edges, QLineF(0.5, 0.5, 2, 0.5));
        QCOMPARE(one.count, 1);
        QCOMPARE(cutCase(4, one), Case::None);
        const Crossings none = findCrossings(edges, QLineF(2, 2, 3, 3));
        QCOMPARE(none.count, 0);
        QCOMPARE(none.first, -1);
        QCOMPARE(cutCase(4, none), Case::None);
        // Too few corners give no edges.
        QVERIFY(cornerEdges(QPolygonF(Points{QPointF(0, 0)}), 3).isEmpty());
    }

    // The step test on its own: a step starting at the line's end crosses
    // there; one ending at it is left to the next step.
    void stepAtTheLinesEnds()
    {
        const QLineF line(0.5, 0, 0.5, 1);
        QPointF at;
        QVERIFY(crossing(line, QPointF(0.5, 1), QPointF(1, 1), false, &at));
        QCOMPARE(at, QPointF(0.5, 1));
        QVERIFY(!crossing(line, QPointF(0, 1), QPointF(0.5, 1), false, &at));
        QVERIFY(crossing(line, QPointF(0, 0.5), QPointF(1, 0.5), false, &at));
        QCOMPARE(at, QPointF(0.5, 0.5));
        QVERIFY(!crossing(line, QPointF(0, 2), QPointF(1, 2), false, &at));
        // Within single precision of the end counts as the end on mask outlines only.
        const QPointF almost(0.5 + 1e-9, 1);
        QVERIFY(!crossing(line, QPointF(0, 1), almost, true, &at));
        QVERIFY(crossing(line, QPointF(0, 1), almost, false, &at));
    }

    // A 3 x 3 grid whose node (row r, column c) sits at (c, r): the edges run
    // top, right, bottom, left, each from its start; a three-corner slice's
    // third edge runs up the left column.
    void meshBoundary()
    {
        auto mesh = std::make_unique<PrimitiveMesh>();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                mesh->at(r, c) = QPointF(c, r);
        const QVector<QPolygonF> four = meshEdges(*mesh, 3, 4);
        QCOMPARE(four.size(), 4);
        QVERIFY(samePoints(four[0], {QPointF(0, 2), QPointF(1, 2), QPointF(2, 2)}));
        QVERIFY(samePoints(four[1], {QPointF(2, 2), QPointF(2, 1), QPointF(2, 0)}));
        QVERIFY(samePoints(four[2], {QPointF(2, 0), QPointF(1, 0), QPointF(0, 0)}));
        QVERIFY(samePoints(four[3], {QPointF(0, 0), QPointF(0, 1), QPointF(0, 2)}));
        const QVector<QPolygonF> three = meshEdges(*mesh, 3, 3);
        QCOMPARE(three.size(), 3);
        QVERIFY(samePoints(three[2], {QPointF(0, 0), QPointF(0, 1), QPointF(0, 2)}));
        QVERIFY(meshEdges(*mesh, 1, 4).isEmpty());
        QVERIFY(meshEdges(*mesh, PrimitiveMesh::stride + 1, 4).isEmpty());
    }
};

KORBO_TEST_GUILESS_MAIN(TstSplitGeometry)
#include "tst_splitgeometry.moc"
