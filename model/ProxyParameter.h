#pragma once

#include "model/Parameter.h"

#include <QMetaObject>
#include <QPointer>

// A parameter that stands for another one (the target, not owned): values,
// range, default and storage go to the target; each change of the target runs
// this parameter's callback with the target's value and emits valueChange().
// With inverted set it presents a boolean target negated (toBool and
// setBoolValue); the callback still receives the target's own value.
// Once the target is gone the proxy works on its own fields.
class ProxyParameter : public Parameter
{
    Q_OBJECT
public:
    ProxyParameter(Parameter *target, const QString &name, bool visible, const QVariant &value,
                   ChangeCallback onChange);
    ~ProxyParameter() override;

    Parameter *target() const { return m_target; }
    int targetType() const;
    bool isInverted() const { return m_inverted; }
    void setInverted(bool inverted) { m_inverted = inverted; }

    void save(QDataStream &stream) const override;
    void load(QDataStream &stream) override;
    void setStringValue(const QString &value) override;
    void setBoolValue(bool value) override;
    void setDoubleValue(double value) override;
    QVariant value() const override;
    double toDouble() const override;
    bool toBool() const override;
    QString toString() const override;
    QVariant defaultValue() const override;
    void setDefaultValue(const QVariant &value) override;
    void resetToDefault() override;
    bool isNormalized() const override;
    void setNormalized(bool normalized) override;
    double normalizedValue() const override;
    void setNormalizedValue(double fraction) override;
    void setMaximum(const QVariant &maximum) override;
    QVariant maximum() const override;
    void setMinimum(const QVariant &minimum) override;
    QVariant minimum() const override;

private:
    void targetChanged();

    QPointer<Parameter> m_target;
    bool m_inverted = false;
    QMetaObject::Connection m_targetConnection;
};
