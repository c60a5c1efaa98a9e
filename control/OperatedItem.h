#pragma once

#include "control/ControlArgKind.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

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

    // A message only sets a value (a number, flag, text or colour): a newer
    // one for the same address may replace it while it waits for the GUI
    // thread. False for triggers (no arguments) and toggles, which must run
    // once per message; commands with arguments set it false themselves.
    bool setsValue() const { return m_setsValue; }
    void setSetsValue(bool on) { m_setsValue = on; }

    using Work = std::function<void(const QVariantList &args)>;

    // Any thread: emits doSetWork(args) and asks the item's work of the GUI
    // thread, behind every work asked before (ControlWorkQueue).
    virtual void run(const QString &address, const QVariantList &args);
    // GUI thread: the getter's result, or an invalid QVariant without one.
    virtual QVariant value(const QString &address) const;

    // The description with every "%ADDR%" replaced by the address.
    QString displayDescription() const;

signals:
    void changing();
    void doSetWork(QVariantList params);

private:
    friend class OperateModule;
    OperatedItem(OperateModule *module, const QString &address, const QList<ControlArgKind> &argKinds,
                 const QString &description);

    OperateModule *m_module;
    // Given at registration; run by the module on the GUI thread.
    Work m_work;
    QString m_address;
    QString m_displayAddress;
    QString m_description;
    QStringList m_aliases;
    Getter m_getter;
    QList<ControlArgKind> m_argKinds;
    bool m_powerControl;
    bool m_setsValue;
};
