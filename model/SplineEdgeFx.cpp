/*
 * Bends the edges of a map primitive into Bezier curves and fills its mesh grid from the patch
 * they enclose. Each corner has a touched flag and two handles, stored as offsets from the corner
 * so that they travel with it. Before a mesh pass, the handles of untouched corners are laid on
 * the straight edges again, then the corners and handles become a figure from which the patch is
 * computed, with or without perspective. Splitting an edge divides its curve between two new
 * primitives.
 */
#include "model/SplineEdgeFx.h"

#include "model/BezierPatch.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/PerspectiveCorrector.h"
#include "model/ProcessorTypeIds.h"

#include <QLineF>

#include <cmath>

namespace {

// One query shared by all instances, created on first use.
std::function<bool()> &inputModeQuery()
{
    static std::function<bool()> query;
    return query;
}

// The point at fraction f of the way from a to c: a third of the way from (0,0) to (9,0) is (3,0).
QPointF at(QPointF a, QPointF c, double f)
{
    return QLineF(a, c).pointAt(f);
}

// Null for a null primitive as well as for one without this processor.
SplineEdgeFx *splineOf(MapPrimitive *p)
{
    return p ? qobject_cast<SplineEdgeFx *>(p->processors().processor(
                   QString::fromLatin1(ProcessorTypeIds::splineEdges)))
             : nullptr;
}

} // namespace

SplineEdgeFx::SplineEdgeFx()
    : Processor(QStringLiteral("Spline"))
{
    m_typeId = QString::fromLatin1(ProcessorTypeIds::splineEdges);
    m_order = 4;
    static const char *const suffix[4] = {"A x", "A y", "B x", "B y"};
    // Corner k owns offsets 4k to 4k+3. Pair A at 4k leads towards the next corner, pair B at 4k+2
    // back to the previous one; corner 2 thus has A at 8 and B at 10.
    for (int k = 0; k < 4; ++k) {
        const QString corner = QStringLiteral("p%1 ").arg(k + 1);
        m_touched[k] = new Parameter(corner + QStringLiteral("touched"), Parameter::TYPE_BOOL, false,
                                     false, [](const QVariant &) {});
        m_parameters << m_touched[k];
        for (int i = 0; i < 4; ++i) {
            m_offsets[4 * k + i] = new Parameter(corner + QString::fromLatin1(suffix[i]),
                                                 Parameter::TYPE_DOUBLE, false, 0.5,
                                                 [](const QVariant &) {});
            m_parameters << m_offsets[4 * k + i];
        }
    }
}

SplineEdgeFx::~SplineEdgeFx() = default;

void SplineEdgeFx::setInputModeQuery(std::function<bool()> query)
{
    inputModeQuery() = std::move(query);
}

bool SplineEdgeFx::isBypassed() const
{
    if (Processor::isBypassed())
        return true;
    // One touched corner is enough to run the effect; with none, all handles would lie on straight
    // edges.
    for (Parameter *t : m_touched)
        if (t->toBool())
            return false;
    return true;
}

void SplineEdgeFx::setPrimitive(MapPrimitive *primitive)
{
    Processor::setPrimitive(primitive);
    resetUntouchedHandles();
}

// The index names the x value of a pair and y follows it, so 14 is the highest valid index.
QPointF SplineEdgeFx::offset(int index) const
{
    return {m_offsets[index]->toDouble(), m_offsets[index + 1]->toDouble()};
}

void SplineEdgeFx::setOffset(int index, QPointF value)
{
    m_offsets[index]->setDoubleValue(value.x());
    m_offsets[index + 1]->setDoubleValue(value.y());
}

// Needs a primitive. An index past the end gives the last point, so corner 3 of a triangle is its
// point 2.
QPointF SplineEdgeFx::corner(int k) const
{
    const QPolygonF output = m_primitive->absoluteOutputPolygon();
    if (output.isEmpty())
        return {};
    return output[qMin(k, output.size() - 1)];
}

// Puts the handles of untouched corners a third of the way along the straight edges, which makes
// those curves straight and evenly spaced. For an edge from (0,0) to (9,0), the start corner's A
// becomes about (3,0) and the end corner's B about (-3,0). Without a built mesh the offsets stay
// as they are.
void SplineEdgeFx::resetUntouchedHandles()
{
    if (!m_primitive || !m_primitive->mesh().built)
        return;
    const PrimitiveMesh &mesh = m_primitive->mesh();
    const int n = m_primitive->subdivisions();
    const QPointF k0 = mesh.at(n, 0), k1 = mesh.at(n, n), k2 = mesh.at(0, n), k3 = mesh.at(0, 0);
    const double third = 0.3333333, twoThirds = 0.6666666;
    // One row a corner, A before B, each relative to that corner.
    const QPointF reset[4][2] = {
        {at(k0, k1, third) - k0, at(k0, k3, third) - k0},
        {at(k2, k1, twoThirds) - k1, at(k0, k1, twoThirds) - k1},
        {at(k3, k2, twoThirds) - k2, at(k2, k1, third) - k2},
        {at(k0, k3, twoThirds) - k3, at(k3, k2, third) - k3},
    };
    for (int k = 0; k < 4; ++k) {
        if (m_touched[k]->toBool())
            continue;
        setOffset(4 * k, reset[k][0]);
        setOffset(4 * k + 2, reset[k][1]);
    }
}

std::array<VectorFigureNode, 4> SplineEdgeFx::figure() const
{
    std::array<VectorFigureNode, 4> nodes;
    const bool triangle = m_primitive && m_primitive->cornerCount() == 3;
    for (int k = 0; k < 4; ++k) {
        // A triangle's fourth node sits on its tip but keeps its own handles,
        // which the reset collapses onto the tip: the edge between nodes 2 and
        // 3 then shrinks to that point.
        const QPointF o = m_primitive ? corner(triangle && k == 3 ? 2 : k) : QPointF();
        VectorFigureNode &node = nodes[size_t(k)];
        node.type = VectorFigureNode::Bezier;
        node.point = o;
        // The curve enters a node along B and leaves it along A.
        node.handleIn = o + offset(4 * k + 2);
        node.handleOut = o + offset(4 * k);
    }
    return nodes;
}

QList<ProcessorHandle> SplineEdgeFx::handles(int cornerIndex, int sub)
{
    QList<ProcessorHandle> list;
    // Handles belong to whole corners, so a request for a sub-point gets none. A negative
    // cornerIndex asks for all corners: eight handles on a quad, six on a triangle.
    if (sub >= 0 || !m_primitive)
        return list;
    const int count = m_primitive->cornerCount();
    for (int k = 0; k < count; ++k) {
        if (cornerIndex >= 0 && k != cornerIndex)
            continue;
        const QPointF o = corner(k);
        for (int i : {4 * k, 4 * k + 2}) {
            ProcessorHandle h;
            h.processor = this;
            h.corner = k;
            h.parameterIndex = i;
            h.position = o + offset(i);
            list.append(h);
        }
    }
    return list;
}

void SplineEdgeFx::moveHandle(const ProcessorHandle &handle, const QPointF &position)
{
    // An offset takes two of the 16 values, so a pair starting at 15 would run past the end.
    if (!m_primitive || handle.parameterIndex < 0 || handle.parameterIndex > 14)
        return;
    // An empty query must be tested first, since calling an empty std::function throws.
    if (inputModeQuery() && inputModeQuery()())
        return;
    // The position is absolute: (130,40) on a corner at (100,50) is stored as (30,-10).
    setOffset(handle.parameterIndex, position - corner(handle.corner));
}

void SplineEdgeFx::applyToMesh(QPointF *grid)
{
    if (!m_primitive)
        return;
    // Must come before figure(), which reads the offsets written here.
    resetUntouchedHandles();
    const std::array<VectorFigureNode, 4> nodes = figure();
    const int n = m_primitive->subdivisions();
    auto *perspective = qobject_cast<PerspectiveCorrector *>(m_primitive->processors().processor(
        QString::fromLatin1(ProcessorTypeIds::perspectiveCorrector)));
    // A corrector whose last pass failed has no usable vanishing points.
    if (!perspective || perspective->isBypassed() || perspective->failed()) {
        BezierPatch::fillBezierPatch(nodes, m_grid.data(), n, n);
    } else {
        MapPrimitive *p = m_primitive;
        BezierPatch::UnitMapping map{[p](QPointF xy) { return p->fromAreaOnMap(xy, false); },
                                     [p](QPointF uv) { return p->mapFromUnitSquare(uv, false); }};
        BezierPatch::fillPerspectivePatch(nodes, m_grid.data(), n, n, perspective->rowVanishingPoint(),
                                          perspective->columnVanishingPoint(), map);
    }
    // The target must have room for m_grid.size() points.
    for (size_t i = 0; i < m_grid.size(); ++i)
        grid[i] = m_grid[i];
}

// Divides the curve from corner e to corner c at splitPoint, so that both halves together keep its
// shape. In the first primitive corner c is the new split corner, in the second it is corner e.
void SplineEdgeFx::splitEdge(MapPrimitive *first, MapPrimitive *second, int c,
                             const QPointF &splitPoint)
{
    if (!m_primitive || !first || !second)
        return;
    // Wraps the corner into 0 to 3 and takes the one before it: c = 0 gives e = 3.
    c &= 3;
    const int e = (c + 3) % 4;
    // With both ends untouched the edge is straight and the halves need no handles of their own.
    if (!m_touched[e]->toBool() && !m_touched[c]->toBool())
        return;

    const QPolygonF outline = m_primitive->editorPolygon(false);
    const int n = m_primitive->subdivisions();
    if (outline.isEmpty())
        return;
    // The outline holds n points an edge, edge k starting at point k * n.
    double total = 0.0, position = -1.0;
    const int start = e * n;
    for (int s = 0; s < n; ++s) {
        const QPointF a = outline[(start + s) % outline.size()];
        const QPointF b = outline[(start + s + 1) % outline.size()];
        const QPointF ab = b - a;
        const double len2 = QPointF::dotProduct(ab, ab);
        // Keeps the first segment onto which the point projects; later ones just add to the total.
        // On a segment from (0,0) to (10,0), the point (4,0) gives o = 0.4 and adds 4 to the
        // length before it. Segments of zero length are passed over to avoid dividing by zero.
        if (position < 0 && len2 > 0) {
            const double o = QPointF::dotProduct(splitPoint - a, ab) / len2;
            if (o >= 0 && o < 1)
                position = total + o * std::sqrt(len2);
        }
        total += std::sqrt(len2);
    }
    // A point that lies on no segment of the edge gives no split position.
    if (position < 0 || total <= 0)
        return;
    // The share of the edge's length serves as the curve parameter: 30 of 120 gives 0.25.
    const double m = position / total;

    // De Casteljau's construction. With x values 0, 3, 6, 9 and m = 1/3 it gives l1 = 1, h = 4, r2
    // = 7, l2 = 2 and r1 = 5. The halves are then 0, 1, 2, 3 and 3, 5, 7, 9, meeting at the split
    // point 3.
    const QPointF q0 = corner(e), q1 = corner(e) + offset(4 * e);
    const QPointF q2 = corner(c) + offset(4 * c + 2), q3 = corner(c);
    const QPointF l1 = at(q0, q1, m), r2 = at(q2, q3, m), h = at(q1, q2, m);
    const QPointF l2 = at(l1, h, m), r1 = at(h, r2, m);

    // The new offsets are measured from the corners of the halves, so their geometry is brought up
    // to date first.
    first->updateGeometry();
    second->updateGeometry();
    if (SplineEdgeFx *f = splineOf(first)) {
        // Clearing the flag lets the reset give the split corner a straight handle along the cut.
        // The flags are then set so that later resets keep the curve handles written below.
        f->m_touched[c]->setBoolValue(false);
        f->resetUntouchedHandles();
        f->m_touched[c]->setBoolValue(true);
        f->m_touched[e]->setBoolValue(true);
        f->setOffset(4 * e, l1 - f->corner(e));
        f->setOffset(4 * c + 2, l2 - f->corner(c));
    }
    if (SplineEdgeFx *s = splineOf(second)) {
        // The mirror case: here the split corner is e, and the second half of the curve runs from
        // it to c.
        s->m_touched[e]->setBoolValue(false);
        s->resetUntouchedHandles();
        s->m_touched[e]->setBoolValue(true);
        s->m_touched[c]->setBoolValue(true);
        s->setOffset(4 * e, r1 - s->corner(e));
        s->setOffset(4 * c + 2, r2 - s->corner(c));
    }
    first->changed(false);
    second->changed(false);
}

Processor *SplineEdgeFx::clone() const
{
    auto *copy = new SplineEdgeFx;
    // The constructor builds the parameters in a fixed order, so equal indexes mean the same
    // parameter in both objects.
    for (int i = 0; i < m_parameters.size(); ++i)
        copy->m_parameters[i]->copyFrom(m_parameters[i]);
    copy->copyFrom(this);
    return copy;
}
