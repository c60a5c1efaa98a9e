// The control addresses of one Parameter. Defined with the parameters because
// the control layer below cannot include them.
#include "control/OperateModule.h"
#include "control/OperatedItem.h"
#include "model/Parameter.h"

#include <QPointer>

namespace {

// Values come from OSC, keys or MIDI; the parameter may be gone by the time
// the queued work runs, so it is held by a guarded pointer.
using ParameterRef = QPointer<Parameter>;

QVariant firstOrDefault(const QVariantList &args, const Parameter *parameter)
{
    return args.isEmpty() ? parameter->defaultValue() : args.first();
}

} // namespace

OperatedItem *OperateModule::bindParameter(const QString &prefix, const QString &displayPrefix, Parameter *parameter)
{
    if (!parameter)
        return nullptr;
    const QString address = prefix + parameter->oscName();
    const QString display = displayPrefix.isEmpty() ? address : displayPrefix + parameter->oscName();
    const ParameterRef ref(parameter);

    OperatedItem *item = nullptr;
    switch (parameter->type()) {
    case Parameter::TYPE_TRIGGER:
        item = addOperatedItem(
            address, {},
            [ref](const QVariantList &) {
                if (ref)
                    ref->applyOSCValue(QString(), QVariant());
            },
            parameter->oscHelp(QString(), parameter->description()));
        break;
    case Parameter::TYPE_DOUBLE:
    case Parameter::TYPE_INT:
    case Parameter::TYPE_BOOL:
    case Parameter::TYPE_SELECTOR:
    case Parameter::TYPE_STRING:
        item = addOperatedItem(
            address, controlArgKindsFor(int(parameter->variantType())),
            [ref](const QVariantList &args) {
                if (ref)
                    ref->applyOSCValue(QString(), firstOrDefault(args, ref));
            },
            parameter->oscHelp(QString(), QString()));
        break;
    case Parameter::TYPE_COLOR: {
        const QList<ControlArgKind> rgba{ControlArgKind::Double, ControlArgKind::Double, ControlArgKind::Double,
                                         ControlArgKind::Double};
        item = addOperatedItem(
            address, rgba,
            [ref](const QVariantList &args) {
                if (!ref)
                    return;
                // One unsigned value is a packed colour (as key and MIDI
                // assignments store it).
                if (args.size() == 1 && args.first().userType() == QMetaType::UInt) {
                    ref->applyOSCValues(args.first(), QVariant(), QVariant(), QVariant());
                    return;
                }
                // One value is a grey of that level, three an opaque colour,
                // none opaque black. A missing alpha stays invalid, which
                // means opaque for fractions and for integers alike.
                const QVariant red = args.value(0, QVariant(0.0));
                const QVariant green = args.value(1, red);
                const QVariant blue = args.value(2, red);
                const QVariant alpha = args.value(3);
                ref->applyOSCValues(red, green, blue, alpha);
            },
            parameter->oscHelp(QString(), QString()));
        for (const char *component : {"r", "g", "b", "h", "s", "l"}) {
            const QString sub = QString::fromLatin1(component);
            const QString componentAddress = address + QLatin1Char('/') + sub;
            addOperatedItem(
                componentAddress, {ControlArgKind::Double},
                [ref, sub](const QVariantList &args) {
                    if (ref)
                        ref->applyOSCValue(sub, firstOrDefault(args, ref));
                },
                parameter->oscHelp(sub, QString()));
            addDisplayAlias(componentAddress, display + QLatin1Char('/') + sub);
        }
        break;
    }
    default:
        return nullptr; // files, custom editors and button panels have no address
    }

    addDisplayAlias(address, display);
    QObject::connect(parameter, &Parameter::valueChange, item, &OperatedItem::changing);
    item->setGetter([ref](const QString &) { return ref ? ref->value() : QVariant(); });
    return item;
}
