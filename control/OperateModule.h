#pragma once

#include "control/ControlArgKind.h"
#include "control/ControlWorkQueue.h"
#include "control/OSCListener.h"
#include "control/OperatedItem.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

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
    // GUI thread, before a rebuild replaces items whose work holds the
    // objects they act on: the work that OSC, keys and MIDI asked (of these
    // items and of every other module's) and that still waits for the event
    // loop runs now, in the order it was asked, while those objects are
    // still the ones its addresses named.
    void runWaitingWork();

    // GUI thread: the work asked of the item under address (ControlWorkQueue),
    // run on the item that holds the address now. While a question asked in
    // the middle of an edit is open a value waits for the answer and a
    // command is refused; a value that waited looks its address up again
    // when it runs.
    void runWork(const QString &address, const QVariantList &args, bool fromKeyMap);
    // GUI thread: the same for an item whose work acts on what its address
    // named when the message came (bound): that work runs with it, whether
    // or not the address still exists, unless this module is gone.
    void runBoundWork(const QString &address, const QVariant &bound, const OperatedItem::SharedBoundWork &work,
                      const QVariantList &args, bool fromKeyMap, bool setsValue, bool foldable);
    // What names this module to the work that waits for it.
    const std::shared_ptr<ControlWorkQueue::ModuleToken> &workToken() const { return m_token; }
    // GUI thread: a rebuild of the items is due (its timer started) or has
    // just been made. Meanwhile a message for an address not yet known
    // waits for it (ControlWorkQueue::askUnknown).
    void setRebuildDue(bool due) { ControlWorkQueue::setRebuildDue(m_token.get(), due); }
    // GUI thread: how the module makes a due rebuild at once (stopping its
    // timer), for a message whose address it may bring and whose turn has
    // come; empty (the default): the queue waits for the module's rebuild.
    void setRebuildNow(std::function<void()> rebuild) { m_token->rebuildNow = std::move(rebuild); }
    // Work asked of this module's items (OSC, MIDI, keys) and not yet run.
    int pendingCallCount() const { return ControlWorkQueue::waitingCount(m_token.get()); }

    // The items of one parameter under prefix + its OSC name; returns the main
    // item, or null for a parameter type without items. Defined with the
    // parameters (model/), which include this layer.
    OperatedItem *bindParameter(const QString &prefix, const QString &displayPrefix, Parameter *parameter);

    // The items by address. Read under the control mutex.
    const QMap<QString, OperatedItem *> &operatedItems() const { return m_items; }
    OperatedItem *operatedItem(const QString &address) const;

private:
    void registerItemKey(const QString &key);

    // Cleared first thing by the destructor: work still waiting finds no
    // module then.
    std::shared_ptr<ControlWorkQueue::ModuleToken> m_token;

    // Guarded by controlMutex(). Owned.
    QMap<QString, OperatedItem *> m_items;
    // Dispatch keys entered for items (addresses and aliases); removed from
    // the port when the items go, so stale keys do not pile up. GUI thread.
    QSet<QString> m_itemKeys;
};
