/*
 * Swaps a slice's mesh for a perspective-correct grid. processEdges takes the four corners from
 * the ends of the mesh's left and right edges and builds m_grid; applyToMesh later copies that
 * grid over the mesh, so processEdges has to run first. The two are linked by m_failed, which
 * makes applyToMesh leave the mesh as it was.
 */
#include "model/PerspectiveCorrector.h"

#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/ProcessorTypeIds.h"
#include "model/ProxyParameter.h"

PerspectiveCorrector::PerspectiveCorrector()
    : Processor(QStringLiteral("PerspectiveCorrector"))
{
    m_typeId = QString::fromLatin1(ProcessorTypeIds::perspectiveCorrector);
    m_order = 1;
    m_autoPerspective = new ProxyParameter(m_byPass, QStringLiteral("Auto perspective"), true, false,
                                           [this](const QVariant &) {
                                               if (m_primitive)
                                                   m_primitive->changed(false);
                                           });
    m_autoPerspective->setInverted(true);
    m_autoPerspective->setBoolValue(false);
    auto adjust = [](const QString &name) {
        auto *p = new Parameter(name, Parameter::TYPE_DOUBLE, false, 0.5, [](const QVariant &) {});
        p->setMaximum(0.9);
        p->setMinimum(0.1);
        return p;
    };
    m_adjustX = adjust(QStringLiteral("Auto perspective adjust X"));
    m_adjustY = adjust(QStringLiteral("Auto perspective adjust Y"));
    m_parameters << m_autoPerspective << m_adjustX << m_adjustY;
}

PerspectiveCorrector::~PerspectiveCorrector() = default;

void PerspectiveCorrector::processEdges()
{
    // A three-cornered primitive lacks the fourth corner that the grid needs. The flag is set on
    // this early exit too, so that a grid from an earlier pass is not applied.
    if (!m_primitive || m_primitive->cornerCount() == 3
        || !m_primitive->hasFlags(Element::SliceFlag)) {
        m_failed = true;
        return;
    }
    // The edges are built before the chain's edge pass, the grid only after it.
    const PrimitiveMesh &mesh = m_primitive->mesh();
    const int n = m_primitive->subdivisions();
    // Index n of an edge becomes grid row n and index 0 row 0, which gives C0 to C3 in the order
    // build expects.
    const std::array<QPointF, 4> corners{mesh.leftEdge[n], mesh.rightEdge[n], mesh.rightEdge[0],
                                         mesh.leftEdge[0]};
    m_failed = !m_grid.build(corners, n);
}

void PerspectiveCorrector::applyToMesh(QPointF *grid)
{
    if (m_failed || !m_primitive || !m_grid.points())
        return;
    const int n = m_primitive->subdivisions();
    const int s = PerspectiveGrid::stride;
    // The mesh's own corners, so the corrected mesh meets the slice exactly.
    const QPointF c00 = grid[0], c0n = grid[n], cnn = grid[n * s + n], cn0 = grid[n * s];
    for (int i = 0; i < s * s; ++i)
        grid[i] = m_grid.points()[i];
    grid[0] = c00;
    grid[n] = c0n;
    grid[n * s + n] = cnn;
    grid[n * s] = cn0;
}

Processor *PerspectiveCorrector::clone() const
{
    auto *copy = new PerspectiveCorrector;
    copy->copyFrom(this);
    return copy;
}
