/*
 * Appends written bytes to an array that is larger than its content, with m_used marking where the
 * next write goes; reading is refused.
 */
#include "model/ByteSinkDevice.h"

#include <cstring>
#include <limits>

ByteSinkDevice::ByteSinkDevice(qint64 capacityHint)
{
    if (capacityHint > 0 && capacityHint < std::numeric_limits<int>::max())
        m_bytes.resize(int(capacityHint));
}

qint64 ByteSinkDevice::readData(char *data, qint64 maxSize)
{
    Q_UNUSED(data)
    Q_UNUSED(maxSize)
    return -1;
}

qint64 ByteSinkDevice::writeData(const char *data, qint64 size)
{
    if (size <= 0)
        return 0;
    const qint64 needed = m_used + size;
    if (needed > m_bytes.size()) {
        // A QByteArray holds less than 2 GiB.
        constexpr qint64 most = std::numeric_limits<int>::max() - 64;
        if (needed > most) {
            setErrorString(QStringLiteral("The record is too large to be kept in memory"));
            // Nothing has been copied yet, so the bytes of earlier writes remain intact.
            return -1;
        }
        // Ten bytes into an empty device reserve 4096; one more byte after 4096 filled ones
        // reserves 8192.
        const qint64 grown = qMin(most, qMax(needed, qMax<qint64>(4096, 2 * qint64(m_bytes.size()))));
        m_bytes.resize(int(grown));
    }
    std::memcpy(m_bytes.data() + m_used, data, size_t(size));
    m_used = needed;
    return size;
}
