#pragma once

#include "control/ControlArgKind.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class OperateModule;

// One control address of a module. It does not act by itself: run() emits
// doSetWork and asks the work function given at registration of the GUI
// thread, which runs it on a later pass of its event loop, in the order the
// work of every item was asked, on the item that holds the address then.
// Created only by OperateModule::addOperatedItem; owned by its module.
class OperatedItem : public QObject
{
    Q_OBJECT
public:
    using Getter = std::function<QVariant(const QString &address)>;

    ~OperatedItem() override;

    OperateModule *module() const { return m_module; }
    QString address() const { return m_address; }
    QString displayAddress() const { return m_displayAddress; }
    QString description() const { return m_description; }
    QStringList aliases() const { return m_aliases; }
    QList<ControlArgKind> argKinds() const { return m_argKinds; }
    bool hasGetter() const { return bool(m_getter); }
    void setGetter(const Getter &getter) { m_getter = getter; }

    // Restart or power-off of the machine: OSC may run it only while remote
    // power control is allowed. Set for the two system power addresses.
    bool isPowerControl() const { return m_powerControl; }
    void setPowerControl(bool on) { m_powerControl = on; }

    // A message only sets state (a number, flag, text or colour, a snapshot
    // switch): while a question asked in the middle of an edit is open it
    // waits for the answer instead of being refused. False for triggers (no
    // arguments) and toggles, which are commands.
    bool setsValue() const { return m_setsValue; }
    void setSetsValue(bool on) { m_setsValue = on; }
    // Each message runs, even when the same address is asked again before it
    // ran: a switch (a snapshot by number) does more than leave a value
    // behind, and the work asked between two switches belongs to the first.
    void setRunsEachMessage(bool on) { m_runsEachMessage = on; }
    // A newer message for the same address may take the place of this one
    // while it is the newest that waits: a plain value setting.
    bool foldable() const { return m_setsValue && !m_runsEachMessage; }

    using Work = std::function<void(const QVariantList &args)>;
    // Names, as a message arrives, the thing the work is to act on (a project
    // item by its id, found from the address or from the message's own
    // arguments): the work then acts on that thing, whatever the address
    // names by the time it runs. Called with the control mutex held, in the
    // thread the message arrives in (the OSC reader's, MIDI's, the GUI's).
    using Binder = std::function<QVariant(const QVector<QVariant> &args)>;
    using BoundWork = std::function<void(const QVariant &bound, const QVariantList &args)>;
    // Shared by the item and the work that waits for it: copied per message
    // without copying what the function holds.
    using SharedBoundWork = std::shared_ptr<const BoundWork>;
    // Gives the item a work that takes what binder names at each arrival, in
    // place of the plain work.
    void setBoundWork(Binder binder, BoundWork work);
    bool isBound() const { return bool(m_boundWork); }
    // Control mutex held: what the binder names now for a message of args.
    QVariant bindNow(const QVector<QVariant> &args) const;
    const SharedBoundWork &boundWork() const { return m_boundWork; }

    // Any thread: emits doSetWork(args) and asks the item's work of the GUI
    // thread, behind every work asked before (ControlWorkQueue).
    virtual void run(const QString &address, const QVariantList &args);
    // The same for a message of the OSC input port (reader thread, control
    // mutex held), which joins the queue within its bound.
    void runFromPort(const QVector<QVariant> &args);
    // GUI thread: the getter's result, or an invalid QVariant without one.
    virtual QVariant value(const QString &address) const;

    // The description with every "%ADDR%" replaced by the address.
    QString displayDescription() const;

signals:
    void changing();
    void doSetWork(QVariantList params);

protected:
    // Tells the reader thread's path whether anyone listens to doSetWork.
    void connectNotify(const QMetaMethod &signal) override;

private:
    friend class OperateModule;
    OperatedItem(OperateModule *module, const QString &address, const QList<ControlArgKind> &argKinds,
                 const QString &description);
    void askWork(const QVector<QVariant> &args, bool fromPort);

    OperateModule *m_module;
    // Given at registration; run by the module on the GUI thread.
    Work m_work;
    std::shared_ptr<const Binder> m_binder;
    SharedBoundWork m_boundWork;
    QString m_address;
    QString m_displayAddress;
    QString m_description;
    QStringList m_aliases;
    Getter m_getter;
    QList<ControlArgKind> m_argKinds;
    bool m_powerControl;
    bool m_setsValue;
    bool m_runsEachMessage = false;
    // Set once a receiver connects to doSetWork (never cleared: a stale
    // true only costs making the argument list).
    std::atomic<bool> m_workWatched{false};
};
