/*
 * Caches a packet's bytes: toByteArray has the subclass's write fill them once and returns that
 * array until forgetBytes voids it.
 */
#include "control/OSCPacket.h"

#include "control/OSCWriter.h"

OSCPacket::OSCPacket(bool isBundle)
    : m_isBundle(isBundle)
{
}

OSCPacket::~OSCPacket() = default;

void OSCPacket::forgetBytes()
{
    if (!m_serialised)
        return;
    m_serialised = false;
    m_bytes.clear();
}

void OSCPacket::write(OSCWriter &)
{
}

QByteArray OSCPacket::toByteArray()
{
    if (!m_serialised)
        serialise();
    return m_bytes;
}

void OSCPacket::serialise()
{
    // A direct second call must replace the old bytes, not append.
    m_bytes.clear();
    OSCWriter writer(m_bytes);
    write(writer);
    writer.padToFour();
    m_serialised = true;
}
