/*
 * Holds what the processor kinds share: ownership of their parameters, the by-pass switch, handle
 * and split functions that do nothing unless overridden, and the copying of settings that clones
 * rely on.
 */
#include "model/Processor.h"

#include "model/Parameter.h"

#include <QDataStream>

Processor::Processor(const QString &name)
    : m_name(name),
      m_byPass(new Parameter(QStringLiteral("ByPass"), Parameter::TYPE_BOOL, true, false,
                             [](const QVariant &) {}))
{
}

Processor::~Processor()
{
    // m_byPass is deleted separately, so a subclass must not put it in m_parameters.
    qDeleteAll(m_parameters);
    m_parameters.clear();
    delete m_byPass;
}

bool Processor::isBypassed() const
{
    return m_byPass->toBool();
}

void Processor::setPrimitive(MapPrimitive *primitive)
{
    m_primitive = primitive;
}

QList<ProcessorHandle> Processor::handles(int, int)
{
    return {};
}

void Processor::moveHandle(const ProcessorHandle &, const QPointF &) {}

void Processor::splitEdge(MapPrimitive *, MapPrimitive *, int, const QPointF &) {}

void Processor::loadParameter(int index, QDataStream &stream, quint32 version)
{
    Q_UNUSED(version)
    m_parameters.at(index)->load(stream);
}

void Processor::copyFrom(const Processor *other)
{
    m_order = other->m_order;
    m_typeId = other->m_typeId;
    m_byPass->setBoolValue(other->m_byPass->toBool());
    // Values are paired by list position, so both processors must add their parameters in the same
    // order.
    const int count = qMin(m_parameters.size(), other->m_parameters.size());
    for (int i = 0; i < count; ++i)
        m_parameters[i]->setValueQuiet(other->m_parameters[i]->value());
}
