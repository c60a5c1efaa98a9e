/*
 * Compares the mesh built from four corners and a step count with grids computed in other ways.
 * Corners run top left, top right, bottom right, bottom left, while row 0 lies on the bottom edge.
 * A parallelogram must match a plain bilinear mesh and a trapezoid Qt's own quad mapping. Unusable
 * quads must make the build fail.
 */
#include "model/PerspectiveGrid.h"
#include "tests/support/TestMain.h"

#include <QLineF>
#include <QTransform>

namespace {

// The bilinear grid point of row r, column c of an n x n mesh.
QPointF bilinear(const std::array<QPointF, 4> &c, int n, int r, int col)
{
    const double u = double(col) / n, v = double(r) / n;
    // Corner 3 starts row 0, so v grows upwards: on the unit square with n = 4, row 1 and column 3
    // give v = 0.25 and u = 0.75, the point (0.75, 0.25).
    const QPointF bottom = c[3] + (c[2] - c[3]) * u; // row 0
    const QPointF top = c[0] + (c[1] - c[0]) * u;    // row n
    return bottom + (top - bottom) * v;
}

double distance(QPointF a, QPointF b)
{
    return QLineF(a, b).length();
}

} // namespace

class TstPerspectiveGrid : public QObject
{
    Q_OBJECT
private slots:
    void parallelogramGivesTheBilinearGrid_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("low") << 4;
        QTest::newRow("medium") << 16;
        QTest::newRow("high") << 64;
    }
    void parallelogramGivesTheBilinearGrid()
    {
        QFETCH(int, n);
        const std::array<QPointF, 4> c{QPointF(0.1, 0.9), QPointF(0.8, 0.95), QPointF(0.9, 0.15),
                                       QPointF(0.2, 0.1)};
        PerspectiveGrid g;
        QVERIFY(g.build(c, n));
        // Rounding can leave opposite edges slightly off parallel, so only a great distance is
        // demanded, not an exact point.
        QVERIFY(distance(g.rowVanishingPoint(), QPointF()) > 1e6); // parallel edges meet "far away"
        for (int r = 0; r <= n; ++r)
            for (int col = 0; col <= n; ++col)
                QVERIFY2(distance(g.at(r, col), bilinear(c, n, r, col)) < 1e-9,
                         qPrintable(QString("row %1 column %2").arg(r).arg(col)));
    }

    void exactlyParallelEdgesMeetFarAlongTheEdge()
    {
        PerspectiveGrid g;
        QVERIFY(g.build({QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)}, 4));
        QCOMPARE(g.rowVanishingPoint(), QPointF(1e50, 1));
        // The result is -1e50 even when counted from y = 1, since 1 - 1e50 rounds to -1e50.
        QCOMPARE(g.columnVanishingPoint(), QPointF(0, -1e50));
        QVERIFY(distance(g.at(2, 2), QPointF(0.5, 0.5)) < 1e-12);
        QVERIFY(distance(g.at(1, 3), QPointF(0.75, 0.25)) < 1e-12);
    }

    void keystoneMatchesTheProjectiveMap()
    {
        // A symmetric trapezoid, short edge on top (row n).
        const std::array<QPointF, 4> c{QPointF(0.3, 1.0), QPointF(0.7, 1.0), QPointF(1.0, 0.0),
                                       QPointF(0.0, 0.0)};
        const int n = 16;
        PerspectiveGrid g;
        QVERIFY(g.build(c, n));
        // Middle row where the diagonals cross, not halfway up.
        QPointF cross;
        // By symmetry x is 0.5, and the diagonal from (0, 0) to (0.7, 1) gives y = 0.5 / 0.7,
        // about 0.714; a bilinear mesh would put this point at 0.5.
        QLineF(c[0], c[2]).intersects(QLineF(c[1], c[3]), &cross);
        QVERIFY(distance(g.at(n / 2, n / 2), cross) < 1e-12);
        QVERIFY(cross.y() > 0.5);
        // Every point is the unit square's grid under the projective map.
        QTransform t;
        QVERIFY(QTransform::quadToQuad(QPolygonF({QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)}),
                                       QPolygonF({c[0], c[1], c[2], c[3]}), t));
        for (int r = 0; r <= n; ++r)
            for (int col = 0; col <= n; ++col)
                QVERIFY(distance(g.at(r, col), t.map(QPointF(double(col) / n, double(r) / n))) < 1e-9);
        // Row spacing shrinks towards the short edge.
        QVERIFY(g.at(n, 8).y() - g.at(n - 1, 8).y() < g.at(1, 8).y() - g.at(0, 8).y());
    }

    void concaveAndDegenerateQuadsFail()
    {
        PerspectiveGrid g;
        // (0.4, 0.6) lies on the same side of the diagonal from (1, 1) to (0, 0) as (0, 1), which
        // makes that corner reflex.
        QVERIFY(!g.build({QPointF(0, 1), QPointF(1, 1), QPointF(0.4, 0.6), QPointF(0, 0)}, 16));
        QVERIFY(g.failed());
        QVERIFY(!g.build({QPointF(0, 0), QPointF(0, 0), QPointF(0, 0), QPointF(0, 0)}, 4));
    }
};

KORBO_TEST_GUILESS_MAIN(TstPerspectiveGrid)
#include "tst_perspectivegrid.moc"
