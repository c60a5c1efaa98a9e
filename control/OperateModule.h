#pragma once

#include "control/ControlArgKind.h"
#include "control/OSCListener.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>

class OperatedItem;
class Parameter;

// Mixin base of every object that can be driven from outside (OSC, keys,
// MIDI): it owns one OperatedItem per control address and is the OSC listener
// for them. Registered with the control-system controller for its lifetime.
// GUI thread, except handle() (OSC reader thread).
class OperateModule : public OSCListener
{
public:
    using Work = std::function<void(const QVariantList &args)>;

    explicit OperateModule(WorkContext *context);
    ~OperateModule() override;

    OperatedItem *addOperatedItem(const QString &address, const QList<ControlArgKind> &argKinds, const Work &work,
                                  const QString &description);
    void addAlias(const QString &address, const QString &alias);
    void addDisplayAlias(const QString &address, const QString &displayAddress);

    // Enters key -> this listener into the input port's dispatch table (the
    // port offers this module every message whose address starts with key).
    void registerDispatchKey(const QString &key);
    void setOSCPrefix(const QString &prefix);

    // Deletes every item and removes their addresses and aliases from the
    // handler table and from the port. Prefixes set by setOSCPrefix stay.
    void clearOperatedItems();
    // GUI thread, before a rebuild replaces the items with new ones for the
    // same addresses: the work that messages, keys and MIDI asked of them and
    // that still waits for the event loop runs now, in the order it was
    // asked. A GUI thread busy with a large show may reach that work only
    // after the rebuild, and an item's waiting work goes with the item.
    void runWaitingWork();

    // The items of one parameter under prefix + its OSC name; returns the main
    // item, or null for a parameter type without items. Defined with the
    // parameters (model/), which include this layer.
    OperatedItem *bindParameter(const QString &prefix, const QString &displayPrefix, Parameter *parameter);

    // The items by address. Read under the control mutex.
    const QMap<QString, OperatedItem *> &operatedItems() const { return m_items; }
    OperatedItem *operatedItem(const QString &address) const;

private:
    void registerItemKey(const QString &key);

    // Guarded by controlMutex(). Owned.
    QMap<QString, OperatedItem *> m_items;
    // Dispatch keys entered for items (addresses and aliases); removed from
    // the port when the items go, so stale keys do not pile up. GUI thread.
    QSet<QString> m_itemKeys;
};
