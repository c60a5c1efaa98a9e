#include "model/WarpProcessor.h"

#include "model/MapPrimitive.h"
#include "model/ProcessorTypeIds.h"
#include "model/WarpMatrixParameter.h"
#include "model/WarpOperation.h"

WarpProcessor::WarpProcessor()
    : Processor(QStringLiteral("Warp")),
      m_matrix(new WarpMatrixParameter)
{
    m_typeId = QString::fromLatin1(ProcessorTypeIds::warp);
    m_order = warpOrder;
    m_parameters << m_matrix;
}

WarpProcessor::~WarpProcessor()
{
    // The quality connection is the only one the primitive has to this
    // processor; QObject's destructor would sever any other.
    disconnect(m_qualityConnection);
}

bool WarpProcessor::isBypassed() const
{
    return Processor::isBypassed() || m_matrix->operations().isEmpty();
}

void WarpProcessor::setPrimitive(MapPrimitive *primitive)
{
    // A chain hands its primitive round again after every change; the
    // connection to the same slice stands.
    if (primitive && primitive == m_primitive && m_qualityConnection)
        return;
    disconnect(m_qualityConnection);
    Processor::setPrimitive(primitive);
    if (primitive && primitive->hasFlags(Element::SliceFlag))
        m_qualityConnection = connect(primitive, &MapPrimitive::qualityChanged, this,
                                      &WarpProcessor::qualityChanged, Qt::QueuedConnection);
}

void WarpProcessor::qualityChanged()
{
    if (m_primitive)
        m_primitive->changed(false);
}

void WarpProcessor::processEdges() {}

void WarpProcessor::processSecondPass() {}

MapPrimitive *WarpProcessor::slice() const
{
    return m_primitive && m_primitive->hasFlags(Element::SliceFlag) ? m_primitive : nullptr;
}

void WarpProcessor::applyToMesh(QPointF *grid)
{
    MapPrimitive *target = slice();
    if (!target || !grid)
        return;
    // Over a copy: the list may not change under the loop.
    const QList<WarpOperation *> operations = m_matrix->operations();
    for (WarpOperation *operation : operations)
        operation->applyToGrid(target, grid);
}

Processor *WarpProcessor::clone() const
{
    auto *copy = new WarpProcessor;
    copy->copyFrom(this);
    for (const WarpOperation *operation : m_matrix->operations())
        copy->m_matrix->operations().append(operation->clone());
    return copy;
}

void WarpProcessor::loadParameter(int index, QDataStream &stream, quint32 version)
{
    if (index == 0)
        m_matrix->load(stream, version);
    else
        Processor::loadParameter(index, stream, version);
}
