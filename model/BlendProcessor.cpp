/*
 * Reads the edge widths and overlap switches of a slice from its parameters, packs them with the
 * slice's polygons into a BlendInput and leaves the geometry to BlendZones::compute. The result
 * stays in m_result until the next run or clearZones, and a changed texture quad goes straight
 * back to the slice. The chain skips a bypassed processor, so a bypass by itself does not empty
 * the zones.
 */
#include "model/BlendProcessor.h"

#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/ProcessorTypeIds.h"

BlendProcessor::BlendProcessor()
    : Processor(QStringLiteral("BLENDPROC"))
{
    m_typeId = QString::fromLatin1(ProcessorTypeIds::blend);
    m_order = 1000;
    auto make = [](const QString &name, int type, bool visible) {
        return new Parameter(name, type, visible, 0.0, [](const QVariant &) {});
    };
    m_left = make(QStringLiteral("Left"), Parameter::TYPE_DOUBLE, true);
    m_left->setStartsGroup(true);
    m_left->setGroupCaption(QStringLiteral("Blend"));
    m_right = make(QStringLiteral("Right"), Parameter::TYPE_DOUBLE, true);
    m_top = make(QStringLiteral("Top"), Parameter::TYPE_DOUBLE, true);
    m_bottom = make(QStringLiteral("Bottom"), Parameter::TYPE_DOUBLE, true);
    // Captions count from one while the array counts from zero: edge 0, the top, becomes "1 Auto
    // overlap of input".
    for (int edge = 0; edge < 4; ++edge)
        m_overlap[edge] = make(QStringLiteral("%1 Auto overlap of input").arg(edge + 1),
                               Parameter::TYPE_BOOL, false);
    // Computer stores the values in this order and loads them back by index, so a new parameter
    // belongs at the end; inserting one earlier would shift the values of stored records.
    m_parameters << m_left << m_right << m_top << m_bottom << m_overlap[Top] << m_overlap[Right]
                 << m_overlap[Bottom] << m_overlap[Left];
}

BlendProcessor::~BlendProcessor() = default;

Parameter *BlendProcessor::width(int edge) const
{
    switch (edge) {
    case Top:
        return m_top;
    case Right:
        return m_right;
    case Bottom:
        return m_bottom;
    case Left:
        return m_left;
    }
    return nullptr;
}

Parameter *BlendProcessor::autoOverlap(int edge) const
{
    return edge >= 0 && edge < 4 ? m_overlap[edge] : nullptr;
}

bool BlendProcessor::isBypassed() const
{
    if (Processor::isBypassed())
        return true;
    // anyWidth looks at the widths alone, so an overlap switch without a width does not keep the
    // processor running.
    BlendInput in;
    in.left = float(m_left->toDouble());
    in.right = float(m_right->toDouble());
    in.top = float(m_top->toDouble());
    in.bottom = float(m_bottom->toDouble());
    return !BlendZones::anyWidth(in);
}

void BlendProcessor::processEdges()
{
    if (!m_primitive || !m_primitive->hasFlags(Element::SliceFlag))
        return;
    MapPrimitive *p = m_primitive;
    const QPolygonF input = p->absoluteInputPolygon();
    const QPolygonF output = p->absoluteOutputPolygon();
    BlendInput in;
    in.left = float(m_left->toDouble());
    in.right = float(m_right->toDouble());
    in.top = float(m_top->toDouble());
    in.bottom = float(m_bottom->toDouble());
    in.overlapTop = m_overlap[Top]->toBool();
    in.overlapRight = m_overlap[Right]->toBool();
    in.overlapBottom = m_overlap[Bottom]->toBool();
    in.overlapLeft = m_overlap[Left]->toBool();
    in.triangle = p->cornerCount() == 3;
    in.targetSize = m_targetSize;
    in.unitToInput = [input](QPointF uv) { return MapPrimitive::toArea(uv, input); };
    in.inputToUnit = [p, input](QPointF xy) { return p->fromArea(xy, input); };
    in.unitToOutput = [output](QPointF uv) { return MapPrimitive::toArea(uv, output); };
    m_result = BlendZones::compute(in);
    // The corners come in the order (0,1), (1,1), (1,0), (0,0), as they stand before growing, and
    // are handed over after compute has finished using the slice's mapping.
    if (m_result.textureQuadChanged && m_result.textureQuad.size() == 4)
        p->setTextureQuad(m_result.textureQuad[0], m_result.textureQuad[1], m_result.textureQuad[2],
                          m_result.textureQuad[3]);
}

Processor *BlendProcessor::clone() const
{
    auto *copy = new BlendProcessor;
    // Pairing by index works because both objects built their lists in the same constructor; the
    // zones are not copied here.
    for (int i = 0; i < m_parameters.size(); ++i)
        copy->m_parameters[i]->copyFrom(m_parameters[i]);
    copy->copyFrom(this);
    copy->m_targetSize = m_targetSize;
    return copy;
}
