#pragma once

#include "control/OSCPacket.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

// An OSC message: an address and a list of arguments. Arguments that have no
// OSC form are written neither as tag nor as data (see OSCWriter).
class OSCMessage : public OSCPacket
{
public:
    explicit OSCMessage(const QString &address);
    OSCMessage(const QString &address, const QList<QVariant> &arguments);

    const QString &address() const { return m_address; }
    QList<QVariant> arguments() const;
    const QVector<QVariant> &argumentVector() const { return m_arguments; }
    int argumentCount() const { return m_arguments.size(); }

    // Appends the value unless it is null.
    void addArgument(const QVariant &value);
    void addArgument(QVariant &&value);
    // Appends a value the caller knows is not null (a number or a flag).
    void addValue(QVariant &&value) { m_arguments.append(std::move(value)); }
    void reserveArguments(int count)
    {
        // Reserving asks Qt for its shared empty array each time: only when
        // the room is short (a reused message mostly has it).
        if (m_arguments.capacity() < count)
            m_arguments.reserve(count);
    }
    // Makes this a message to address without arguments, keeping the memory
    // the arguments had (a reader reuses its messages).
    void reuseFor(const QString &address);

    void write(OSCWriter &writer) override;

private:
    QVector<QVariant> m_arguments;
    QString m_address;
};
