/*
 * Ties a QML item's value to a parameter of the sketch source that the item finds through its QML
 * context. Entering a window starts the binding; leaving it, or destruction, undoes it. In
 * between, setValue pushes into the parameter, and the parameter's callback or valueChange signal
 * pushes back. A table shared by all items maps each item-made parameter to the items bound to it,
 * and a parameter missing from that table is treated as the source's own.
 */
#include "sketches/SourceProperty.h"

#include "app/LogCategory.h"
#include "model/Parameter.h"
#include "model/SelectorParameter.h"
#include "sketches/QMLEditorSource2.h"

#include <QColor>
#include <QHash>
#include <QQmlContext>
#include <QQuickWindow>

namespace {

// Items bound to each parameter that an item made, in binding order. The
// parameter's change callback reaches all of them, and the parameter goes
// with the last one. GUI thread only.
QHash<Parameter *, QList<SourceProperty *>> &sharedUsers()
{
    static QHash<Parameter *, QList<SourceProperty *>> users;
    return users;
}

QColor colorOf(const QVariant &value)
{
    if (value.userType() == QMetaType::QColor)
        return value.value<QColor>();
    QVariant converted = value;
    if (converted.convert(QMetaType::QColor))
        return converted.value<QColor>();
    // An invalid colour; its rgba() is opaque black, 0xff000000, and that is what a colour
    // parameter then receives.
    return QColor();
}

} // namespace

SourceProperty::SourceProperty(QQuickItem *parent)
    : QQuickItem(parent)
{
    connect(this, &QQuickItem::windowChanged, this, &SourceProperty::windowChangedSlot);
}

SourceProperty::~SourceProperty()
{
    detach();
}

int SourceProperty::usersOf(Parameter *parameter)
{
    return sharedUsers().value(parameter).size();
}

QString SourceProperty::effectiveOscName() const
{
    if (!m_oscName.isEmpty())
        return m_oscName;
    // Without an explicit OSC name, "Blur X/Y" gives "blurxy".
    QString eff = m_name.toLower();
    eff.remove(QLatin1Char(' '));
    eff.remove(QLatin1Char('/'));
    return eff;
}

void SourceProperty::windowChangedSlot(QQuickWindow *window)
{
    if (window)
        findSource();
    else
        detach();
}

void SourceProperty::findSource()
{
    // A change to another non-null window keeps the existing binding.
    if (m_boundSource)
        return;
    // Walks from the item's own context outward and stops at the first that defines the property,
    // so the nearest definition wins. With none, the item stays unbound.
    QVariant holder;
    for (QQmlContext *context = qmlContext(this); context && !holder.isValid(); context = context->parentContext())
        holder = context->contextProperty(QStringLiteral("KORBOSOURCE_PTR"));
    QObject *object = holder.value<QObject *>();
    m_boundSource = qobject_cast<QMLEditorSource2 *>(object);
    if (!m_boundSource)
        return;

    const QString eff = effectiveOscName();
    Parameter *found = nullptr;
    // There is no early exit: if several parameters carry the name, the last in the list is taken.
    for (Parameter *p : m_boundSource->parameters()) {
        if (p && p->oscName() == eff)
            found = p;
    }
    auto &users = sharedUsers();
    bool fixedParameter = false;
    if (found) {
        m_boundParameter = found;
        auto it = users.find(found);
        if (it != users.end()) {
            // Another item made this parameter, and its one callback walks the table, so joining
            // the list is all it takes to be notified.
            it->append(this);
        } else {
            // A fixed parameter of the source: it keeps its own callback,
            // the item follows its changes.
            fixedParameter = true;
            connect(found, &Parameter::valueChange, this, [this] {
                if (m_boundParameter)
                    m_boundParameter->type() == Parameter::TYPE_COLOR
                        ? onParameterColor(m_boundParameter->value())
                        : onParameterValue(m_boundParameter->value());
            });
        }
    } else {
        Parameter *made = createParameter();
        if (!made)
            return;
        m_boundParameter = made;
        // Entered before the source is told, so whatever addSketchParameter sets off already finds
        // the item in the table.
        users.insert(made, {this});
        m_boundSource->addSketchParameter(made);
    }
    if (!m_boundParameter)
        return;
    Parameter *p = m_boundParameter;
    // Buttons are left out because onParameterValue emits for them even without a change, so
    // binding alone would look like a press.
    if (m_valuetype != Button) {
        if (fixedParameter) {
            // Its callback is the source's own action (reload, presets,
            // the editor window): binding must not run it, or a "Reload"
            // item reloads the sketch that makes it again, without end. The
            // item only takes the value.
            p->type() == Parameter::TYPE_COLOR ? onParameterColor(p->value()) : onParameterValue(p->value());
        } else {
            // Runs the shared callback, which gives an item joining later the value the parameter
            // already holds.
            p->onChangeParameter();
        }
        // A valueChanged handler may have taken the item out of its window and so ended the
        // binding.
        if (!m_boundParameter)
            return;
        // The latest item to bind sets the range, on shared and fixed parameters too.
        p->setMaximum(m_valueMax);
        p->setMinimum(m_valueMin);
    }
    // This is the name the search above compares, so later items with the same one join this
    // parameter.
    p->setOscName(eff);
}

Parameter *SourceProperty::createParameter()
{
    Parameter *p = nullptr;
    switch (m_valuetype) {
    case Real:
        p = new Parameter(m_name, Parameter::TYPE_DOUBLE, true, m_value, {});
        break;
    case Number:
        p = new Parameter(m_name, Parameter::TYPE_INT, true, m_value, {});
        break;
    case Boolean:
        p = new Parameter(m_name, Parameter::TYPE_BOOL, true, m_value, {});
        break;
    case String:
        // Goes through the slot so that QML sees the new limit; findSource then hands it on as the
        // parameter's maximum.
        valueMax(StringMaximum);
        p = new Parameter(m_name, Parameter::TYPE_STRING, true, m_value, {});
        break;
    case Button:
        p = new Parameter(m_name, Parameter::TYPE_TRIGGER, true, m_value, {});
        break;
    case Color:
        // A colour travels as one 0xAARRGGBB number: opaque red is 0xffff0000.
        p = new Parameter(m_name, Parameter::TYPE_COLOR, true, uint(colorOf(m_value).rgba()), {});
        break;
    case Selector:
        p = new SelectorParameter(m_name, true, m_value.toInt(), m_valuesList.toStringList(), {});
        break;
    default:
        qCWarning(lcMsg) << "Unknow sourceproperty type:" << int(m_valuetype);
        // The item keeps its source but has no parameter, so findSource does not try again until a
        // detach has cleared the source.
        return nullptr;
    }
    const bool color = m_valuetype == Color;
    // Captures the parameter and not the item that made it, since that item may go while others
    // are still bound.
    p->setOnChange([p, color](const QVariant &v) {
        // Copied: a handler may unbind an item (and change the list).
        const QList<SourceProperty *> items = sharedUsers().value(p);
        for (SourceProperty *item : items) {
            // Skips an item that an earlier handler in this loop has unbound or destroyed. The
            // pointer is only compared with the table here, not followed.
            if (!sharedUsers().value(p).contains(item))
                continue;
            color ? item->onParameterColor(v) : item->onParameterValue(v);
        }
    });
    p->setVisible(m_showInKorbo);
    p->updateWidgets();
    p->setDescription(m_description);
    return p;
}

void SourceProperty::onParameterValue(const QVariant &v)
{
    // An equal value stops here, which ends the echo of setValue; a button passes each time.
    if (v != m_value || m_valuetype == Button) {
        m_value = v;
        emit valueChanged(v);
    }
}

void SourceProperty::onParameterColor(const QVariant &v)
{
    const uint argb = v.toUInt();
    // The three-part constructor gives an opaque colour, so alpha is set afterwards: 0x80ff0000
    // becomes red with alpha 128.
    QColor color(qRed(argb), qGreen(argb), qBlue(argb));
    color.setAlpha(qAlpha(argb));
    const QVariant asVariant(color);
    if (asVariant != m_value) {
        m_value = asVariant;
        emit valueChanged(asVariant);
    }
}

void SourceProperty::detach()
{
    Parameter *p = m_boundParameter;
    QMLEditorSource2 *source = m_boundSource;
    // Cleared before the calls below, so a nested detach finds nothing left to undo.
    m_boundParameter = nullptr;
    m_boundSource = nullptr;
    if (!p)
        return;
    auto &users = sharedUsers();
    auto it = users.find(p);
    if (it == users.end()) {
        // Not made by an item (a fixed parameter): only stop following it.
        disconnect(p, nullptr, this, nullptr);
        return;
    }
    it->removeAll(this);
    if (!it->isEmpty())
        return;
    // The table entry goes first, so a notification during the removal reaches no item; the source
    // then drops the parameter before it is deleted.
    users.erase(it);
    if (source)
        source->removeSketchParameter(p);
    delete p;
}

void SourceProperty::setValue(QVariant arg)
{
    if (arg == m_value)
        return;
    // Stored before the parameter is told, so a plain value that comes back unchanged compares
    // equal in onParameterValue.
    m_value = arg;
    if (m_boundParameter) {
        // A colour parameter holds its ARGB number, whatever form QML wrote.
        if (m_boundParameter->type() == Parameter::TYPE_COLOR)
            m_boundParameter->setValue(uint(colorOf(arg).rgba()));
        else
            m_boundParameter->setValue(arg);
    }
    emit valueChanged(arg);
}

void SourceProperty::setValuetype(PropertyValueType arg)
{
    if (arg == m_valuetype)
        return;
    // Read when a parameter is made; one already bound keeps its kind.
    m_valuetype = arg;
    emit valuetypeChanged();
}

void SourceProperty::setname(QString arg)
{
    if (arg == m_name)
        return;
    // Not passed to a bound parameter; the new name counts at the next binding.
    m_name = arg;
    emit nameChanged(arg);
}

void SourceProperty::setDescription(QString description)
{
    if (description == m_description)
        return;
    m_description = description;
    emit descriptionChanged(description);
}

void SourceProperty::valueMin(QVariant arg)
{
    if (arg == m_valueMin)
        return;
    m_valueMin = arg;
    emit valueMinChanged(arg);
}

void SourceProperty::valueMax(QVariant arg)
{
    if (arg == m_valueMax)
        return;
    m_valueMax = arg;
    emit valueMaxChanged(arg);
}

void SourceProperty::setShowInKorbo(bool arg)
{
    if (arg == m_showInKorbo)
        return;
    m_showInKorbo = arg;
    emit showInKorboChanged(arg);
}

void SourceProperty::setOscName(QString arg)
{
    if (arg == m_oscName)
        return;
    m_oscName = arg;
    // Recomputed, because an empty oscName falls back to the item's name.
    if (m_boundParameter)
        m_boundParameter->setOscName(effectiveOscName());
    emit oscNameChanged(arg);
}

void SourceProperty::setValuesList(QVariant arg)
{
    if (arg == m_valuesList)
        return;
    m_valuesList = arg;
    if (m_valuetype == Selector) {
        // Null for an unbound item or a bound parameter of another kind. A list set before binding
        // reaches the selector through createParameter.
        if (auto *selector = qobject_cast<SelectorParameter *>(m_boundParameter.data()))
            selector->setCases(arg.toStringList());
    }
    emit valuesListChanged(arg);
}
