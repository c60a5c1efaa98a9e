#pragma once

#include "network/NetworkWire.h"

#include <QByteArray>
#include <QVector>

#include <map>

// One chunked message being received from one node: its bytes and the byte
// ranges still missing. The missing set is kept ordered by offset and never
// overlapping; it is a map so that a sender that drops every other chunk
// costs a logarithmic step per chunk, not a walk over every gap.
class InputAssembly
{
public:
    InputAssembly() = default;
    InputAssembly(quint32 transferId, quint16 command, quint32 totalSize);

    quint32 transferId() const { return m_transferId; }
    quint16 command() const { return m_command; }
    quint32 totalSize() const { return m_totalSize; }
    const QByteArray &data() const { return m_data; }
    // Hands the assembled message out and frees the assembly's copy.
    QByteArray takeData();

    // Marks [offset, offset + length) as received and copies the bytes of
    // payload that were still missing into the message; bytes received before
    // are left as they are. True when anything was new.
    bool receive(quint32 offset, const QByteArray &payload);
    // The same bookkeeping without data: the parts of the range that were
    // missing, in ascending order.
    QVector<NetworkWire::ByteRange> markReceived(quint32 offset, quint32 length);

    bool complete() const { return m_missing.empty(); }
    int missingRangeCount() const { return int(m_missing.size()); }
    // The first count missing ranges in ascending order.
    QVector<NetworkWire::ByteRange> firstMissing(int count) const;

    qint64 lastActivityMs = 0;
    bool finished = false;

private:
    quint32 m_transferId = 0;
    quint16 m_command = 0;
    quint32 m_totalSize = 0;
    QByteArray m_data;
    std::map<quint32, quint32> m_missing; // offset -> length
};
