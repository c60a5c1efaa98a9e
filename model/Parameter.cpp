/*
 * Holds one setting's value, type and range and announces its changes. The numeric, bool and
 * generic setters store through storeIfChanged(), which drops an equal value and otherwise leads
 * to onChangeParameter(); there the owner's callback runs first, then valueChange(), then the
 * process-wide observer. With normalised storage m_value is a fraction of the range, and
 * fractionOf() and realOf() convert between it and the real number. Triggers and panels take
 * values from load(), setValue(), setIntValue() and setUIntValue() without announcing them. On
 * destruction the parameter first cuts its own signals, then detaches its editors.
 */
#include "model/Parameter.h"

#include "app/LogCategory.h"
#include "model/IParameterWidget.h"
#include "model/ParameterObserver.h"
#include "model/RecordIO.h"

#include <QAction>
#include <QDataStream>
#include <QMetaMethod>
#include <QPointer>

namespace {
void doNothing(const QVariant &) {}

// Built on the first call, so an observer can be installed even while other statics are being
// initialised.
ParameterObserver::Observer &observer()
{
    static ParameterObserver::Observer installed;
    return installed;
}
} // namespace

void ParameterObserver::set(Observer o)
{
    observer() = std::move(o);
}

void ParameterObserver::notify(Parameter *parameter)
{
    // An empty observer turns the notification off. Read-only parameters are held back only here:
    // onChangeParameter() has already run their callback and emitted valueChange().
    if (observer() && !parameter->isReadOnly())
        observer()(parameter);
}

Parameter::Parameter()
    : m_value(0.0)
    , m_maximum(1.0)
    , m_minimum(0.0)
    , m_onChange(doNothing)
{
}

Parameter::Parameter(const QString &name, ChangeCallback onChange)
    : Parameter(name, TYPE_DOUBLE, true, QVariant(0.0), std::move(onChange))
{
}

Parameter::Parameter(const QString &name, int type, bool visible, const QVariant &value,
                     ChangeCallback onChange)
    : m_type(type)
    , m_value(value)
    , m_defaultValue(value)
    , m_maximum(type == TYPE_STRING ? 100.0 : 1.0)
    , m_minimum(0.0)
    , m_name(name)
    , m_visible(visible)
{
    setOnChange(std::move(onChange));
}

Parameter::~Parameter()
{
    // Only the parameter's own signals: destroyed() must still reach those
    // that hold the parameter (a running ramp forgets it through it). Most
    // parameters never had a receiver, and asking is far cheaper than a
    // disconnect (a project of a thousand slices ends tens of thousands).
    if (m_hadReceivers) {
        static const QMetaMethod ownSignals[] = {QMetaMethod::fromSignal(&Parameter::valueChange),
                                                 QMetaMethod::fromSignal(&Parameter::maximumChanged),
                                                 QMetaMethod::fromSignal(&Parameter::minimumChanged)};
        // The null receiver and the invalid method act as wildcards, so one call cuts all
        // connections of that signal.
        for (const QMetaMethod &signal : ownSignals) {
            if (isSignalConnected(signal))
                disconnect(this, signal, nullptr, QMetaMethod());
        }
    }
    // Editors outlive their parameter on screen; they must never reach it.
    if (!m_widgets.isEmpty()) {
        // The loop walks a copy of the list, so it stays valid even if a detaching editor changes
        // m_widgets.
        const auto editors = m_widgets.values();
        for (IParameterWidget *editor : editors)
            editor->detachParameter();
        m_widgets.clear();
    }
}

void Parameter::connectNotify(const QMetaMethod &signal)
{
    Q_UNUSED(signal)
    m_hadReceivers = true;
}

QString Parameter::makeOscName(const QString &name)
{
    // Items make the same few dozen names again and again (a project of a
    // thousand slices each of them a thousand times), so the names made are
    // kept per thread. Keys and values are copies of their own: a name may be
    // a literal of a plug-in that is unloaded later.
    thread_local QHash<QString, QString> made;
    const auto known = made.constFind(name);
    if (known != made.constEnd())
        return known.value();
    // "Fade In/Out, ms" is cut to "fade in/out" and ends as "fadeinout". Different display names
    // can give the same result, and a name that starts with a comma gives an empty one.
    QString s = name.section(QLatin1Char(','), 0, 0).toLower();
    s.remove(QLatin1Char(' '));
    s.remove(QLatin1Char('/'));
    s.remove(QLatin1Char('\\'));
    constexpr int mostKept = 4096; // names made at run time cannot fill memory
    if (made.size() >= mostKept)
        made.clear();
    made.insert(QString(name.constData(), name.size()), QString(s.constData(), s.size()));
    return s;
}

void Parameter::setOnChange(ChangeCallback onChange)
{
    // Calling an empty std::function throws, so doNothing takes its place and onChangeParameter()
    // can call m_onChange without a test.
    m_onChange = onChange ? std::move(onChange) : ChangeCallback(doNothing);
}

void Parameter::save(QDataStream &stream) const
{
    RecordIO::writeVariant(stream, m_value);
}

void Parameter::load(QDataStream &stream)
{
    QVariant v;
    if (!RecordIO::readVariant(stream, v))
        return;
    // The value is taken as stored, with no range check or conversion; a normalised parameter
    // reads its fraction back. Triggers and panels keep the value silently, so loading a project
    // does not act like a press.
    if (v != m_value) {
        m_value = v;
        if (!firesOnlyOnPress())
            onChangeParameter();
    }
}

int Parameter::type() const
{
    return m_type;
}

void Parameter::setType(int type)
{
    m_type = type;
}

bool Parameter::firesOnlyOnPress() const
{
    const int t = type();
    return t == TYPE_TRIGGER || t == TYPE_PANEL;
}

void Parameter::storeIfChanged(const QVariant &v, bool notify)
{
    if (v == m_value)
        return;
    // The value is stored before anyone hears of it, so a callback that reads the parameter sees
    // the new one, and a callback that sets the same value again stops at the test above instead
    // of recursing.
    m_value = v;
    if (notify)
        onChangeParameter();
}

void Parameter::setStringValue(const QString &value)
{
    const QVariant v(value);
    if (v == m_value)
        return;
    m_type = TYPE_STRING;
    m_value = v;
    onChangeParameter();
}

void Parameter::setBoolValue(bool value)
{
    m_type = TYPE_BOOL;
    storeIfChanged(QVariant(value), true);
}

void Parameter::setDoubleValue(double value)
{
    m_type = TYPE_DOUBLE;
    // Callers pass the real number: 2.5 in a range of 0 to 10 is stored as 0.25.
    if (m_normalized)
        value = fractionOf(value, m_minimum.toDouble(), m_maximum.toDouble());
    storeIfChanged(QVariant(value), true);
}

void Parameter::setUIntValue(uint value)
{
    // A double goes through setDoubleValue() so that normalised storage converts it: 5 in a range
    // of 0 to 10 becomes 0.5. Other types keep their type and store the integer itself.
    if (type() == TYPE_DOUBLE) {
        setDoubleValue(double(value));
        return;
    }
    storeIfChanged(QVariant(value), !firesOnlyOnPress());
}

void Parameter::setIntValue(int value)
{
    if (type() == TYPE_DOUBLE) {
        setDoubleValue(double(value));
        return;
    }
    storeIfChanged(QVariant(value), !firesOnlyOnPress());
}

void Parameter::setValue(const QVariant &value)
{
    // Nothing is converted here: a normalised parameter must be given the fraction, not the real
    // number.
    storeIfChanged(value, !firesOnlyOnPress());
}

void Parameter::setValueQuiet(const QVariant &value)
{
    m_value = value;
}

QVariant Parameter::value() const
{
    return m_value;
}

double Parameter::toDouble() const
{
    return m_value.toDouble();
}

int Parameter::toInt() const
{
    return m_value.toInt();
}

uint Parameter::toUInt() const
{
    return m_value.toUInt();
}

bool Parameter::toBool() const
{
    return m_value.toBool();
}

QString Parameter::toString() const
{
    return m_value.toString();
}

QVariant Parameter::defaultValue() const
{
    return m_defaultValue;
}

void Parameter::setDefaultValue(const QVariant &value)
{
    m_defaultValue = value;
}

void Parameter::resetToDefault()
{
    // There is no equality test, so a reset is announced even when the value already was the
    // default.
    m_value = m_defaultValue;
    if (!firesOnlyOnPress())
        onChangeParameter();
}

bool Parameter::isNormalized() const
{
    return m_normalized;
}

void Parameter::setNormalized(bool normalized)
{
    // Only the flag changes; the stored number is not converted. A stored 5 in a range of 0 to 10
    // would now count as a fraction and give a real value of 50, so store a matching value
    // afterwards.
    m_normalized = normalized;
}

double Parameter::fractionOf(double x, double minimum, double maximum)
{
    const double width = maximum - minimum;
    // Avoids a division by zero. Downward ranges need no special case: 2.5 in a range from 10 to 0
    // gives -7.5 / -10 = 0.75. Results are not limited to 0..1; 12 in a range of 0 to 10 gives
    // 1.2.
    if (width == 0.0)
        return 0.0;
    return (x - minimum) / width;
}

double Parameter::realOf(double fraction, double minimum, double maximum)
{
    return minimum + fraction * (maximum - minimum);
}

void Parameter::logWrongType(const char *operation) const
{
    qCWarning(lcMsg).noquote() << QStringLiteral("Parameter \"%1\": %2 needs a numeric parameter, type is %3")
                                      .arg(m_name, QLatin1String(operation))
                                      .arg(type());
}

double Parameter::normalizedValue() const
{
    const int t = type();
    if (t != TYPE_DOUBLE && t != TYPE_INT) {
        logWrongType("normalizedValue");
        return toDouble();
    }
    if (m_normalized)
        return m_value.toDouble();
    return fractionOf(m_value.toDouble(), m_minimum.toDouble(), m_maximum.toDouble());
}

double Parameter::realValue() const
{
    const int t = type();
    if (t != TYPE_DOUBLE && t != TYPE_INT) {
        logWrongType("realValue");
        return toDouble();
    }
    if (!m_normalized)
        return m_value.toDouble();
    return realOf(m_value.toDouble(), m_minimum.toDouble(), m_maximum.toDouble());
}

void Parameter::setNormalizedValue(double fraction)
{
    const int t = type();
    if (t != TYPE_DOUBLE && t != TYPE_INT) {
        logWrongType("setNormalizedValue");
        return;
    }
    if (m_readOnly)
        return;
    const double stored = m_normalized
        ? fraction
        : realOf(fraction, m_minimum.toDouble(), m_maximum.toDouble());
    storeIfChanged(QVariant(stored), true);
}

void Parameter::setMaximum(const QVariant &maximum)
{
    if (maximum == m_maximum)
        return;
    // The value is left as it is, even when it now lies outside; clampToRange() is a separate
    // step. In normalised storage the real value moves with the limit: fraction 0.5 of 0 to 10
    // means 5, and 10 once the maximum is 20, without a valueChange().
    m_maximum = maximum;
    emit maximumChanged();
}

QVariant Parameter::maximum() const
{
    return m_maximum;
}

void Parameter::setMinimum(const QVariant &minimum)
{
    if (minimum == m_minimum)
        return;
    m_minimum = minimum;
    emit minimumChanged();
}

QVariant Parameter::minimum() const
{
    return m_minimum;
}

IParameterWidget *Parameter::createCustomWidget(QWidget *parent)
{
    Q_UNUSED(parent)
    return nullptr;
}

QAction *Parameter::createAction(QObject *parent)
{
    if (type() != TYPE_BOOL)
        return nullptr;
    auto action = new QAction(m_name, parent);
    action->setCheckable(true);
    action->setStatusTip(m_description);
    action->setChecked(toBool());
    // triggered() comes from activating the action, not from setChecked(), so setting the check
    // mark in code does not write to the parameter. With this as context the connection ends with
    // the parameter, even if the action lives on.
    connect(action, &QAction::triggered, this, [this](bool checked) { setBoolValue(checked); });
    return action;
}

void Parameter::onChangeParameter()
{
    if (signalsBlocked())
        return;
    // The callback gets a copy because it may set the value again or delete the parameter, and a
    // reference to m_value would then change or dangle.
    const QVariant copy = m_value;
    // The owner's handler may delete the parameter (removing its item).
    QPointer<Parameter> alive(this);
    m_onChange(copy);
    if (!alive)
        return;
    emit valueChange();
    if (alive)
        ParameterObserver::notify(this);
}

void Parameter::clampToRange()
{
    if (m_readOnly)
        return;
    bool changed = false;
    const int t = type();
    if (t == TYPE_DOUBLE) {
        double v = m_value.toDouble();
        // Normalised storage is held to 0..1 whatever the range, since m_value is a fraction
        // there: 1.2 becomes 1.0.
        const double lo = m_normalized ? 0.0 : m_minimum.toDouble();
        const double hi = m_normalized ? 1.0 : m_maximum.toDouble();
        if (v < lo) {
            v = lo;
            changed = true;
        }
        if (v > hi) {
            v = hi;
            changed = true;
        }
        // Written directly, because setDoubleValue() would take a normalised fraction for a real
        // number and convert it a second time.
        if (changed)
            m_value = v;
    } else if (t == TYPE_INT) {
        int v = m_value.toInt();
        const int lo = m_minimum.toInt();
        const int hi = m_maximum.toInt();
        if (v < lo) {
            v = lo;
            changed = true;
        }
        if (v > hi) {
            v = hi;
            changed = true;
        }
        if (changed)
            m_value = v;
    }
    if (changed)
        onChangeParameter();
}

void Parameter::copyFrom(const Parameter *other)
{
    if (!other || other == this)
        return;
    // The callback comes along, so changes of this parameter then reach the other one's owner.
    // m_hadReceivers stays untouched: it describes this object's own connections, and a copied
    // false would make the destructor skip its disconnect.
    m_onChange = other->m_onChange;
    m_name = other->m_name;
    m_oscName = other->m_oscName;
    m_oscNameMade = other->m_oscNameMade;
    m_type = other->m_type;
    m_value = other->m_value;
    m_defaultValue = other->m_defaultValue;
    m_maximum = other->m_maximum;
    m_minimum = other->m_minimum;
    m_visible = other->m_visible;
    m_normalized = other->m_normalized;
    m_startsGroup = other->m_startsGroup;
    m_groupCollapsed = other->m_groupCollapsed;
    m_groupCaption = other->m_groupCaption;
    m_readOnly = other->m_readOnly;
}

void Parameter::updateWidgets()
{
    const auto editors = m_widgets.values();
    for (IParameterWidget *editor : editors) {
        // setReadOnly() and setVisible() of the parameter only store their flags; editors learn of
        // them here.
        editor->setReadOnly(m_readOnly);
        editor->setVisible(m_visible);
    }
}

QVariant::Type Parameter::variantType() const
{
    switch (type()) {
    case TYPE_DOUBLE:
        return QVariant::Double;
    case TYPE_INT:
    case TYPE_SELECTOR:
        return QVariant::Int;
    case TYPE_BOOL:
        return QVariant::Bool;
    case TYPE_FILE:
    case TYPE_STRING:
        return QVariant::String;
    case TYPE_COLOR:
        return QVariant::Color;
    // Trigger, panel and custom parameters declare no argument type.
    default:
        return QVariant::Invalid;
    }
}
