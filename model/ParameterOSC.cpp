// Control input of a Parameter: what it does with the values that OSC, MIDI,
// keys and the network give it, and the help line of its control address.
#include "model/Parameter.h"
#include "model/SelectorParameter.h"

#include <QColor>
#include <QMetaObject>

#include <climits>
#include <limits>
#include <cmath>
#include <optional>

namespace {

bool isFractional(const QVariant &v)
{
    const int t = v.userType();
    return t == QMetaType::Double || t == QMetaType::Float;
}

// A control number that arrived as a fraction, made an int without leaving
// the int range: nothing for NaN or an infinity (the value is dropped).
std::optional<int> truncatedInt(double d)
{
    if (!std::isfinite(d))
        return std::nullopt;
    return int(std::trunc(qBound(double(INT_MIN), d, double(INT_MAX))));
}

// A control value as an int: fractions are rounded (as QVariant rounds them)
// within the int range; nothing for NaN or an infinity.
std::optional<int> controlInt(const QVariant &v)
{
    if (!isFractional(v))
        return int(qBound<qlonglong>(INT_MIN, v.toLongLong(), INT_MAX));
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    return int(std::llround(qBound(double(INT_MIN), d, double(INT_MAX))));
}

// A fraction 0..1 as a colour component (low 8 bits of the truncated
// product); nothing for NaN or an infinity.
std::optional<int> fractionComponent(const QVariant &v)
{
    const std::optional<int> c = truncatedInt(v.toDouble() * 255.0);
    return c ? std::optional<int>(*c & 0xFF) : std::nullopt;
}

// A colour component from a control value: fractions (OSC "f" and "d" arrive
// as doubles) are scaled to 0..255 and truncated; other values are taken as
// integers. Only the low 8 bits ever enter a channel.
std::optional<int> componentOf(const QVariant &v)
{
    if (isFractional(v))
        return fractionComponent(v);
    return v.toInt() & 0xFF;
}

uint withChannel(uint argb, int shift, int c)
{
    return (argb & ~(0xFFu << shift)) | (uint(c & 0xFF) << shift);
}

// Changes one HSL component of the colour. An achromatic colour (hue -1)
// takes hue 0 when its saturation or lightness is set.
uint withHsl(uint argb, char component, int c)
{
    QColor colour = QColor::fromRgba(argb);
    int h = 0;
    int s = 0;
    int l = 0;
    int a = 0;
    colour.getHsl(&h, &s, &l, &a);
    if (h < 0)
        h = 0;
    switch (component) {
    case 'h':
        h = c * 360 / 255; // 255 gives 360, which QColor takes as 0
        break;
    case 's':
        s = c;
        break;
    default:
        l = c;
        break;
    }
    colour.setHsl(h, s, l, a);
    return colour.rgba();
}

// The setters shared by one value and a list of values; false for the colour
// and for types that take no control input.
bool applyPlain(Parameter *p, const QVariant &v)
{
    switch (p->type()) {
    case Parameter::TYPE_DOUBLE:
        if (std::isfinite(v.toDouble()))
            p->setDoubleValue(v.toDouble());
        return true;
    case Parameter::TYPE_INT:
        if (const std::optional<int> i = controlInt(v))
            p->setIntValue(*i);
        return true;
    case Parameter::TYPE_SELECTOR: {
        // Whoever reads a selector indexes its case list with the value: an
        // index from outside is pulled onto the first or last case.
        const std::optional<int> i = controlInt(v);
        if (!i)
            return true;
        const auto *selector = qobject_cast<const SelectorParameter *>(p);
        const int last = selector ? selector->cases().size() - 1 : std::numeric_limits<int>::max();
        p->setIntValue(last < 0 ? 0 : qBound(0, *i, last));
        return true;
    }
    case Parameter::TYPE_BOOL:
        p->setBoolValue(v.toBool());
        return true;
    case Parameter::TYPE_FILE:
    case Parameter::TYPE_STRING:
        p->setStringValue(v.toString());
        return true;
    case Parameter::TYPE_TRIGGER:
        p->onChangeParameter(); // fires whatever the value
        return true;
    case Parameter::TYPE_PANEL:
        if (const std::optional<int> i = controlInt(v)) {
            p->setIntValue(*i);
            p->onChangeParameter(); // fires even when the index repeats
        }
        return true;
    default:
        return false;
    }
}

} // namespace

void Parameter::applyOSCValue(const QString &cmd, const QVariant &v)
{
    if (type() == TYPE_COLOR) {
        uint argb = toUInt();
        const std::optional<int> component = componentOf(v);
        if (!component)
            return;
        const int c = *component;
        const QChar first = cmd.isEmpty() ? QChar() : cmd.at(0);
        bool known = true;
        if (first == QLatin1Char('r'))
            argb = withChannel(argb, 16, c);
        else if (first == QLatin1Char('g'))
            argb = withChannel(argb, 8, c);
        else if (first == QLatin1Char('b'))
            argb = withChannel(argb, 0, c);
        else if (first == QLatin1Char('a'))
            argb = withChannel(argb, 24, c);
        else if (first == QLatin1Char('h') || first == QLatin1Char('s') || first == QLatin1Char('l'))
            argb = withHsl(argb, first.toLatin1(), c);
        else
            known = false; // no such component: unchanged, no notification
        if (known)
            setUIntValue(argb);
    } else {
        applyPlain(this, v);
    }
    // Only control input clamps: a value pushed out of range is pulled back
    // and announced again.
    clampToRange();
}

void Parameter::applyOSCValues(const QVariant &v, const QVariant &v2, const QVariant &v3, const QVariant &v4)
{
    switch (type()) {
    case TYPE_COLOR: {
        uint argb = 0;
        if (isFractional(v)) {
            const std::optional<int> r = fractionComponent(v);
            const std::optional<int> g = fractionComponent(v2);
            const std::optional<int> b = fractionComponent(v3);
            const std::optional<int> a = v4.isValid() ? fractionComponent(v4) : std::optional<int>(255);
            if (!r || !g || !b || !a)
                return;
            argb = qRgba(*r, *g, *b, *a);
        } else if (!v2.isValid()) {
            argb = v.toUInt(); // one packed colour
        } else {
            const int a = v4.isValid() ? v4.toInt() & 0xFF : 255;
            argb = qRgba(v.toInt() & 0xFF, v2.toInt() & 0xFF, v3.toInt() & 0xFF, a);
        }
        setUIntValue(argb);
        break;
    }
    default:
        // The same setters as one value, but nothing is clamped here.
        applyPlain(this, v);
        break;
    }
}

bool Parameter::parseOSCCommand(const QString &command, const QVariantList &params)
{
    const int slash = command.indexOf(QLatin1Char('/'));
    const QString head = slash < 0 ? command : command.left(slash);
    if (params.isEmpty() || head != oscName())
        return false;
    // Queued even within this thread: the value changes on a later turn of
    // the event loop, as it does for every other control input.
    if (slash >= 0) {
        QMetaObject::invokeMethod(this, "applyOSCValue", Qt::QueuedConnection,
                                  Q_ARG(QString, command.mid(slash + 1)), Q_ARG(QVariant, params.at(0)));
    } else {
        QMetaObject::invokeMethod(this, "applyOSCValues", Qt::QueuedConnection, Q_ARG(QVariant, params.value(0)),
                                  Q_ARG(QVariant, params.value(1)), Q_ARG(QVariant, params.value(2)),
                                  Q_ARG(QVariant, params.value(3)));
    }
    return true;
}

QString Parameter::oscHelp(const QString &sub, const QString &description) const
{
    const QString minimum = QString::number(m_minimum.toDouble());
    const QString maximum = QString::number(m_maximum.toDouble());
    switch (type()) {
    case TYPE_DOUBLE:
        if (isNormalized())
            return QStringLiteral("<b>%ADDR% f</b>,%1 where f from [0.0:1.0]").arg(description);
        return QStringLiteral("<b>%ADDR% f</b>,%1 where f from [%2:%3]").arg(description, minimum, maximum);
    case TYPE_INT:
        return QStringLiteral("<b>%ADDR% i</b>,%1 where i from [%2:%3]").arg(description, minimum, maximum);
    case TYPE_BOOL:
        return QStringLiteral("<b>%ADDR% i</b>,%1 where i from [0-false, 1-true]").arg(description);
    case TYPE_FILE:
    case TYPE_STRING:
        return QStringLiteral("<b>%ADDR% s</b>,%1 [string]").arg(description);
    case TYPE_COLOR:
        if (!sub.isEmpty())
            return QStringLiteral("<b>%ADDR% f</b>, where f from 0.0 to 1.0");
        return QStringLiteral(
            "<b>%ADDR% f f f f</b> - equal to r,g,b,a values, where each value from 0.0 to 1.0");
    case TYPE_TRIGGER:
        return QStringLiteral("<b>%ADDR%</b>, %1 [w/o parameters, just trigger]").arg(description);
    default:
        return QString();
    }
}

QString SelectorParameter::casesOscHelp(const QString &sub) const
{
    if (type() != TYPE_SELECTOR)
        return oscHelp(sub, QString());
    QString list;
    for (int i = 0; i < m_cases.size(); ++i)
        list += QString::number(i) + QLatin1Char('-') + m_cases.at(i) + QLatin1String(", ");
    return QStringLiteral("<b>i</b> [%1]").arg(list);
}
