// Tessellation of concave polygons with 10^2..10^4 edges, against Qt's
// QPainterPath::toFillPolygons on the same outline; and the mesh update of one
// High-quality slice, against a plain bilinear fill of the same 65 x 65 grid.
// Each line prints our time, the reference's and their ratio (lower is better).

#include "model/ElementHost.h"
#include "model/MapPrimitive.h"
#include "model/QOpenGLTrapezoidToArrayTessellator2.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Median of several timed rounds, in microseconds per call.
double timeUs(const std::function<void()> &work, int calls)
{
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < calls; ++i)
            work();
        // Nanoseconds to microseconds, then per call: 500 calls in 10 ms give 10,000,000 / 1000 /
        // 500 = 20.
        rounds.push_back(double(timer.nsecsElapsed()) / 1000.0 / calls);
    }
    std::sort(rounds.begin(), rounds.end());
    // The third of five sorted rounds, so one disturbed round does not move the result.
    return rounds[rounds.size() / 2];
}

// A star-like outline: radius alternates in and out and drifts slowly, so the
// polygon is concave with many local extremes in y.
QPolygonF wavyOutline(int edges)
{
    // The angle only grows and the radius stays positive, so the outline never crosses itself. The
    // first point is not repeated at the end. An even edge count keeps the in and out alternation
    // intact across the closing edge.
    QPolygonF polygon;
    for (int i = 0; i < edges; ++i) {
        const double a = 2 * M_PI * i / edges;
        // Ranges from 0.30 to 0.50, which keeps every point inside the unit square around (0.5,
        // 0.5).
        const double r = 0.35 + ((i % 2) ? 0.1 : 0.0) + 0.05 * std::sin(a * 7);
        polygon << QPointF(0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
    }
    return polygon;
}

// The least a slice needs to exist outside a project: ids counted up from 1, and a lookup that
// finds nothing.
class BenchHost : public ElementHost
{
public:
    int nextElementId() override { return m_next++; }
    MapPrimitive *primitiveById(int) const override { return nullptr; }

private:
    int m_next = 1;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    // Results are added to a volatile so that the compiler cannot drop the measured work.
    volatile int sink = 0;

    out << "tessellation (us per polygon): edges, ours, QPainterPath::toFillPolygons, ratio,"
           " growth exponent of ours since the previous size (n log n: about 1.1)\n";
    double previousEdges = 0.0;
    // Zero marks that there is no previous size, so the first line prints no exponent.
    double previousOurs = 0.0;
    for (int edges : {100, 1000, 10000, 100000}) {
        const QPolygonF polygon = wavyOutline(edges);
        // Keeps a round at about 50,000 edges in total (500 x 100, 50 x 1000, 5 x 10000); the
        // largest size runs once per round.
        const int calls = edges >= 100000 ? 1 : (edges >= 10000 ? 5 : (edges >= 1000 ? 50 : 500));
        const double ours = timeUs(
            [&] {
                // A new buffer per call, as the reference builds a new path per call, so both
                // times include their allocations.
                QByteArray vertices;
                QOpenGLTrapezoidToArrayTessellator2::appendPolygon(polygon, vertices);
                sink = sink + vertices.size();
            },
            calls);
        const double reference = timeUs(
            [&] {
                QPainterPath path;
                path.addPolygon(polygon);
                // addPolygon leaves the subpath open, and the outline does not repeat its first
                // point.
                path.closeSubpath();
                path.setFillRule(Qt::OddEvenFill);
                sink = sink + path.toFillPolygons().size();
            },
            calls);
        out << edges << ", " << ours << ", " << reference << ", " << ours / reference;
        if (previousOurs > 0.0)
            out << ", " << std::log(ours / previousOurs) / std::log(edges / previousEdges);
        out << "\n";
        // Stored as a double, so the division in the exponent is not an integer one. Going from
        // 1000 to 10000 edges while the time grows twelvefold gives log 12 / log 10, about 1.08.
        previousEdges = edges;
        previousOurs = ours;
    }

    BenchHost host;
    // Installed before the slice is constructed. The host is also declared first, so it is
    // destroyed after the slice.
    ElementHost::install(nullptr, &host);
    MapPrimitive slice(nullptr, 4);
    slice.setQualityLevel(2);
    // Four uneven corners, so the slice is neither a rectangle nor a parallelogram.
    slice.setOutputCornerPoints({0.1, 0.9}, {0.95, 0.8}, {0.9, 0.05}, {0.05, 0.1});
    const double update = timeUs(
        [&] {
            // Every call starts from stale geometry; otherwise the calls after the first could
            // find nothing to update. The vertex data is built last, from the updated geometry.
            slice.invalidateGeometry();
            slice.updateGeometry();
            slice.buildVertexData(false);
            sink = sink + slice.vertexData().size();
        },
        200);
    // Four floats per grid point: x, y and two grid coordinates from 0 to 1. Allocated once,
    // outside the timed work.
    std::vector<float> plain(65 * 65 * 4);
    const double reference = timeUs(
        [&] {
            const QPolygonF q = slice.outputPolygon();
            float *v = plain.data();
            // Both ends are included, which gives 65 rows of 65 points and fills the 16,900 floats
            // exactly. Row 0 lies on the edge from q[3] to q[2], row 64 on the edge from q[0] to
            // q[1].
            for (int r = 0; r <= 64; ++r) {
                // Row 32 starts halfway between q[3] and q[0]; the columns then run from this
                // point to the matching one on the right edge.
                const QPointF left = q[3] + (q[0] - q[3]) * r / 64.0;
                const QPointF right = q[2] + (q[1] - q[2]) * r / 64.0;
                for (int c = 0; c <= 64; ++c) {
                    const QPointF p = left + (right - left) * c / 64.0;
                    *v++ = float(p.x());
                    *v++ = float(p.y());
                    *v++ = float(c / 64.0);
                    *v++ = float(r / 64.0);
                }
            }
            // Reading one element back keeps the fill from being optimised away.
            sink = sink + int(plain[100]);
        },
        200);
    out << "mesh update of one High-quality slice (us): ours, plain bilinear fill, ratio\n";
    out << update << ", " << reference << ", " << update / reference << "\n";
    ElementHost::uninstall(nullptr, &host);
    return 0;
}
