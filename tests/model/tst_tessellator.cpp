#include "model/QOpenGLTrapezoidToArrayTessellator2.h"
#include "model/QTessellator.h"

#include "tests/support/TestMain.h"

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Records trapezoids and sums their area in float units.
class AreaTessellator : public QTessellator
{
public:
    double area = 0.0;
    int count = 0;
    std::vector<Trapezoid> traps;
    std::vector<Vertex> corners; // copies of the four edge ends per trapezoid

protected:
    void addTrapezoid(const Trapezoid &t) override
    {
        ++count;
        traps.push_back(t);
        corners.insert(corners.end(), {*t.topLeft, *t.bottomLeft, *t.topRight, *t.bottomRight});
        const double top = t.top / 32.0;
        const double bottom = t.bottom / 32.0;
        auto xAt = [](const Vertex *a, const Vertex *b, double y) {
            return a->x / 32.0 + (b->x - a->x) / 32.0 * (y - a->y / 32.0) / ((b->y - a->y) / 32.0);
        };
        const double widthTop = xAt(t.topRight, t.bottomRight, top) - xAt(t.topLeft, t.bottomLeft, top);
        const double widthBottom =
            xAt(t.topRight, t.bottomRight, bottom) - xAt(t.topLeft, t.bottomLeft, bottom);
        area += (widthTop + widthBottom) / 2.0 * (bottom - top);
    }
};

std::vector<float> toInput(const QPolygonF &polygon)
{
    std::vector<float> out;
    for (const QPointF &p : polygon) {
        out.push_back(float(p.x()));
        out.push_back(float(p.y()));
        out.push_back(0.0f);
    }
    return out;
}

QPolygonF closedPolygon(QPolygonF polygon)
{
    if (!polygon.isEmpty() && polygon.first() != polygon.last())
        polygon.append(polygon.first());
    return polygon;
}

double tessellatedArea(const QPolygonF &polygon, bool winding, int *trapCount = nullptr)
{
    const QPolygonF closed = closedPolygon(polygon);
    std::vector<float> input = toInput(closed);
    AreaTessellator t;
    t.setWinding(winding);
    t.tessellate(input.data(), closed.size());
    if (trapCount)
        *trapCount = t.count;
    return t.area;
}

// Independent reference: split the plane into horizontal strips at every
// vertex and every pairwise edge crossing; inside a strip no edge starts, ends
// or crosses another, so the covered width is linear in y and the strip's area
// is its height times the covered width at its middle.
double referenceArea(const QPolygonF &polygon, bool winding)
{
    const QPolygonF closed = closedPolygon(polygon);
    struct Seg {
        QPointF a, b;
    };
    std::vector<Seg> segs;
    for (int i = 0; i + 1 < closed.size(); ++i)
        segs.push_back({closed[i], closed[i + 1]});
    std::vector<double> ys;
    for (const QPointF &p : closed)
        ys.push_back(p.y());
    for (size_t i = 0; i < segs.size(); ++i) {
        for (size_t j = i + 1; j < segs.size(); ++j) {
            const QPointF p = segs[i].a, r = segs[i].b - segs[i].a;
            const QPointF q = segs[j].a, s = segs[j].b - segs[j].a;
            const double den = r.x() * s.y() - r.y() * s.x();
            if (std::abs(den) < 1e-12)
                continue;
            const QPointF qp = q - p;
            const double t = (qp.x() * s.y() - qp.y() * s.x()) / den;
            const double u = (qp.x() * r.y() - qp.y() * r.x()) / den;
            if (t >= 0 && t <= 1 && u >= 0 && u <= 1)
                ys.push_back(p.y() + t * r.y());
        }
    }
    std::sort(ys.begin(), ys.end());
    double area = 0.0;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        const double y0 = ys[k], y1 = ys[k + 1];
        if (y1 - y0 < 1e-12)
            continue;
        const double ym = (y0 + y1) / 2;
        std::vector<std::pair<double, int>> xs;
        for (const Seg &s : segs) {
            const double ya = s.a.y(), yb = s.b.y();
            if ((ya <= ym && yb > ym) || (yb <= ym && ya > ym)) {
                const double x = s.a.x() + (s.b.x() - s.a.x()) * (ym - ya) / (yb - ya);
                xs.emplace_back(x, yb > ya ? 1 : -1);
            }
        }
        std::sort(xs.begin(), xs.end());
        int sum = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            sum += winding ? xs[i].second : 1;
            const bool inside = winding ? sum != 0 : (sum % 2) != 0;
            if (inside)
                area += (xs[i + 1].first - xs[i].first) * (y1 - y0);
        }
    }
    return area;
}

QPolygonF randomPolygon(QRandomGenerator &rng, int points, int range)
{
    QPolygonF p;
    for (int i = 0; i < points; ++i)
        p << QPointF(rng.bounded(range), rng.bounded(range));
    return p;
}

} // namespace

class TstTessellator : public QObject
{
    Q_OBJECT

private slots:
    void squareGivesOneTrapezoid();
    void arrayTessellatorWritesOneQuad();
    void areaMatchesReference_data();
    void areaMatchesReference();
    void randomPolygonsMatchReference();
    void randomPolygonsMatchPainterRaster();
    void largePolygonsMatchReference();
    void extremeCoordinatesMatchReference();
    void coincidentEdges_data();
    void coincidentEdges();
    void closedAndOpenGiveTheSame();
    void fixedPointTruncation();
    void outputArrayGrowth();
    void hugeCoordinatesDoNotOverflow();
};

void TstTessellator::squareGivesOneTrapezoid()
{
    const float square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
    AreaTessellator t;
    const QRectF bounds = t.tessellate(square, 5);
    QCOMPARE(bounds, QRectF(0, 0, 1, 1));
    QCOMPARE(t.count, 1);
    const QTessellator::Trapezoid &trap = t.traps.front();
    QCOMPARE(trap.top, 0);
    QCOMPARE(trap.bottom, 32);
    // Left edge at x 0, right edge at x 32, both spanning the full height.
    QCOMPARE(t.corners[0].x, 0);
    QCOMPARE(t.corners[1].x, 0);
    QCOMPARE(t.corners[2].x, 32);
    QCOMPARE(t.corners[3].x, 32);
    QCOMPARE(t.area, 1.0);
}

void TstTessellator::arrayTessellatorWritesOneQuad()
{
    QByteArray out;
    QOpenGLTrapezoidToArrayTessellator2::appendPolygon(
        QPolygonF({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), out);
    QCOMPARE(out.size(), int(12 * sizeof(float)));
    const float *f = reinterpret_cast<const float *>(out.constData());
    // top-left, top-right, bottom-right, bottom-left (top = smaller y).
    const float expected[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i)
        QCOMPARE(f[i], expected[i]);

    QByteArray none;
    QOpenGLTrapezoidToArrayTessellator2::appendPolygon(QPolygonF(), none);
    QVERIFY(none.isEmpty());
}

void TstTessellator::areaMatchesReference_data()
{
    QTest::addColumn<QPolygonF>("polygon");
    QTest::addColumn<double>("oddEven");
    QTest::addColumn<double>("winding");

    // Lobes of a figure-eight have opposite orientation: 2 x 50 under both rules.
    QTest::newRow("figure eight") << QPolygonF({{0, 0}, {10, 10}, {10, 0}, {0, 10}}) << 50.0 << 50.0;
    // Pentagram: the centre pentagon is covered twice in the same direction.
    QPolygonF star;
    for (int i = 0; i < 5; ++i) {
        const double a = M_PI / 2 + i * 4 * M_PI / 5;
        star << QPointF(100 + 100 * std::cos(a), 100 + 100 * std::sin(a));
    }
    QTest::newRow("pentagram") << star << referenceArea(star, false) << referenceArea(star, true);
    // Square walked twice around: odd-even sees nothing, winding the square.
    QTest::newRow("double square")
        << QPolygonF({{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}, {8, 0}, {8, 8}, {0, 8}}) << 0.0 << 64.0;
    QTest::newRow("concave comb")
        << QPolygonF({{0, 0}, {10, 0}, {10, 10}, {8, 10}, {8, 2}, {6, 2}, {6, 10}, {4, 10}, {4, 2},
                      {2, 2}, {2, 10}, {0, 10}})
        << 68.0 << 68.0;
    QTest::newRow("horizontal steps")
        << QPolygonF({{0, 0}, {4, 0}, {4, 2}, {8, 2}, {8, 6}, {2, 6}, {2, 4}, {0, 4}}) << 36.0 << 36.0;
    // Both edges leaving the vertex (50, 50) downward, one on each side of
    // the edge x = 50 that passes through it: the second new edge is not the
    // first one's neighbour. Walked both ways round.
    const QPolygonF throughVertex({{50, 0}, {50, 100}, {80, 100}, {50, 50}, {20, 100}, {0, 100}, {0, 0}});
    QTest::newRow("vertex on an edge")
        << throughVertex << referenceArea(throughVertex, false) << referenceArea(throughVertex, true);
    QPolygonF reversed = throughVertex;
    std::reverse(reversed.begin(), reversed.end());
    QTest::newRow("vertex on an edge, reversed")
        << reversed << referenceArea(reversed, false) << referenceArea(reversed, true);
}

void TstTessellator::areaMatchesReference()
{
    QFETCH(QPolygonF, polygon);
    QFETCH(double, oddEven);
    QFETCH(double, winding);
    // Non-integer points are truncated to the 1/32 grid on the way in.
    QVERIFY(std::abs(tessellatedArea(polygon, false) - oddEven) < 0.01 * oddEven + 0.01);
    QVERIFY(std::abs(tessellatedArea(polygon, true) - winding) < 0.01 * winding + 0.01);
}

void TstTessellator::randomPolygonsMatchReference()
{
    QRandomGenerator rng(1234);
    // Range 6 crowds the points onto a small grid: many shared vertices,
    // collinear and coincident edges, crossings through vertices.
    for (int round = 0; round < 300; ++round) {
        const int points = 3 + int(rng.bounded(40));
        const QPolygonF polygon = randomPolygon(rng, points, round % 2 ? 200 : 6);
        for (bool winding : {false, true}) {
            const double got = tessellatedArea(polygon, winding);
            const double want = referenceArea(polygon, winding);
            // Crossings land on the 1/32 grid: a tiny error near each crossing.
            const double tolerance = 0.05 + 1e-4 * want;
            if (std::abs(got - want) > tolerance)
                QFAIL(qPrintable(QStringLiteral("round %1 winding %2: %3 vs %4")
                                     .arg(round)
                                     .arg(winding)
                                     .arg(got)
                                     .arg(want)));
        }
    }
}

// Polygons with many edges on a scanline spread their active edges over
// several blocks, which split and join as edges come and go; on the small
// grid many vertices
// share a scanline, so the order above it is restored through the change log
// rather than walked back. Both must cover exactly what the reference does.
void TstTessellator::largePolygonsMatchReference()
{
    QRandomGenerator rng(4321);
    for (int round = 0; round < 8; ++round) {
        const int points = 260 + int(rng.bounded(60));
        const QPolygonF polygon = randomPolygon(rng, points, round % 2 ? 1000 : 6);
        for (bool winding : {false, true}) {
            const double got = tessellatedArea(polygon, winding);
            const double want = referenceArea(polygon, winding);
            // Thousands of crossings, each rounded to the 1/32 grid.
            const double tolerance = 0.05 + 1e-4 * want;
            if (std::abs(got - want) > tolerance)
                QFAIL(qPrintable(QStringLiteral("round %1 winding %2: %3 vs %4")
                                     .arg(round)
                                     .arg(winding)
                                     .arg(got)
                                     .arg(want)));
        }
    }
    // A star outline whose teeth keep hundreds of edges active at once.
    QPolygonF star;
    const int teeth = 1000;
    for (int i = 0; i < teeth; ++i) {
        const double a = 2 * M_PI * i / teeth;
        const double r = (i % 2) ? 450.0 : 350.0;
        star << QPointF(500 + r * std::cos(a), 500 + r * std::sin(a));
    }
    for (bool winding : {false, true}) {
        const double want = referenceArea(star, winding);
        QVERIFY(std::abs(tessellatedArea(star, winding) - want) < 1e-3 * want);
    }
    // Combs whose 300 teeth start one after another from right to left and
    // from left to right: each new pair of edges enters at the same end of
    // hundreds of active ones, so the blocks keep filling from one side.
    for (bool fromRight : {true, false}) {
        const int teeth = 300;
        QPolygonF comb;
        comb << QPointF(0, 2000);
        for (int i = 0; i < teeth; ++i) {
            const double tipY = 3.0 * (fromRight ? teeth - i : i + 1);
            comb << QPointF(10 * i, 1500) << QPointF(10 * i + 5, tipY);
        }
        comb << QPointF(10 * teeth, 1500) << QPointF(10 * teeth, 2000);
        for (bool winding : {false, true}) {
            const double want = referenceArea(comb, winding);
            QVERIFY2(std::abs(tessellatedArea(comb, winding) - want) < 1e-6 * want,
                     qPrintable(QStringLiteral("from right %1 winding %2").arg(fromRight).arg(winding)));
        }
    }
}

// Edges from corner to corner of the largest box that the 64-bit arithmetic
// takes (2^19 in fixed point), just beyond it (128-bit) and far beyond it: the
// products of the crossing tests are at their largest, and the covered area
// must still match the reference.
void TstTessellator::extremeCoordinatesMatchReference()
{
    QRandomGenerator rng(99);
    const double narrowEdge = (1 << 19) / 32.0;
    for (double range : {narrowEdge, narrowEdge + 1, 1e6}) {
        for (int round = 0; round < 40; ++round) {
            QPolygonF polygon;
            const int points = 3 + int(rng.bounded(30));
            for (int i = 0; i < points; ++i) {
                // Mostly the box's corners and sides, sometimes inside it.
                auto coordinate = [&] {
                    const int pick = int(rng.bounded(6));
                    return pick < 2 ? -range : (pick < 4 ? range : range * (int(rng.bounded(2001)) - 1000) / 1000.0);
                };
                const double x = coordinate();
                polygon << QPointF(x, coordinate());
            }
            for (bool winding : {false, true}) {
                const double got = tessellatedArea(polygon, winding);
                const double want = referenceArea(polygon, winding);
                if (std::abs(got - want) > 1e-5 * range * range)
                    QFAIL(qPrintable(QStringLiteral("range %1 round %2 winding %3: %4 vs %5")
                                         .arg(range)
                                         .arg(round)
                                         .arg(winding)
                                         .arg(got)
                                         .arg(want)));
            }
        }
    }
}

// Qt's raster engine fills the same path with the same rule; counting its
// pixels at 8 pixels per unit is a second reference, accurate to a fraction of
// a pixel along the outline.
void TstTessellator::randomPolygonsMatchPainterRaster()
{
    QRandomGenerator rng(77);
    const int scale = 8;
    for (int round = 0; round < 20; ++round) {
        const QPolygonF polygon = randomPolygon(rng, 4 + int(rng.bounded(12)), 100);
        double perimeter = 0.0;
        const QPolygonF closed = closedPolygon(polygon);
        for (int i = 0; i + 1 < closed.size(); ++i)
            perimeter += QLineF(closed[i], closed[i + 1]).length();
        for (bool winding : {false, true}) {
            QImage image(100 * scale, 100 * scale, QImage::Format_Grayscale8);
            image.fill(0);
            {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.scale(scale, scale);
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::white);
                painter.drawPolygon(closed, winding ? Qt::WindingFill : Qt::OddEvenFill);
            }
            qint64 lit = 0;
            for (int yy = 0; yy < image.height(); ++yy) {
                const uchar *line = image.constScanLine(yy);
                for (int xx = 0; xx < image.width(); ++xx)
                    lit += line[xx] ? 1 : 0;
            }
            const double want = double(lit) / (scale * scale);
            const double got = tessellatedArea(polygon, winding);
            QVERIFY2(std::abs(got - want) < 0.01 * want + perimeter / scale / 4 + 1.0,
                     qPrintable(QStringLiteral("round %1 winding %2: %3 vs %4")
                                    .arg(round).arg(winding).arg(got).arg(want)));
        }
    }
}

void TstTessellator::coincidentEdges_data()
{
    QTest::addColumn<QPolygonF>("polygon");
    QTest::addColumn<double>("oddEven");
    QTest::addColumn<double>("winding");

    // Frame with a square hole joined by a bridge walked in both directions:
    // the bridge edges cancel under both rules.
    QTest::newRow("opposite bridge")
        << QPolygonF({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {3, 3}, {3, 7}, {7, 7}, {7, 3}, {3, 3}})
        << 84.0 << 84.0;
    // Two squares sharing their middle edge, walked as one polygon: the shared
    // edge runs once each way and cancels.
    QTest::newRow("shared edge")
        << QPolygonF({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {4, 0}, {8, 0}, {8, 4}, {4, 4}, {4, 0}})
        << 32.0 << 32.0;
    // Spike: out and back along the same line adds nothing.
    QTest::newRow("spike") << QPolygonF({{0, 0}, {4, 0}, {4, 4}, {4, 9}, {4, 4}, {0, 4}}) << 16.0 << 16.0;
}

void TstTessellator::coincidentEdges()
{
    QFETCH(QPolygonF, polygon);
    QFETCH(double, oddEven);
    QFETCH(double, winding);
    QCOMPARE(tessellatedArea(polygon, false), oddEven);
    QCOMPARE(tessellatedArea(polygon, true), winding);
    QCOMPARE(referenceArea(polygon, false), oddEven);
    QCOMPARE(referenceArea(polygon, true), winding);
}

void TstTessellator::closedAndOpenGiveTheSame()
{
    const QPolygonF open({{0, 0}, {6, 1}, {3, 7}, {1, 3}});
    std::vector<float> openInput = toInput(open);
    std::vector<float> closedInput = toInput(closedPolygon(open));
    AreaTessellator a, b;
    a.tessellate(openInput.data(), open.size());
    b.tessellate(closedInput.data(), open.size() + 1);
    QCOMPARE(a.count, b.count);
    QCOMPARE(a.area, b.area);
    QVERIFY(a.area > 0);
}

void TstTessellator::fixedPointTruncation()
{
    // 0.01 and 0.02 are both fixed-point 0: the first two points collapse into
    // one vertex, and -0.03 truncates to 0 as well.
    const QPolygonF polygon({{0.01, 0}, {0.02, 0}, {-0.03, 0}, {4, 0}, {4, 4}, {0, 4}});
    int traps = 0;
    const double area = tessellatedArea(polygon, false, &traps);
    QCOMPARE(traps, 1);
    QCOMPARE(area, 16.0);
}

void TstTessellator::outputArrayGrowth()
{
    // A comb with k teeth gives k + 1 trapezoids: check the growth points.
    auto comb = [](int teeth) {
        QPolygonF p;
        p << QPointF(0, 0);
        for (int i = 0; i < teeth; ++i) {
            p << QPointF(2 * i + 1, 0) << QPointF(2 * i + 1, -5) << QPointF(2 * i + 2, -5)
              << QPointF(2 * i + 2, 0);
        }
        p << QPointF(2 * teeth + 1, 0) << QPointF(2 * teeth + 1, 3) << QPointF(0, 3);
        return closedPolygon(p);
    };
    for (int teeth : {0, 40, 41, 200}) {
        const QPolygonF p = comb(teeth);
        std::vector<float> input = toInput(p);
        QOpenGLTrapezoidToArrayTessellator2 t;
        t.tessellate(input.data(), p.size());
        const int traps = t.size / 12;
        QCOMPARE(traps, teeth + 1);
        int expected = 0;
        for (int written = 0, k = 0; k < traps; ++k, written += 12) {
            if (written > expected - 24)
                expected = std::max(expected * 3, 512);
        }
        QCOMPARE(t.allocated, expected);
        if (traps == 42)
            QCOMPARE(t.allocated, 1536);
    }
}

void TstTessellator::hugeCoordinatesDoNotOverflow()
{
    // Far outside the fixed-point range, and crossing: clamped, never wrapped.
    const QPolygonF polygon({{-1e12, -1e12}, {1e12, 1e12}, {1e12, -1e12}, {-1e12, 1e12}});
    const double area = tessellatedArea(polygon, true);
    const double limit = QTessellator::maxFixedCoordinate / 32.0;
    QVERIFY(area > 0);
    QVERIFY(area <= 4 * limit * limit * 1.0001);
    const float nan = std::nanf("");
    const float withNan[] = {0, 0, 0, nan, 5, 0, 5, 5, 0, 0, 5, 0, 0, 0, 0};
    AreaTessellator t;
    t.tessellate(withNan, 5);
    QVERIFY(std::isfinite(t.area));
}

KORBO_TEST_GUILESS_MAIN(TstTessellator)
#include "tst_tessellator.moc"
