/*
 * Builds and serialises an OSC bundle: the #bundle string, an eight-byte time tag, then the
 * elements in the order they were added. Destruction deletes the elements still held, so
 * releasePackets must come first when someone else owns them.
 */
#include "control/OSCBundle.h"

#include "control/OSCWriter.h"

OSCBundle::OSCBundle()
    : OSCPacket(true)
    , m_time(immediateTime())
{
}

OSCBundle::~OSCBundle()
{
    qDeleteAll(m_packets);
}

QDateTime OSCBundle::immediateTime()
{
    return QDate(1970, 1, 1).startOfDay();
}

void OSCBundle::addPacket(OSCPacket *packet)
{
    if (packet)
        m_packets.append(packet);
}

void OSCBundle::releasePackets()
{
    m_packets.clear();
    forgetBytes();
}

void OSCBundle::write(OSCWriter &writer)
{
    writer.writeString(QStringLiteral("#bundle"));
    writeTimeTag(writer);
    for (OSCPacket *packet : qAsConst(m_packets)) {
        const QByteArray bytes = packet->toByteArray();
        // The size goes ahead of the data, so the element is serialised into its own array first;
        // a nested bundle recurses here.
        writer.writeInt32(bytes.size());
        writer.writeRaw(bytes.constData(), bytes.size());
    }
}

void OSCBundle::writeTimeTag(OSCWriter &writer) const
{
    if (m_time.isNull() || m_time == immediateTime()) {
        // OSC's "immediately": seconds 0, fraction 1.
        writer.writeUInt32(0);
        writer.writeUInt32(1);
        return;
    }
    // Seconds since 1900-01-01, wrapping like the NTP era counter.
    constexpr qint64 secondsFrom1900To1970 = 2208988800LL;
    // One second after the UTC epoch gives 2208988801. A sum of 2^32 is masked to 0.
    const qint64 seconds = m_time.toSecsSinceEpoch() + secondsFrom1900To1970;
    writer.writeUInt32(quint32(quint64(seconds) & 0xFFFFFFFFu));
    writer.writeUInt32(0);
}
