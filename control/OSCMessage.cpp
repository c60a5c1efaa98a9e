#include "control/OSCMessage.h"

#include "control/OSCWriter.h"

OSCMessage::OSCMessage(const QString &address)
    : OSCPacket(false)
    , m_address(address)
{
}

OSCMessage::OSCMessage(const QString &address, const QList<QVariant> &arguments)
    : OSCPacket(false)
    , m_arguments(arguments.toVector())
    , m_address(address)
{
}

QList<QVariant> OSCMessage::arguments() const
{
    return m_arguments.toList();
}

void OSCMessage::reuseFor(const QString &address)
{
    // Reference counts are atomic: a stream of messages to one address
    // keeps the string it has instead of swapping it for the same one.
    if (!m_address.isSharedWith(address))
        m_address = address;
    m_arguments.clear();
    forgetBytes();
}

void OSCMessage::addArgument(const QVariant &value)
{
    if (!value.isNull())
        m_arguments.append(value);
}

void OSCMessage::addArgument(QVariant &&value)
{
    if (!value.isNull())
        m_arguments.append(std::move(value));
}

void OSCMessage::write(OSCWriter &writer)
{
    writer.writeString(m_address);
    writer.writeRaw(",", 1);
    if (!m_arguments.isEmpty()) {
        writer.writeTypeTags(m_arguments);
        for (const QVariant &argument : qAsConst(m_arguments))
            writer.writeArgument(argument);
    }
}
