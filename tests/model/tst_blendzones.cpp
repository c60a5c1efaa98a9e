/*
 * Checks how soft-edge widths of a slice become blend zones and, with overlap switched on, a
 * larger texture quad. Each test starts from the same full-map slice, changes a few fields and
 * inspects the result of BlendZones::compute(). Zones come in unit, input and output coordinates,
 * and their index names the edge: 1 is right, 2 bottom, 3 left.
 */
#include "model/BlendZones.h"
#include "tests/support/TestMain.h"

#include <QLineF>

namespace {

// A slice covering the whole map: the unit square is the map itself.
BlendInput fullSlice()
{
    BlendInput in;
    // One pixel is 0.001 of the unit square, which makes the growth of a zone easy to work out.
    in.targetSize = {1000, 1000};
    in.unitToInput = [](QPointF p) { return p; };
    in.inputToUnit = [](QPointF p) { return p; };
    // Halving keeps output coordinates distinct from input ones, so mixing them up would be
    // noticed.
    in.unitToOutput = [](QPointF p) { return p * 0.5; };
    return in;
}

bool near(QPointF a, QPointF b, double eps = 1e-6)
{
    return QLineF(a, b).length() < eps;
}

QPolygonF poly(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

} // namespace

class TstBlendZones : public QObject
{
    Q_OBJECT
private slots:
    void noWidthMeansBypass()
    {
        BlendInput in = fullSlice();
        // The limit for a width that counts lies between these two values.
        in.left = 0.00001f;
        QVERIFY(!BlendZones::anyWidth(in));
        in.left = 0.0001f;
        QVERIFY(BlendZones::anyWidth(in));
    }

    void leftZone()
    {
        BlendInput in = fullSlice();
        in.left = 0.1f;
        const BlendResult r = BlendZones::compute(in);
        QVERIFY(!r.textureQuadChanged);
        for (int e : {0, 1, 2})
            QVERIFY(r.inputZones[size_t(e)].isEmpty());
        const QPolygonF z = r.unitZones[3];
        QCOMPARE(z.size(), 4);
        QVERIFY(near(z[0], {0, 1}) && near(z[1], {0, 0}) && near(z[2], {0.1, 0}) && near(z[3], {0.1, 1}));
        // Grown by about 1.05 pixel per axis at each right-angled corner.
        const QPolygonF g = r.inputZones[3];
        // 1.05 pixels of 0.001 each move the corner (0, 1) outwards to (-0.00105, 1.00105). The
        // output zone is mapped from this grown outline, not from the unit zone.
        QVERIFY(near(g[0], {-0.00105, 1.00105}, 2e-6));
        QVERIFY(near(g[2], {0.10105, -0.00105}, 2e-6));
        QVERIFY(near(r.outputZones[3][0], g[0] * 0.5));
    }

    void autoOverlapExtendsTheTexture()
    {
        BlendInput in = fullSlice();
        in.left = 0.1f;
        in.overlapLeft = true;
        in.overlapRight = true; // on, but its width is 0: no effect
        const BlendResult r = BlendZones::compute(in);
        QVERIFY(r.textureQuadChanged);
        // The edge moves out by half the width, 0.1 / 2 = 0.05, so the zone keeps its width and is
        // centred on the old edge, from -0.05 to 0.05.
        QVERIFY(near(r.textureQuad[0], {-0.05, 1}));
        QVERIFY(near(r.textureQuad[3], {-0.05, 0}));
        QVERIFY(near(r.textureQuad[1], {1, 1}));
        const QPolygonF z = r.unitZones[3];
        QVERIFY(near(z[0], {-0.05, 1}) && near(z[2], {0.05, 0}));
    }

    void triangleHasNoBottom()
    {
        BlendInput in = fullSlice();
        in.triangle = true;
        in.bottom = 0.2f;
        in.overlapBottom = true;
        const BlendResult r = BlendZones::compute(in);
        // Both the width and the overlap of the bottom edge are ignored for a triangle.
        QVERIFY(r.unitZones[2].isEmpty());
        QVERIFY(near(r.textureQuad[3], {0, 0}));
    }

    void cornerMovesTwice()
    {
        BlendInput in = fullSlice();
        in.left = 0.2f;
        in.top = 0.2f;
        in.overlapLeft = in.overlapTop = true;
        const BlendResult r = BlendZones::compute(in);
        // Left and top overlap each move their shared corner by 0.1, and the second move must keep
        // the first.
        QVERIFY(near(r.textureQuad[0], {-0.1, 1.1}));
    }

    void emptyTargetSkipsGrowing()
    {
        BlendInput in = fullSlice();
        in.targetSize = {0, 0};
        in.right = 0.1f;
        const BlendResult r = BlendZones::compute(in);
        // A target without pixels gives no pixel size to grow by, so the input zone equals the
        // unit zone under the identity mapping.
        QCOMPARE(r.inputZones[1], r.unitZones[1]);
        const QPolygonF expected = poly({{1, 0}, {1, 1}, {0.9, 1}, {0.9, 0}});
        for (int i = 0; i < 4; ++i)
            QVERIFY(near(r.unitZones[1][i], expected[i]));
    }
};

KORBO_TEST_GUILESS_MAIN(TstBlendZones)
#include "tst_blendzones.moc"
