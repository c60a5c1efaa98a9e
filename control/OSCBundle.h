#pragma once

#include "control/OSCPacket.h"

#include <QDateTime>
#include <QVector>

// An OSC bundle: a time tag and elements that it owns. A new bundle carries the
// "immediately" time, 1970-01-01 00:00 local time.
class OSCBundle : public OSCPacket
{
public:
    OSCBundle();
    ~OSCBundle() override;

    static QDateTime immediateTime();

    // Appends an element and takes it over.
    void addPacket(OSCPacket *packet);
    // Empties the bundle without deleting its elements: whoever made them
    // keeps them (a reader reuses its bundle and messages).
    void releasePackets();
    const QVector<OSCPacket *> &packets() const { return m_packets; }
    bool isEmpty() const { return m_packets.isEmpty(); }

    QDateTime time() const { return m_time; }
    void setTime(const QDateTime &time) { m_time = time; }

    void write(OSCWriter &writer) override;
    void writeTimeTag(OSCWriter &writer) const;

private:
    QVector<OSCPacket *> m_packets;
    QDateTime m_time;
};
