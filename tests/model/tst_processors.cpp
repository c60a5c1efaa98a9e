/*
 * Drives the perspective, spline-edge and blend processors through a primitive's geometry update
 * and checks the mesh, handle offsets and zones that come out. A test sets output corners, adds a
 * processor to the primitive's list, binds the list with setPrimitive, changes parameters and
 * updates before reading results. Primitives are built on a null context, so the shared host has
 * to be installed under that same null key while they live. Expected positions are worked out
 * independently, from crossing diagonals, averaged corners or hand-calculated curve points.
 */
#include "model/Area.h"
#include "model/BezierBasis.h"
#include "model/BlendProcessor.h"
#include "model/ElementHost.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/PerspectiveCorrector.h"
#include "model/ProcessorPrototypes.h"
#include "model/ProcessorRegistry.h"
#include "model/ProxyParameter.h"
#include "model/SplineEdgeFx.h"
#include "tests/support/PlainElementHost.h"
#include "tests/support/TestMain.h"

#include <QLineF>

#include <memory>

// The perspective, spline-edge and blend processors on a real primitive's
// geometry update.
namespace {

// A slice as far as the processors care: a map primitive with the slice flag.
class TestSlice : public MapPrimitive
{
public:
    // The null context is the key under which init() installs the host, so a TestSlice belongs
    // inside a test function, not in a member or a static.
    explicit TestSlice(int corners)
        : MapPrimitive(nullptr, corners)
    {
        m_flags |= SliceFlag;
    }
    // Invalidates first, so that a changed corner or parameter leads to a recalculated mesh
    // without the test relying on a setter to have marked it stale.
    void update()
    {
        invalidateGeometry();
        updateGeometry();
    }
};

double dist(QPointF a, QPointF b)
{
    return QLineF(a, b).length();
}

} // namespace

class TstProcessors : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Both tables are set up once, ahead of the first test, because the tests build meshes
        // straight away. The null argument stands in for a graphics context, which this program
        // does not create.
        BezierBasis::initBezierBasisTable();
        MapPrimitive::initMeshIndexBuffers(nullptr);
    }
    void init() { ElementHost::install(nullptr, &m_host); }
    void cleanup() { ElementHost::uninstall(nullptr, &m_host); }

    // A projective map keeps straight lines straight, so the centre of the square, where its
    // diagonals cross, must land where the diagonals of the output shape cross. That gives an
    // expected value without repeating the corrector's own arithmetic.
    void perspectiveOnAKeystone()
    {
        TestSlice slice(4);
        slice.setOutputCornerPoints({0.3, 1.0}, {0.7, 1.0}, {1.0, 0.0}, {0.0, 0.0});
        auto *pc = new PerspectiveCorrector;
        slice.processors().addProcessor(pc);
        slice.processors().setPrimitive(&slice);
        QVERIFY(pc->isBypassed()); // "Auto perspective" starts off
        slice.update();
        const int n = slice.subdivisions();
        // With the corrector bypassed the centre is the mean of the four corners: x = (0.3 + 0.7 +
        // 1 + 0) / 4 = 0.5 and y = (1 + 1 + 0 + 0) / 4 = 0.5.
        const QPointF bilinearMiddle = slice.mesh().at(n / 2, n / 2);

        pc->autoPerspective()->setBoolValue(true);
        QVERIFY(!pc->isBypassed());
        QVERIFY(!pc->byPass()->toBool());
        slice.update();
        QVERIFY(!pc->failed());
        QPointF cross;
        // The diagonals run from corner 0 to 2 and from corner 1 to 3. They meet at x = 0.5, y =
        // 5/7, about 0.714.
        QLineF(QPointF(0.3, 1.0), QPointF(1.0, 0.0)).intersects(QLineF(QPointF(0.7, 1.0), QPointF(0.0, 0.0)), &cross);
        QVERIFY(dist(slice.mesh().at(n / 2, n / 2), cross) < 1e-9);
        // The two centres lie about 0.21 apart, which proves that the corrector moved the mesh and
        // that the check above could not pass on the bilinear one.
        QVERIFY(dist(bilinearMiddle, cross) > 0.05);
        // The mesh is addressed by row, then column, with row 0 at the bottom: (n, 0) is corner 0
        // at the top left and (0, n) is corner 2 at the bottom right.
        QCOMPARE(slice.mesh().at(n, 0), QPointF(0.3, 1.0));
        QCOMPARE(slice.mesh().at(0, n), QPointF(1.0, 0.0));
    }

    void perspectiveFailsOnConcaveAndTriangles()
    {
        TestSlice slice(4);
        // Corner 2 at (0.4, 0.6) lies on the same side of the line from corner 1 to corner 3 as
        // corner 0 does, which makes the shape concave.
        slice.setOutputCornerPoints({0, 1}, {1, 1}, {0.4, 0.6}, {0, 0});
        auto *pc = new PerspectiveCorrector;
        slice.processors().addProcessor(pc);
        slice.processors().setPrimitive(&slice);
        pc->autoPerspective()->setBoolValue(true);
        slice.update();
        QVERIFY(pc->failed());
        const int n = slice.subdivisions();
        // The bilinear mesh stays.
        QVERIFY(dist(slice.mesh().at(n / 2, n / 2), (QPointF(0, 0.5) + QPointF(0.7, 0.8)) / 2) < 1e-9);

        // Three corners are refused as well, even though this triangle keeps its default shape.
        TestSlice triangle(3);
        auto *tc = new PerspectiveCorrector;
        triangle.processors().addProcessor(tc);
        triangle.processors().setPrimitive(&triangle);
        tc->autoPerspective()->setBoolValue(true);
        triangle.update();
        QVERIFY(tc->failed());
    }

    void splineHandlesStartAtThirds()
    {
        TestSlice slice(4);
        slice.setOutputCornerPoints({0, 1}, {1, 1}, {1, 0}, {0, 0});
        // The geometry is brought up to date before setPrimitive, and the offsets are read below
        // with no further update, so they must already be in place once the primitive is bound.
        slice.update();
        auto *fx = new SplineEdgeFx;
        slice.processors().addProcessor(fx);
        slice.processors().setPrimitive(&slice);
        QVERIFY(fx->isBypassed());
        // p1 = corner 0 (0, 1): A towards corner 1, B towards corner 3.
        QVERIFY(std::abs(fx->handleOffset(0)->toDouble() - 0.3333333) < 1e-9);
        // Four offsets belong to a corner: A.x, A.y, B.x, B.y, starting at 4 * corner. For corner
        // 0 that is indexes 0 to 3, so index 3 is B.y and is negative because corner 3 lies below.
        QVERIFY(std::abs(fx->handleOffset(1)->toDouble()) < 1e-9);
        QVERIFY(std::abs(fx->handleOffset(3)->toDouble() + 0.3333333) < 1e-9);
        // Two handles per corner: 4 * 2 = 8 here, and 3 * 2 = 6 for the triangle below.
        QCOMPARE(fx->handles(-1, -1).size(), 8);

        TestSlice triangle(3);
        triangle.update();
        auto *tfx = new SplineEdgeFx;
        triangle.processors().addProcessor(tfx);
        triangle.processors().setPrimitive(&triangle);
        QCOMPARE(tfx->handles(-1, -1).size(), 6);
        QCOMPARE(tfx->handles(-1, 0).size(), 0);
    }

    void touchedCornerBendsTheEdges()
    {
        TestSlice slice(4);
        slice.setOutputCornerPoints({0, 1}, {1, 1}, {1, 0}, {0, 0});
        slice.update();
        auto *fx = new SplineEdgeFx;
        slice.processors().addProcessor(fx);
        slice.processors().setPrimitive(&slice);
        fx->touched(0)->setBoolValue(true);
        // Handle B of corner 0 points outwards to the left: the left edge bulges.
        const ProcessorHandle b = fx->handles(0, -1).at(1);
        // moveHandle takes a position, while the parameters hold offsets from the corner: (-0.4,
        // 0.7) less (0, 1) gives (-0.4, -0.3).
        fx->moveHandle(b, QPointF(-0.4, 0.7));
        slice.update();
        const int n = slice.subdivisions();
        QVERIFY(!fx->isBypassed());
        // With the other control points at x = 0, the cubic's middle is 3/8 * -0.4 = -0.15, well
        // past the limit.
        QVERIFY(slice.mesh().at(n / 2, 0).x() < -0.05);
        // Handles bend the edges between corners, but the corners themselves must stay exactly
        // where they were.
        QCOMPARE(slice.mesh().at(0, 0), QPointF(0, 0));
        QCOMPARE(slice.mesh().at(n, n), QPointF(1, 1));

        // The input map is shown: handles stay.
        SplineEdgeFx::setInputModeQuery([] { return true; });
        fx->moveHandle(b, QPointF(-5, -5));
        // The query is static and would outlive this test. It is cleared before the comparison
        // because a failing QCOMPARE returns from the function at once.
        SplineEdgeFx::setInputModeQuery(nullptr);
        QCOMPARE(fx->handleOffset(2)->toDouble(), -0.4);

        std::unique_ptr<Processor> copy(fx->clone());
        auto *c = static_cast<SplineEdgeFx *>(copy.get());
        QVERIFY(c->touched(0)->toBool());
        QCOMPARE(c->handleOffset(2)->toDouble(), -0.4);
    }

    void triangleTipKeepsItsOwnHandles()
    {
        // A touched corner with the reset offsets must leave the straight
        // triangle alone: the row on the tip collapses onto it. A slice
        // builds its mesh with the tip as its fourth corner.
        Area triangle(nullptr, 3);
        triangle.updateGeometry();
        auto *fx = new SplineEdgeFx;
        triangle.processors().addProcessor(fx);
        triangle.processors().setPrimitive(&triangle);
        fx->touched(0)->setBoolValue(true);
        // The first update ran without the processor, so the mesh has to be recalculated for the
        // touched corner to have an effect.
        triangle.invalidateGeometry();
        triangle.updateGeometry();
        QVERIFY(!fx->isBypassed());
        const int n = triangle.subdivisions();
        const QPointF tip = triangle.outputPolygon().at(2);
        // Row 0 is the collapsed side, so all n + 1 of its columns must share the tip, not just
        // the two ends.
        for (int c = 0; c <= n; ++c)
            QVERIFY2(dist(triangle.mesh().at(0, c), tip) < 1e-9,
                     qPrintable(QString("column %1: (%2, %3)").arg(c).arg(triangle.mesh().at(0, c).x()).arg(triangle.mesh().at(0, c).y())));
        // The other edges stay straight: the middle of the left column lies
        // on the segment from corner 0 to the tip.
        const QPointF o0 = triangle.outputPolygon().at(0);
        const QPointF mid = triangle.mesh().at(n / 2, 0);
        const QLineF edge(o0, tip);
        // The cross product divided by the edge length is the distance of mid from the line, so
        // the tolerance is in output units whatever the edge's length.
        const double cross = (mid.x() - o0.x()) * (tip.y() - o0.y()) - (mid.y() - o0.y()) * (tip.x() - o0.x());
        QVERIFY(std::abs(cross) / edge.length() < 1e-6);
    }

    void splitEdgeCutsTheCurveAtTheSplitPoint()
    {
        // The top edge (corner 0 -> corner 1) is straight along y = 1 with
        // uneven handles; cut it at (0.5, 1), half its length.
        TestSlice slice(4);
        slice.setOutputCornerPoints({0, 1}, {1, 1}, {1, 0}, {0, 0});
        slice.update();
        auto *fx = new SplineEdgeFx;
        slice.processors().addProcessor(fx);
        slice.processors().setPrimitive(&slice);
        fx->touched(0)->setBoolValue(true);
        fx->handleOffset(0)->setDoubleValue(0.6); // A of corner 0
        fx->handleOffset(1)->setDoubleValue(0.0);
        slice.update();

        TestSlice first(4), second(4);
        first.setOutputCornerPoints({0, 1}, {0.5, 1}, {0.5, 0}, {0, 0});
        second.setOutputCornerPoints({0.5, 1}, {1, 1}, {1, 0}, {0.5, 0});
        for (TestSlice *half : {&first, &second}) {
            // A half gets its own clone, so splitEdge can write new offsets there while fx still
            // holds the curve being cut.
            half->processors().addProcessor(fx->clone());
            half->processors().setPrimitive(half);
            half->invalidateGeometry();
        }
        fx->splitEdge(&first, &second, 1, QPointF(0.5, 1));

        // De Casteljau at 0.5 of (0,1) (0.6,1) (1 - 1/3,1) (1,1), worked by hand.
        const double q2 = 0.6666666; // the reset handle B of corner 1
        // In x the points are 0, 0.6, 0.6666666, 1. Halving gives l1 = 0.3, h = 0.6333, r2 =
        // 0.8333, then l2 = 0.4667 and r1 = 0.7333.
        const double l1 = 0.3, h = (0.6 + q2) / 2, r2 = (q2 + 1) / 2, l2 = (l1 + h) / 2, r1 = (h + r2) / 2;
        auto *f = static_cast<SplineEdgeFx *>(first.processors().processor("BEZIERROCESSOR"));
        auto *s = static_cast<SplineEdgeFx *>(second.processors().processor("BEZIERROCESSOR"));
        QVERIFY(f && s);
        for (SplineEdgeFx *half : {f, s}) {
            QVERIFY(half->touched(0)->toBool());
            QVERIFY(half->touched(1)->toBool());
        }
        // Indexes 0 and 1 are handle A of a half's corner 0, 6 and 7 handle B of its corner 1.
        // Offsets are taken from the half's own corner, for example l2 - 0.5 = -0.0333 in the
        // first half and r1 - 0.5 = 0.2333 in the second.
        const struct { SplineEdgeFx *fx; int index; double expected; } rows[] = {
            {f, 0, l1 - 0.0}, {f, 1, 0.0}, {f, 6, l2 - 0.5}, {f, 7, 0.0},
            {s, 0, r1 - 0.5}, {s, 1, 0.0}, {s, 6, r2 - 1.0}, {s, 7, 0.0},
        };
        for (const auto &row : rows)
            QVERIFY2(std::abs(row.fx->handleOffset(row.index)->toDouble() - row.expected) < 1e-6,
                     qPrintable(QString("%1 offset %2: %3 instead of %4")
                                    .arg(row.fx == f ? "first" : "second")
                                    .arg(row.index)
                                    .arg(row.fx->handleOffset(row.index)->toDouble())
                                    .arg(row.expected)));
    }

    void blendZonesOnASlice()
    {
        TestSlice slice(4);
        slice.setOutputCornerPoints({0, 1}, {1, 1}, {1, 0}, {0, 0});
        auto *bp = new BlendProcessor;
        slice.processors().addProcessor(bp);
        slice.processors().setPrimitive(&slice);
        QVERIFY(bp->isBypassed());
        bp->width(BlendProcessor::Left)->setDoubleValue(0.1);
        bp->autoOverlap(BlendProcessor::Left)->setBoolValue(true);
        QVERIFY(!bp->isBypassed());
        slice.update();
        // The left zone is entry 3 of the list. Giving that side a width must leave the others
        // alone, of which entry 0 is checked.
        QCOMPARE(bp->inputBlendZones()[3].size(), 4);
        QVERIFY(bp->inputBlendZones()[0].isEmpty());
        // Automatic overlap shares the width of 0.1 across the edge: the texture reaches 0.05
        // beyond the left side, and the output zone ends 0.05 inside the slice.
        QVERIFY(dist(slice.mesh().textureQuad[0], QPointF(-0.05, 1)) < 1e-6);
        QVERIFY(dist(bp->outputBlendZones()[3][2], QPointF(0.05, 0)) < 1e-6);

        std::unique_ptr<Processor> copy(bp->clone());
        auto *c = static_cast<BlendProcessor *>(copy.get());
        QCOMPARE(c->width(BlendProcessor::Left)->toDouble(), 0.1);
        QVERIFY(c->autoOverlap(BlendProcessor::Left)->toBool());
        QCOMPARE(c->order(), 1000);
        QCOMPARE(c->typeId(), QString("BLENDPROC"));
    }

    void prototypesAreRegisteredByTypeId()
    {
        // Has to come first, since createProcessorByName finds a type by its registered id. The
        // caller owns the processor it returns.
        registerProcessorPrototypes();
        for (const char *id : {"PERSPCORR", "BEZIERROCESSOR", "WARPRROCESSOR", "BLENDPROC"}) {
            std::unique_ptr<Processor> p(createProcessorByName(QString::fromLatin1(id)));
            QVERIFY2(p, id);
            QCOMPARE(p->typeId(), QString::fromLatin1(id));
        }
        std::unique_ptr<Processor> pc(createProcessorByName("PERSPCORR"));
        QCOMPARE(pc->order(), 1);
        QCOMPARE(pc->parameters().size(), 3);
        QVERIFY(pc->isBypassed());
    }

private:
    // One host serves the whole run, installed before a test function and uninstalled after it.
    PlainElementHost m_host;
};

KORBO_TEST_GUILESS_MAIN(TstProcessors)
#include "tst_processors.moc"
