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
    explicit TestSlice(int corners)
        : MapPrimitive(nullptr, corners)
    {
        m_flags |= SliceFlag;
    }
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
        BezierBasis::initBezierBasisTable();
        MapPrimitive::initMeshIndexBuffers(nullptr);
    }
    void init() { ElementHost::install(nullptr, &m_host); }
    void cleanup() { ElementHost::uninstall(nullptr, &m_host); }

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
        const QPointF bilinearMiddle = slice.mesh().at(n / 2, n / 2);

        pc->autoPerspective()->setBoolValue(true);
        QVERIFY(!pc->isBypassed());
        QVERIFY(!pc->byPass()->toBool());
        slice.update();
        QVERIFY(!pc->failed());
        QPointF cross;
        QLineF(QPointF(0.3, 1.0), QPointF(1.0, 0.0)).intersects(QLineF(QPointF(0.7, 1.0), QPointF(0.0, 0.0)), &cross);
        QVERIFY(dist(slice.mesh().at(n / 2, n / 2), cross) < 1e-9);
        QVERIFY(dist(bilinearMiddle, cross) > 0.05);
        QCOMPARE(slice.mesh().at(n, 0), QPointF(0.3, 1.0));
        QCOMPARE(slice.mesh().at(0, n), QPointF(1.0, 0.0));
    }

    void perspectiveFailsOnConcaveAndTriangles()
    {
        TestSlice slice(4);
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
        slice.update();
        auto *fx = new SplineEdgeFx;
        slice.processors().addProcessor(fx);
        slice.processors().setPrimitive(&slice);
        QVERIFY(fx->isBypassed());
        // p1 = corner 0 (0, 1): A towards corner 1, B towards corner 3.
        QVERIFY(std::abs(fx->handleOffset(0)->toDouble() - 0.3333333) < 1e-9);
        QVERIFY(std::abs(fx->handleOffset(1)->toDouble()) < 1e-9);
        QVERIFY(std::abs(fx->handleOffset(3)->toDouble() + 0.3333333) < 1e-9);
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
        fx->moveHandle(b, QPointF(-0.4, 0.7));
        slice.update();
        const int n = slice.subdivisions();
        QVERIFY(!fx->isBypassed());
        QVERIFY(slice.mesh().at(n / 2, 0).x() < -0.05);
        QCOMPARE(slice.mesh().at(0, 0), QPointF(0, 0));
        QCOMPARE(slice.mesh().at(n, n), QPointF(1, 1));

        // The input map is shown: handles stay.
        SplineEdgeFx::setInputModeQuery([] { return true; });
        fx->moveHandle(b, QPointF(-5, -5));
        SplineEdgeFx::setInputModeQuery(nullptr);
        QCOMPARE(fx->handleOffset(2)->toDouble(), -0.4);

        std::unique_ptr<Processor> copy(fx->clone());
        auto *c = static_cast<SplineEdgeFx *>(copy.get());
        QVERIFY(c->touched(0)->toBool());
        QCOMPARE(c->handleOffset(2)->toDouble(), -0.4);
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
        QCOMPARE(bp->inputBlendZones()[3].size(), 4);
        QVERIFY(bp->inputBlendZones()[0].isEmpty());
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
    PlainElementHost m_host;
};

KORBO_TEST_GUILESS_MAIN(TstProcessors)
#include "tst_processors.moc"
