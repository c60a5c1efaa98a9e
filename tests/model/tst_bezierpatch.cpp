#include "model/BezierBasis.h"
#include "model/BezierPatch.h"
#include "tests/support/TestMain.h"

#include <QLineF>

#include <functional>

#include <vector>

namespace {

// Nodes of a quad with handles at thirds of each edge: straight-looking edges.
// Corner order: N0 top left, N1 top right, N2 bottom right, N3 bottom left.
std::array<VectorFigureNode, 4> thirdsQuad(const std::array<QPointF, 4> &o)
{
    std::array<VectorFigureNode, 4> n;
    for (int k = 0; k < 4; ++k) {
        n[size_t(k)].type = VectorFigureNode::Bezier;
        n[size_t(k)].point = o[size_t(k)];
        const QPointF next = o[size_t((k + 1) % 4)], prev = o[size_t((k + 3) % 4)];
        n[size_t(k)].handleOut = o[size_t(k)] + (next - o[size_t(k)]) / 3.0;
        n[size_t(k)].handleIn = o[size_t(k)] + (prev - o[size_t(k)]) / 3.0;
    }
    return n;
}

double dist(QPointF a, QPointF b)
{
    return QLineF(a, b).length();
}

} // namespace

class TstBezierPatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { BezierBasis::initBezierBasisTable(); }

    void resampling()
    {
        const QPolygonF p(QVector<QPointF>{QPointF(0, 0), QPointF(1, 0), QPointF(1, 3)});
        const QPolygonF r = BezierPatch::resampleByLength(p, 5);
        QCOMPARE(r.size(), 5);
        QCOMPARE(r[0], QPointF(0, 0));
        QCOMPARE(r[1], QPointF(1, 0));
        QCOMPARE(r[2], QPointF(1, 1));
        QCOMPARE(r[4], QPointF(1, 3));
        // A curve of zero length repeats its point instead of dividing by zero.
        const QPolygonF z = BezierPatch::resampleByLength(QPolygonF(QVector<QPointF>{QPointF(2, 2), QPointF(2, 2)}), 3);
        QCOMPARE(z, QPolygonF(QVector<QPointF>(3, QPointF(2, 2))));
    }

    void straightQuadGivesTheRegularGrid()
    {
        const auto n = thirdsQuad({QPointF(0, 1), QPointF(2, 1), QPointF(2, 0), QPointF(0, 0)});
        std::vector<QPointF> grid(65 * 65, QPointF(-9, -9));
        BezierPatch::fillBezierPatch(n, grid.data(), 4, 4);
        for (int j = 0; j <= 4; ++j)
            for (int i = 0; i <= 4; ++i)
                QVERIFY2(dist(grid[size_t(j * 65 + i)], QPointF(i * 0.5, j * 0.25)) < 1e-9,
                         qPrintable(QString("row %1 column %2").arg(j).arg(i)));
        QCOMPARE(grid[5], QPointF(-9, -9)); // outside columns 0..4 untouched
        QCOMPARE(grid[5 * 65], QPointF(-9, -9));
    }

    void outerColumnsAreTheEdgeCurves()
    {
        auto n = thirdsQuad({QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)});
        // Bend the left edge outwards.
        n[0].handleIn = {-0.4, 0.7};
        n[3].handleOut = {-0.4, 0.3};
        std::vector<QPointF> grid(65 * 65);
        BezierPatch::fillBezierPatch(n, grid.data(), 16, 16);
        QCOMPARE(grid[0], n[3].point);
        QCOMPARE(grid[16], n[2].point);
        QCOMPARE(grid[16 * 65], n[0].point);
        QCOMPARE(grid[16 * 65 + 16], n[1].point);
        QVERIFY(grid[8 * 65].x() < -0.2); // middle of the left column bulges out
        const QPolygonF edge = BezierPatch::resampleByLength(BezierPatch::polyline(n[3], n[0], 64), 17);
        for (int j = 0; j <= 16; ++j)
            QVERIFY(dist(grid[size_t(j * 65)], edge[j]) < 1e-9);
    }

    void perspectiveOfARectangleMatchesThePlainPatch()
    {
        QCOMPARE(BezierPatch::reparametrise(1.0, 0.3), 0.3);
        const auto n = thirdsQuad({QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)});
        BezierPatch::UnitMapping unit{[](QPointF p) { return p; }, [](QPointF p) { return p; }};
        std::vector<QPointF> plain(65 * 65), persp(65 * 65);
        BezierPatch::fillBezierPatch(n, plain.data(), 8, 8);
        BezierPatch::fillPerspectivePatch(n, persp.data(), 8, 8, QPointF(1e50, 1), QPointF(0, -1e50), unit);
        for (int j = 0; j <= 8; ++j)
            for (int i = 0; i <= 8; ++i)
                QVERIFY(dist(plain[size_t(j * 65 + i)], persp[size_t(j * 65 + i)]) < 1e-9);
        // A vanishing point on a corner must not divide by zero.
        BezierPatch::fillPerspectivePatch(n, persp.data(), 8, 8, n[0].point, QPointF(0, -1e50), unit);
        QVERIFY(std::isfinite(persp[4 * 65 + 4].x()));
    }

    void perspectiveWithAFiniteVanishingPoint_data()
    {
        QTest::addColumn<bool>("columnsMeet");
        QTest::newRow("left and right edges meet") << true;
        QTest::newRow("top and bottom edges meet") << false;
    }

    // Two trapezoids with straight edges. In both, the diagonals cross where
    // a plane seen in perspective puts its middle; the patch must put its
    // middle grid line there, and every other line where the projective map
    // of the unit grid puts it.
    void perspectiveWithAFiniteVanishingPoint()
    {
        QFETCH(bool, columnsMeet);
        const int c = 8, r = 8;
        // g_q(w) = q w / ((q - 1) w + 1): the projective spacing with end weights 1 and q.
        auto g = [](double q, double w) { return q * w / ((q - 1) * w + 1); };
        std::array<QPointF, 4> o;
        QPointF vr, vc;
        BezierPatch::UnitMapping map;
        std::function<QPointF(int, int)> expected;
        if (columnsMeet) {
            // Bottom (0,0)-(1,0) twice as wide as the top (0.25,1)-(0.75,1).
            o = {QPointF(0.25, 1), QPointF(0.75, 1), QPointF(1, 0), QPointF(0, 0)};
            vr = QPointF(1e50, 1); // top and bottom are parallel
            vc = QPointF(0.5, 2);  // the side lines meet here
            map.toUnit = [](QPointF p) { return QPointF((p.x() - 0.25 * p.y()) / (1 - 0.5 * p.y()), p.y()); };
            map.fromUnit = [](QPointF st) { return QPointF(0.25 * st.y() + st.x() * (1 - 0.5 * st.y()), st.y()); };
            // Column j runs straight from (j/c, 0) to (0.25 + 0.5 j/c, 1);
            // the distance to vc halves from bottom to top: q = 2.
            expected = [g](int k, int j) {
                const QPointF v(double(j) / c, 0), u(0.25 + 0.5 * j / c, 1);
                return v + (u - v) * g(2.0, double(k) / r);
            };
            QVERIFY(dist(expected(r / 2, c / 2), QPointF(0.5, 2.0 / 3.0)) < 1e-12); // the diagonals' crossing
        } else {
            // Left edge (0,0)-(0,1) twice as long as the right (1,0.25)-(1,0.75).
            o = {QPointF(0, 1), QPointF(1, 0.75), QPointF(1, 0.25), QPointF(0, 0)};
            vr = QPointF(2, 0.5);
            vc = QPointF(0, 1 - 1e50);
            map.toUnit = [](QPointF p) { return QPointF(p.x(), (p.y() - 0.25 * p.x()) / (1 - 0.5 * p.x())); };
            map.fromUnit = [](QPointF st) { return QPointF(st.x(), 0.25 * st.x() + st.y() * (1 - 0.5 * st.x())); };
            // Column j is the vertical line at x = s_j, where the top and
            // bottom edges put their j-th point in perspective (ratio 1/2);
            // columns themselves are spaced evenly.
            expected = [g](int k, int j) {
                const double s = 1 - g(0.5, 1 - double(j) / c);
                const double bottom = 0.25 * s, top = 1 - 0.25 * s;
                return QPointF(s, bottom + (top - bottom) * k / r);
            };
            QVERIFY(std::abs(expected(0, c / 2).x() - 2.0 / 3.0) < 1e-12); // the diagonals' crossing
        }
        const auto n = thirdsQuad(o);
        std::vector<QPointF> grid(65 * 65, QPointF(-9, -9));
        BezierPatch::fillPerspectivePatch(n, grid.data(), c, r, vr, vc, map);
        for (int k = 0; k <= r; ++k)
            for (int j = 0; j <= c; ++j)
                QVERIFY2(dist(grid[size_t(k * 65 + j)], expected(k, j)) < 1e-6,
                         qPrintable(QString("row %1 column %2: (%3, %4)")
                                        .arg(k)
                                        .arg(j)
                                        .arg(grid[size_t(k * 65 + j)].x())
                                        .arg(grid[size_t(k * 65 + j)].y())));
    }
};

KORBO_TEST_GUILESS_MAIN(TstBezierPatch)
#include "tst_bezierpatch.moc"
