/*
 * Checks the Bezier figure model from its weights upwards: the basis table, set up once before the
 * first test, then polygon points, segment splitting, node types and the stored byte layout. The
 * helpers build figures through appendNode, and several tests look at both the nodes and the
 * figure's own point list, which have to stay in step.
 */
#include "model/BezierBasis.h"
#include "model/VectorFigure.h"
#include "tests/support/TestMain.h"

#include <QLineF>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

VectorFigureNode node(double x, double y, int type = VectorFigureNode::Corner)
{
    VectorFigureNode n;
    n.point = {x, y};
    n.type = type;
    return n;
}

VectorFigure figure(std::initializer_list<VectorFigureNode> nodes)
{
    VectorFigure f;
    for (const VectorFigureNode &n : nodes)
        f.appendNode(n);
    return f;
}

} // namespace

class TstVectorFigure : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { BezierBasis::initBezierBasisTable(); }

    void basisTable()
    {
        // Arguments are control point, step and step count: control point 1 at step 1 of 2 weighs
        // 3 * 0.5 * 0.5^2 = 0.375. A step count of 0 would make t = 0 / 0, so it needs a defined
        // answer.
        QCOMPARE(BezierBasis::weight(1, 1, 2), 0.375);
        QCOMPARE(BezierBasis::weight(0, 0, 0), 1.0);
        QCOMPARE(BezierBasis::weight(3, 64, 64), 1.0);
        // Weights that did not add up to 1 would pull curve points towards or away from the
        // origin.
        for (int s : {1, 2, 3, 7, 32, 64}) {
            for (int d = 0; d <= s; ++d) {
                double sum = 0;
                for (int j = 0; j < 4; ++j)
                    sum += BezierBasis::weight(j, d, s);
                QVERIFY2(std::abs(sum - 1.0) < 1e-12, qPrintable(QString("s %1 d %2").arg(s).arg(d)));
            }
        }
    }

    void polygoniseCornersAndEmpty()
    {
        VectorFigure f = figure({node(0, 0), node(1, 0), node(1, 1)});
        PolygonRecord r;
        f.polygonise(r, 32, true, true);
        QCOMPARE(r.polygon.size(), 3);
        QCOMPARE(r.nodeIndices, QVector<int>({0, 1, 2}));
        QCOMPARE(r.pointFlags, QVector<int>({0, 0, 0}));
        QCOMPARE(r.inverted, quint8(1));

        // The record still holds the three corners from above, so polygonise has to clear old
        // results even when there are no nodes.
        VectorFigure empty;
        empty.polygonise(r, 32, false, true);
        QVERIFY(r.polygon.isEmpty());
        QVERIFY(r.nodeIndices.isEmpty());
    }

    void stepCounts_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("points");
        // With -1 the length picks the step count: 56 for length 1, the cap of 64 for length 2. An
        // explicit 100 is cut to 64 as well. Points are steps + 1 because both ends are included.
        QTest::newRow("auto, length 1") << 1.0 << -1 << 57;
        QTest::newRow("auto, length 2 capped") << 2.0 << -1 << 65;
        QTest::newRow("quality 32") << 1.0 << 32 << 33;
        QTest::newRow("over the cap") << 1.0 << 100 << 65;
    }
    void stepCounts()
    {
        QFETCH(double, length);
        QFETCH(int, steps);
        QFETCH(int, points);
        VectorFigureNode a = node(0, 0, VectorFigureNode::Bezier);
        VectorFigureNode b = node(length, 0, VectorFigureNode::Bezier);
        a.handleOut = {length / 3, 0.2};
        b.handleIn = {2 * length / 3, 0.2};
        const QPolygonF seg = VectorFigure::segmentPoints(a, b, steps);
        QCOMPARE(seg.size(), points);
        // segmentPoints leaves the step count it really used, after capping, in the first node.
        QCOMPARE(a.steps, points - 1);
        QCOMPARE(seg.first(), a.point);
        QCOMPARE(seg.last(), b.point);
    }

    void bezierSegmentAddsPointsBetweenNodes()
    {
        VectorFigure f = figure({node(0, 0, 1), node(1, 0, 1), node(1, 1, 1)});
        PolygonRecord r;
        f.polygonise(r, 32, false, true);
        // Each of the three segments, including the closing one back to node 0, has 32 steps and
        // so 31 points between its ends: 3 + 93 = 96. Node k therefore sits at index 32 * k, and
        // points in between carry -1.
        QCOMPARE(r.polygon.size(), 3 + 3 * 31);
        QCOMPARE(r.nodeIndices[32], 1);
        QCOMPARE(r.nodeIndices[64], 2);
        QCOMPARE(r.nodeIndices[65], -1);
    }

    void splitStraightSegmentOnlyInserts()
    {
        VectorFigure f = figure({node(0, 0), node(1, 0), node(1, 1)});
        VectorFigureNode n = node(0.5, 0);
        f.splitSegment(0, n, 0.5);
        QCOMPARE(f.nodes.size(), 4);
        QCOMPARE(f.size(), 4);
        QCOMPARE(f[1], QPointF(0.5, 0));
        QCOMPARE(f.nodes[0].handleOut, QPointF(0, 0));
    }

    void splitCurveKeepsItsShape()
    {
        VectorFigureNode a = node(0, 0, 1), b = node(1, 0, 1);
        a.handleOut = {0, 1};
        b.handleIn = {1, 1};
        VectorFigure f = figure({a, b});
        const QPolygonF before = VectorFigure::segmentPoints(f.nodes[0], f.nodes[1], 2);
        VectorFigureNode mid = node(before[1].x(), before[1].y(), VectorFigureNode::Bezier);
        f.splitSegment(0, mid, 0.5);
        // Repeated midpoints of (0, 0), (0, 1), (1, 1), (1, 0) give (0, 0.5), (0.5, 1), (1, 0.5),
        // then (0.25, 0.75) and (0.75, 0.75). The first and third become the outer handles, the
        // last two belong to the new node at (0.5, 0.75).
        QCOMPARE(f.nodes[0].handleOut, QPointF(0, 0.5));
        QCOMPARE(f.nodes[2].handleIn, QPointF(1, 0.5));
        QCOMPARE(f.nodes[1].handleIn, QPointF(0.25, 0.75));
        QCOMPARE(f.nodes[1].handleOut, QPointF(0.75, 0.75));
        // The first half, evaluated on its own, passes through the curve's t = 0.25 point.
        const QPolygonF whole = VectorFigure::segmentPoints(a, b, 4);
        const QPolygonF half = VectorFigure::segmentPoints(f.nodes[0], f.nodes[1], 2);
        QVERIFY(QLineF(whole[1], half[1]).length() < 1e-12);
    }

    void nodeTypeHandles()
    {
        VectorFigure f = figure({node(-1, 0), node(0, 0), node(1, 0)});
        f.setNodeType(1, VectorFigureNode::Bezier);
        // Each new handle lies 0.33 of the way to its neighbour: from (0, 0) towards (-1, 0) that
        // is (-0.33, 0).
        QVERIFY(QLineF(f.nodes[1].handleIn, QPointF(-0.33, 0)).length() < 1e-12);
        QVERIFY(QLineF(f.nodes[1].handleOut, QPointF(0.33, 0)).length() < 1e-12);

        // A bent node made smooth: handles on one line, lengths kept.
        VectorFigure g = figure({node(-1, 0), node(0, 0), node(0, 1)});
        // Assigning the type directly generates no handles, so the pair set here stays at 90
        // degrees until setNodeType straightens it.
        g.nodes[1].type = VectorFigureNode::Bezier;
        g.nodes[1].handleIn = {-0.5, 0};
        g.nodes[1].handleOut = {0, 0.25};
        g.setNodeType(1, VectorFigureNode::Smooth);
        const QLineF in(QPointF(0, 0), g.nodes[1].handleIn);
        const QLineF out(QPointF(0, 0), g.nodes[1].handleOut);
        QVERIFY(std::abs(in.length() - 0.5) < 1e-9);
        QVERIFY(std::abs(out.length() - 0.25) < 1e-9);
        QVERIFY(std::abs(in.angleTo(out) - 180.0) < 1e-9);
        QCOMPARE(g.nodes[1].type, int(VectorFigureNode::Smooth));
    }

    void nodeRecordBytes()
    {
        VectorFigureNode n = node(0.5, -2.0, VectorFigureNode::Smooth);
        n.handleIn = {1.0, 2.0};
        n.handleOut = {3.0, 4.0};
        n.steps = 7;
        VectorFigure f = figure({n});
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            f.writeNodes(out);
        }
        // count 1 (big-endian), block length 64 (big-endian), then the raw node.
        QByteArray expected = QByteArray::fromHex("00000001" "00000040");
        auto le64 = [&](double v) {
            char b[8];
            std::memcpy(b, &v, 8); // x86-64: little-endian already
            expected.append(b, 8);
        };
        auto le32 = [&](qint32 v) {
            char b[4];
            qToLittleEndian(v, b);
            expected.append(b, 4);
        };
        // The node fills 64 bytes: point 16, type 4, zeros 4, handles 32, steps 4, zeros 4. The
        // zeros keep the doubles at multiples of 8 and are compared too, so they must not hold
        // stray memory.
        le64(0.5); le64(-2.0); le32(2); le32(0);
        le64(1.0); le64(2.0); le64(3.0); le64(4.0);
        le32(7); le32(0);
        QCOMPARE(bytes.toHex(), expected.toHex());

        // A block of another length is skipped; the right one is read.
        QByteArray stream = QByteArray::fromHex("00000002" "00000003" "aabbcc") + expected.mid(4);
        QDataStream in(stream);
        in.setVersion(QDataStream::Qt_5_9);
        VectorFigure back;
        back.readNodes(in);
        QCOMPARE(back.nodes.size(), 1);
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.nodes[0].handleOut, QPointF(3.0, 4.0));
        QCOMPARE(back.nodes[0].steps, 7);

        // A block length or node count larger than the bytes behind it fails
        // the stream without reading (or allocating) past the end; the nodes
        // read before the damage are the only ones kept.
        const QByteArray damaged[] = {
            QByteArray::fromHex("00000002") + expected.mid(4) + QByteArray::fromHex("7ffffff0"),
            QByteArray::fromHex("7fffffff") + expected.mid(4),
            QByteArray::fromHex("00000001" "fffffff0") + expected.mid(8),
        };
        // Case one has a good node, then a length with nothing behind it; case two announces
        // 0x7fffffff nodes but holds one; case three has a bad length on its first node.
        const int keptNodes[] = {1, 1, 0};
        for (int i = 0; i < 3; ++i) {
            QDataStream d(damaged[i]);
            d.setVersion(QDataStream::Qt_5_9);
            VectorFigure hurt;
            hurt.readNodes(d);
            QCOMPARE(hurt.nodes.size(), keptNodes[i]);
            QCOMPARE(d.status() == QDataStream::Ok, false);
        }
    }
};

KORBO_TEST_GUILESS_MAIN(TstVectorFigure)
#include "tst_vectorfigure.moc"
