/*
 * Carries one message by value, so each handler can keep or change its copy without affecting
 * others.
 */
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// One received OSC message as a sketch sees it: the address, its parts and
// the first four arguments.
class OSCMsg
{
    // A gadget has properties but no signals, so a binding is not told when a setter changes a
    // value.
    Q_GADGET
    Q_PROPERTY(QString command READ command WRITE setCommand)
    Q_PROPERTY(QStringList commandSplitted READ commandSplitted)
    Q_PROPERTY(QVariant param1 READ param1 WRITE setParam1)
    Q_PROPERTY(QVariant param2 READ param2 WRITE setParam2)
    Q_PROPERTY(QVariant param3 READ param3 WRITE setParam3)
    Q_PROPERTY(QVariant param4 READ param4 WRITE setParam4)
    Q_PROPERTY(int paramsCount READ paramsCount)
public:
    OSCMsg() = default;
    OSCMsg(const QString &address, const QVariantList &arguments);

    QString command() const { return m_command; }
    // The address cut at its slashes, without empty parts: /mixer/1/level gives mixer, 1 and
    // level.
    QStringList commandSplitted() const { return m_commandSplitted; }
    QVariant param1() const { return m_params[0]; }
    QVariant param2() const { return m_params[1]; }
    QVariant param3() const { return m_params[2]; }
    QVariant param4() const { return m_params[3]; }
    // The number of arguments received, which may exceed four; setting a parameter does not change
    // it.
    int paramsCount() const { return m_paramsCount; }

    Q_INVOKABLE void setCommand(QString command);
    Q_INVOKABLE void setParam1(QVariant param1) { setParam(0, param1); }
    Q_INVOKABLE void setParam2(QVariant param2) { setParam(1, param2); }
    Q_INVOKABLE void setParam3(QVariant param3) { setParam(2, param3); }
    Q_INVOKABLE void setParam4(QVariant param4) { setParam(3, param4); }

private:
    void setParam(int index, const QVariant &value);

    QString m_command;
    QStringList m_commandSplitted;
    QVariant m_params[4];
    int m_paramsCount = 0;
};

// Lets the message be stored in a QVariant and named as a meta-type, as signals and QML need for a
// value type.
Q_DECLARE_METATYPE(OSCMsg)
