/*
 * Puts a chunked message together from pieces that may arrive in any order or more than once.
 * receive checks a piece against the buffer, markReceived cuts it out of the missing ranges, and
 * only the bytes that were still missing are copied.
 */
#include "network/InputAssembly.h"

#include <cstring>

InputAssembly::InputAssembly(quint32 transferId, quint16 command, quint32 totalSize)
    : m_transferId(transferId), m_command(command), m_totalSize(totalSize), m_data(int(totalSize), '\0')
{
    if (totalSize > 0)
        m_missing.emplace(0u, totalSize);
}

QVector<NetworkWire::ByteRange> InputAssembly::markReceived(quint32 offset, quint32 length)
{
    QVector<NetworkWire::ByteRange> fresh;
    if (length == 0)
        return fresh;
    const quint64 end = quint64(offset) + length;
    // Start at the last range that begins at or before offset: it may reach in.
    auto it = m_missing.upper_bound(offset);
    if (it != m_missing.begin())
        --it;
    // With 0..100 missing, offset 20 and length 30 give fresh {20, 30} and leave 0..20 and 50..100
    // missing.
    while (it != m_missing.end() && it->first < end) {
        const quint64 rangeStart = it->first;
        const quint64 rangeEnd = rangeStart + it->second;
        if (rangeEnd <= offset) {
            ++it;
            continue;
        }
        const quint64 cutStart = qMax<quint64>(rangeStart, offset);
        const quint64 cutEnd = qMin<quint64>(rangeEnd, end);
        fresh.append({quint32(cutStart), quint32(cutEnd - cutStart)});
        it = m_missing.erase(it);
        if (rangeStart < cutStart)
            m_missing.emplace(quint32(rangeStart), quint32(cutStart - rangeStart));
        // Going on from the remainder ends the loop, since it starts at end.
        if (cutEnd < rangeEnd)
            it = m_missing.emplace(quint32(cutEnd), quint32(rangeEnd - cutEnd)).first;
    }
    return fresh;
}

bool InputAssembly::receive(quint32 offset, const QByteArray &payload)
{
    // Added in 64 bits, so an offset near the 32-bit limit cannot wrap round and pass.
    if (quint64(offset) + quint64(payload.size()) > quint64(m_data.size()))
        return false;
    // After takeData the buffer is empty while the total size stays, so a late piece is refused.
    if (m_data.size() != int(m_totalSize))
        return false;
    const QVector<NetworkWire::ByteRange> fresh = markReceived(offset, quint32(payload.size()));
    for (const NetworkWire::ByteRange &r : fresh)
        std::memcpy(m_data.data() + r.offset, payload.constData() + (r.offset - offset), r.length);
    return !fresh.isEmpty();
}

QVector<NetworkWire::ByteRange> InputAssembly::firstMissing(int count) const
{
    QVector<NetworkWire::ByteRange> out;
    for (auto it = m_missing.begin(); it != m_missing.end() && out.size() < count; ++it)
        out.append({it->first, it->second});
    return out;
}

QByteArray InputAssembly::takeData()
{
    QByteArray out;
    out.swap(m_data);
    return out;
}
