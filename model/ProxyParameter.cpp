/*
 * Forwards reads and writes to the target while the QPointer holds it, and falls back to the
 * Parameter base once it is null. A write therefore reaches this object's callback by a detour:
 * the target changes and emits valueChange(), and targetChanged() then runs the callback and emits
 * the proxy's own signal. Inversion touches only setBoolValue() and toBool(); the other accessors
 * show the target as it is.
 */
#include "model/ProxyParameter.h"

// The type is copied once from the target, or is TYPE_DOUBLE without one. The value given here
// serves the base fields and is not written to the target.
ProxyParameter::ProxyParameter(Parameter *target, const QString &name, bool visible,
                               const QVariant &value, ChangeCallback onChange)
    : Parameter(name, target ? target->type() : TYPE_DOUBLE, visible, value, std::move(onChange))
    , m_target(target)
{
    if (target)
        m_targetConnection = connect(target, &Parameter::valueChange, this, &ProxyParameter::targetChanged);
}

// Cut here so that no change of the target can reach a half-destroyed proxy. Without a target the
// connection is empty and this does nothing.
ProxyParameter::~ProxyParameter()
{
    disconnect(m_targetConnection);
}

void ProxyParameter::targetChanged()
{
    // Blocking this object's signals also holds back the callback, and a change missed that way is
    // not replayed.
    if (!m_target || signalsBlocked())
        return;
    m_onChange(m_target->value());
    emit valueChange();
}

int ProxyParameter::targetType() const
{
    // type() keeps what the constructor copied; this asks the target itself.
    return m_target ? m_target->type() : type();
}

void ProxyParameter::save(QDataStream &stream) const
{
    // The target's record takes the place of the proxy's own, and the inverted flag is not
    // written. load() mirrors this choice.
    if (m_target)
        m_target->save(stream);
    else
        Parameter::save(stream);
}

void ProxyParameter::load(QDataStream &stream)
{
    if (m_target)
        m_target->load(stream);
    else
        Parameter::load(stream);
}

void ProxyParameter::setStringValue(const QString &value)
{
    if (m_target)
        m_target->setStringValue(value);
    else
        Parameter::setStringValue(value);
}

void ProxyParameter::setBoolValue(bool value)
{
    // Negated before the branch, so inversion also holds for the proxy's own field. When inverted,
    // setting true passes false on, and toBool() turns that back into true.
    if (m_inverted)
        value = !value;
    if (m_target)
        m_target->setBoolValue(value);
    else
        Parameter::setBoolValue(value);
}

void ProxyParameter::setDoubleValue(double value)
{
    if (m_target)
        m_target->setDoubleValue(value);
    else
        Parameter::setDoubleValue(value);
}

QVariant ProxyParameter::value() const
{
    // Not negated: over a target holding true, an inverted proxy gives true here but false from
    // toBool().
    return m_target ? m_target->value() : Parameter::value();
}

double ProxyParameter::toDouble() const
{
    return m_target ? m_target->toDouble() : Parameter::toDouble();
}

bool ProxyParameter::toBool() const
{
    const bool v = m_target ? m_target->toBool() : Parameter::toBool();
    return m_inverted ? !v : v;
}

QString ProxyParameter::toString() const
{
    return m_target ? m_target->toString() : Parameter::toString();
}

QVariant ProxyParameter::defaultValue() const
{
    return m_target ? m_target->defaultValue() : Parameter::defaultValue();
}

void ProxyParameter::setDefaultValue(const QVariant &value)
{
    if (m_target)
        m_target->setDefaultValue(value);
    else
        Parameter::setDefaultValue(value);
}

void ProxyParameter::resetToDefault()
{
    // Returns to the target's default, not to the value passed to the constructor.
    if (m_target)
        m_target->resetToDefault();
    else
        Parameter::resetToDefault();
}

bool ProxyParameter::isNormalized() const
{
    return m_target ? m_target->isNormalized() : Parameter::isNormalized();
}

void ProxyParameter::setNormalized(bool normalized)
{
    if (m_target)
        m_target->setNormalized(normalized);
    else
        Parameter::setNormalized(normalized);
}

double ProxyParameter::normalizedValue() const
{
    return m_target ? m_target->normalizedValue() : Parameter::normalizedValue();
}

void ProxyParameter::setNormalizedValue(double fraction)
{
    // The fraction is applied by the target, so its range counts and not the proxy's own.
    if (m_target)
        m_target->setNormalizedValue(fraction);
    else
        Parameter::setNormalizedValue(fraction);
}

void ProxyParameter::setMaximum(const QVariant &maximum)
{
    // Changes the range of the target itself, and so for everything else that uses it.
    if (m_target)
        m_target->setMaximum(maximum);
    else
        Parameter::setMaximum(maximum);
}

QVariant ProxyParameter::maximum() const
{
    return m_target ? m_target->maximum() : Parameter::maximum();
}

void ProxyParameter::setMinimum(const QVariant &minimum)
{
    if (m_target)
        m_target->setMinimum(minimum);
    else
        Parameter::setMinimum(minimum);
}

QVariant ProxyParameter::minimum() const
{
    return m_target ? m_target->minimum() : Parameter::minimum();
}
