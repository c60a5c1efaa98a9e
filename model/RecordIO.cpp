/*
 * Moves the simpler pieces of a record (fixed headers, byte arrays, integer lists and polygons)
 * through a QDataStream. A reader takes the stored length or count first, and on a random-access
 * device compares it with the bytes left before it sizes anything from it. Failure travels in the
 * stream's status as well as in the return value, so later reads on the same stream fail too.
 * bytesInPlace() and skipInPlace() form a pair: the first exposes memory without moving the
 * stream, the second must follow once those bytes are used.
 */
#include "model/RecordIO.h"

#include "app/LogCategory.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QVarLengthArray>
#include <QtEndian>

#include <cstring>

namespace RecordIO {

namespace {

// A count read from the stream against the bytes left behind it; a stream
// that cannot tell (a socket) is read entry by entry instead.
bool fits(QDataStream &stream, quint32 count, qint64 bytesEach)
{
    const QIODevice *dev = stream.device();
    if (stream.status() != QDataStream::Ok)
        return false;
    // The product is formed in 64 bits: even the largest 32-bit count times 16 bytes per point
    // cannot overflow it.
    if (!dev || dev->isSequential() || qint64(count) * bytesEach <= dev->bytesAvailable())
        return true;
    stream.setStatus(QDataStream::ReadPastEnd);
    return false;
}

} // namespace

const uchar *bytesInPlace(QDataStream &stream, qint64 count)
{
    auto *buffer = qobject_cast<QBuffer *>(stream.device());
    if (!buffer || stream.status() != QDataStream::Ok || count < 0)
        return nullptr;
    // pos() is where the stream reads next, also on a buffered device.
    const QByteArray &data = buffer->data();
    const qint64 at = buffer->pos();
    // Subtracting from the size, rather than adding count to the position, keeps a huge count from
    // overflowing the comparison.
    if (at < 0 || at > data.size() || data.size() - at < count)
        return nullptr;
    // This points into the buffer's own array, so it must be used before the buffer is written to
    // or given other data.
    return reinterpret_cast<const uchar *>(data.constData()) + at;
}

void skipInPlace(QDataStream &stream, qint64 count)
{
    QIODevice *device = stream.device();
    if (!device->seek(device->pos() + count))
        stream.setStatus(QDataStream::ReadPastEnd);
}

void writeFixedHeader(QDataStream &stream, const void *header, int size)
{
    // writeBytes() puts the length out in the stream's byte order; the struct's bytes go out as
    // they lie in memory.
    stream.writeBytes(static_cast<const char *>(header), uint(size));
}

bool readFixedHeader(QDataStream &stream, void *header, int size, const char *warningText)
{
    quint32 length = 0;
    stream >> length;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (!fits(stream, length, 1))
        return false;
    // The part the header holds is read into a buffer of the header's own
    // size, the rest of the block is skipped: a damaged length allocates
    // nothing, and a block cut short leaves the header as it was.
    const int kept = int(qMin<quint32>(length, quint32(qMax(0, size))));
    // For a 40-byte header, a stored length of 48 keeps 40 bytes and skips 8; a length of 32 keeps
    // 32 and leaves the header's last 8 bytes alone.
    QVarLengthArray<char, 256> part(kept);
    if (stream.readRawData(part.data(), kept) != kept) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    // skipRawData() takes an int while the length may reach 2^32 - 1, so the rest is skipped in
    // steps of at most 2^30 bytes.
    for (quint32 left = length - quint32(kept); left > 0;) {
        const int step = int(qMin<quint32>(left, 1u << 30));
        if (stream.skipRawData(step) != step) {
            stream.setStatus(QDataStream::ReadPastEnd);
            return false;
        }
        left -= quint32(step);
    }
    if (length != quint32(size))
        qCWarning(lcMsg).noquote() << warningText;
    std::memcpy(header, part.constData(), size_t(kept));
    return true;
}

bool readBytes(QDataStream &stream, QByteArray &out)
{
    quint32 length = 0;
    stream >> length;
    if (stream.status() != QDataStream::Ok)
        return false;
    out.clear();
    // The null marker counts as success, and the clear() above has already left out null.
    if (length == 0xFFFFFFFFu)
        return true;
    const QIODevice *dev = stream.device();
    // Stricter than fits(): a sequential device is refused, because the array below is allocated
    // in one go from the stored length.
    if (!dev || dev->isSequential() || qint64(length) > dev->bytesAvailable()) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    out.resize(int(length));
    if (stream.readRawData(out.data(), int(length)) != int(length)) {
        out.clear();
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    return true;
}

bool readIntList(QDataStream &stream, QList<int> &out)
{
    out.clear();
    quint32 count = 0;
    stream >> count;
    if (!fits(stream, count, 4))
        return false;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        qint32 value = 0;
        stream >> value;
        // A failed read leaves no made-up zero in the list, though entries read before the failure
        // stay in out.
        if (stream.status() == QDataStream::Ok)
            out.append(value);
    }
    return stream.status() == QDataStream::Ok;
}

void writePolygon(QDataStream &stream, const QPolygonF &polygon)
{
    if (stream.floatingPointPrecision() != QDataStream::DoublePrecision) {
        stream << polygon;
        return;
    }
    // The count, then x and y of each point, in the stream's byte order.
    const bool big = stream.byteOrder() == QDataStream::BigEndian;
    // Up to four points (68 bytes with the count) fit on the stack; larger polygons go to the
    // heap.
    QVarLengthArray<uchar, 4 + 4 * 16> bytes(4 + polygon.size() * 16);
    uchar *at = bytes.data();
    auto put = [big, &at](auto value) {
        big ? qToBigEndian(value, at) : qToLittleEndian(value, at);
        at += sizeof value;
    };
    put(quint32(polygon.size()));
    for (const QPointF &point : polygon) {
        for (double coordinate : {point.x(), point.y()}) {
            quint64 bits;
            std::memcpy(&bits, &coordinate, sizeof bits);
            put(bits);
        }
    }
    // An error the stream already carries is kept rather than replaced by WriteFailed.
    if (stream.writeRawData(reinterpret_cast<const char *>(bytes.constData()), bytes.size()) != bytes.size()
        && stream.status() == QDataStream::Ok)
        stream.setStatus(QDataStream::WriteFailed);
}

bool readPolygon(QDataStream &stream, QPolygonF &out)
{
    out.clear();
    quint32 count = 0;
    stream >> count;
    const int real = stream.floatingPointPrecision() == QDataStream::SinglePrecision ? 4 : 8;
    if (!fits(stream, count, 2 * real))
        return false;
    const qint64 bytes = qint64(count) * 2 * real;
    // Only doubles in a memory buffer take this path; three points, for example, need 48 bytes in
    // place.
    if (const uchar *p = real == 8 ? bytesInPlace(stream, bytes) : nullptr) {
        const bool big = stream.byteOrder() == QDataStream::BigEndian;
        auto number = [big](const uchar *at) {
            const quint64 bits = big ? qFromBigEndian<quint64>(at) : qFromLittleEndian<quint64>(at);
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        };
        // Sizing in one step is possible here because the bytes for every point have just been
        // found in memory.
        out.resize(int(count));
        for (quint32 i = 0; i < count; ++i, p += 16)
            out[int(i)] = QPointF(number(p), number(p + 8));
        // The loop read memory only, so without this step the next read would start at the first
        // point again.
        skipInPlace(stream, bytes);
        return stream.status() == QDataStream::Ok;
    }
    // Single precision and other devices end up here; appending point by point keeps memory in
    // line with what was really read, even where a sequential device could not confirm the count.
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        double x = 0, y = 0;
        stream >> x >> y;
        if (stream.status() == QDataStream::Ok)
            out.append(QPointF(x, y));
    }
    return stream.status() == QDataStream::Ok;
}

} // namespace RecordIO
