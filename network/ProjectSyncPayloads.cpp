/*
 * Turns sync values into byte arrays and parses them back. Writers fill a QByteArray through a
 * stream set up by pin, so the field order in a writer is the format its reader must follow.
 * Readers given a byte array wrap it in a Reader, while readUpdateHead uses the caller's stream
 * and leaves it just past the head. The small helpers check the remaining bytes before each read
 * and return false on failure, which lets callers chain them with ||. Parsed values go into locals
 * and reach the output argument once the whole read has succeeded.
 */
#include "network/ProjectSyncPayloads.h"

#include "model/RecordIO.h"

#include <QBuffer>
#include <QColor>
#include <QDataStream>
#include <QHostAddress>

#include <cmath>

namespace ProjectSyncPayloads {

namespace {

// QColor streams as a one-byte spec and five 16-bit components, 11 bytes in all, so one overlay
// mark takes 4 + 16 + 16 + 11 = 47.
constexpr int ColorBytes = 1 + 5 * 2;
constexpr int OverlayItemBytes = 4 + 16 + 16 + ColorBytes;

// A read-only stream over a copy of data (QBuffer needs a mutable array).
struct Reader
{
    // The declaration order matters: buffer is built on the address of bytes, and in reads from
    // buffer, so they are also destroyed in the reverse, dependent-first order.
    QByteArray bytes;
    QBuffer buffer;
    QDataStream in;

    explicit Reader(const QByteArray &data) : bytes(data), buffer(&bytes)
    {
        buffer.open(QIODevice::ReadOnly);
        in.setDevice(&buffer);
        pin(in);
    }
};

qint64 bytesLeft(QDataStream &in)
{
    return in.device() ? in.device()->bytesAvailable() : 0;
}

bool fail(QDataStream &in)
{
    // An earlier status such as ReadPastEnd is kept, so the first error is the one that remains.
    if (in.status() == QDataStream::Ok)
        in.setStatus(QDataStream::ReadCorruptData);
    return false;
}

// A count whose entries, at least bytesEach long, must fit in what is left.
bool readCount(QDataStream &in, quint32 &count, qint64 bytesEach)
{
    in >> count;
    if (in.status() != QDataStream::Ok)
        return false;
    // The product is taken in 64 bits, since a 32-bit one could wrap and pass. With 47-byte
    // entries, a count of 3 needs 141 bytes left; 140 is refused.
    if (qint64(count) * bytesEach > bytesLeft(in))
        return fail(in);
    return true;
}

bool readBytes(QDataStream &in, QByteArray &out)
{
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok)
        return false;
    // QDataStream writes a null QByteArray as this length with no data behind it, so it must be
    // caught before the size check, which would refuse it.
    if (length == 0xFFFFFFFFu) {
        out = QByteArray();
        return true;
    }
    if (qint64(length) > bytesLeft(in))
        return fail(in);
    out.resize(int(length));
    if (in.readRawData(out.data(), int(length)) != int(length))
        return fail(in);
    return true;
}

// Checks without consuming anything, so the read that follows cannot run short. A stream that has
// already failed is refused first, which stops later reads after an error.
bool readFixed(QDataStream &in, qint64 size)
{
    if (in.status() != QDataStream::Ok)
        return false;
    return bytesLeft(in) >= size ? true : fail(in);
}

bool readUuid(QDataStream &in, QUuid &out)
{
    if (!readFixed(in, 16))
        return false;
    in >> out;
    return in.status() == QDataStream::Ok;
}

bool readPoint(QDataStream &in, QPointF &out)
{
    if (!readFixed(in, 16))
        return false;
    double x = 0, y = 0;
    in >> x >> y;
    out = QPointF(x, y);
    return in.status() == QDataStream::Ok;
}

bool readColor(QDataStream &in, QColor &out)
{
    // The size check must come first; && keeps RecordIO from touching the stream when fewer than
    // 11 bytes are left.
    return readFixed(in, ColorBytes) && RecordIO::readColor(in, out);
}

// Qt's form: i8 protocol (-1 none, 0 IPv4 + u32, 1 IPv6 + 16 bytes + scope
// QString, 2 any).
bool readHostAddress(QDataStream &in, QHostAddress &out)
{
    if (!readFixed(in, 1))
        return false;
    qint8 protocol = 0;
    in >> protocol;
    switch (protocol) {
    case -1:
        out = QHostAddress();
        return true;
    case 2:
        out = QHostAddress(QHostAddress::Any);
        return true;
    case 0: {
        if (!readFixed(in, 4))
            return false;
        quint32 ip4 = 0;
        in >> ip4;
        out = QHostAddress(ip4);
        return in.status() == QDataStream::Ok;
    }
    case 1: {
        if (!readFixed(in, 16))
            return false;
        Q_IPV6ADDR ip6;
        for (quint8 &byte : ip6.c)
            in >> byte;
        QString scope;
        // The address bytes were covered by the check above, but the scope has its own length, so
        // its read is tested separately and a failure marks the stream.
        if (!RecordIO::readString(in, scope))
            return fail(in);
        out = QHostAddress(ip6);
        out.setScopeId(scope);
        return true;
    }
    default:
        return fail(in);
    }
}

} // namespace

void pin(QDataStream &stream)
{
    // Both ends, and bytes already stored, depend on these two settings; changing either alters
    // the layout without any error at the writer.
    stream.setVersion(QDataStream::Qt_5_9);
    stream.setByteOrder(QDataStream::BigEndian);
}

QByteArray writeUpdateHead(const QUuid &projectId)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    pin(s);
    s << UpdateVersion << projectId;
    return out;
}

bool readUpdateHead(QDataStream &in, quint32 &version, QUuid &projectId)
{
    if (!readFixed(in, 4))
        return false;
    qint32 word = 0;
    in >> word;
    // The version is handed back without being judged, so the caller decides what it accepts. It
    // is already set even if the project id then fails to read.
    version = quint32(word);
    return readUuid(in, projectId);
}

QByteArray writeOverlay(const QList<OverlayGfxItem> &items)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    pin(s);
    s << qint32(items.size());
    for (const OverlayGfxItem &item : items)
        s << qint32(item.kind) << item.a << item.b << item.color;
    return out;
}

bool readOverlay(const QByteArray &data, QList<OverlayGfxItem> &out)
{
    out.clear();
    Reader r(data);
    quint32 count = 0;
    // The writer's count is signed but is read here as unsigned, so a negative one becomes at
    // least 2147483648 and is refused. Both tests pass before reserve runs, which caps it at
    // MaxOverlayItems entries.
    if (!readCount(r.in, count, OverlayItemBytes) || count > quint32(MaxOverlayItems))
        return false;
    QList<OverlayGfxItem> items;
    items.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        OverlayGfxItem item;
        qint32 kind = 0;
        if (!readFixed(r.in, 4))
            return false;
        r.in >> kind;
        item.kind = kind;
        if (!readPoint(r.in, item.a) || !readPoint(r.in, item.b) || !readColor(r.in, item.color))
            return false;
        items.append(item);
    }
    // Assigned only after the last mark was read, so a failure halfway leaves out cleared rather
    // than partly filled.
    out = items;
    return true;
}

QByteArray writeOsc(const QString &address, const QVariant &value)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    pin(s);
    s << address;
    RecordIO::writeVariant(s, value);
    return out;
}

bool readOsc(const QByteArray &data, QString &address, QVariant &value)
{
    address.clear();
    value = QVariant();
    Reader r(data);
    QString a;
    QVariant v;
    if (!RecordIO::readString(r.in, a) || !RecordIO::readVariant(r.in, v))
        return false;
    address = a;
    value = v;
    return true;
}

QByteArray writeCursor(const QPointF &point)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    pin(s);
    s << point;
    return out;
}

bool readCursor(const QByteArray &data, QPointF &out)
{
    Reader r(data);
    QPointF p;
    // A double can hold NaN or infinity and still be 16 well-formed bytes, so finiteness is tested
    // apart from the read. The output is written only when both coordinates pass.
    if (!readPoint(r.in, p) || !std::isfinite(p.x()) || !std::isfinite(p.y()))
        return false;
    out = p;
    return true;
}

QByteArray writeFileList(const QStringList &files)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    pin(s);
    // Qt streams the list as a 32-bit count followed by each string, which is what readFileList
    // takes apart by hand. A list holding just "ab" gives 4 + 4 + 4 = 12 bytes, as the text is
    // UTF-16.
    s << files;
    return out;
}

bool readFileList(const QByteArray &data, QStringList &out)
{
    out.clear();
    Reader r(data);
    quint32 count = 0;
    // Even an empty string costs its 4-byte length word, which makes 4 the smallest possible
    // entry.
    if (!readCount(r.in, count, 4) || count > quint32(MaxMissingFiles))
        return false;
    QStringList files;
    for (quint32 i = 0; i < count; ++i) {
        QString file;
        if (!RecordIO::readString(r.in, file))
            return false;
        files.append(file);
    }
    out = files;
    return true;
}

QByteArray writeReplacePairs(const QList<ReplacePair> &pairs)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    pin(s);
    s << quint32(pairs.size());
    for (const ReplacePair &pair : pairs)
        s << pair.first << pair.second;
    return out;
}

bool readReplacePairs(const QByteArray &data, QList<ReplacePair> &out)
{
    out.clear();
    Reader r(data);
    quint32 count = 0;
    // A pair holds two length words at least, hence 8. No separate maximum applies here; the
    // data's own size bounds the count.
    if (!readCount(r.in, count, 8))
        return false;
    QList<ReplacePair> pairs;
    for (quint32 i = 0; i < count; ++i) {
        ReplacePair pair;
        if (!RecordIO::readString(r.in, pair.first) || !RecordIO::readString(r.in, pair.second))
            return false;
        pairs.append(pair);
    }
    out = pairs;
    return true;
}

QByteArray writeSlaves(const QList<NetworkSlave> &slaves)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    pin(s);
    s << quint32(slaves.size());
    for (const NetworkSlave &slave : slaves)
        s << slave.name << slave.id << slave.macText << slave.mac << slave.address;
    return out;
}

bool readSlaves(const QByteArray &data, QList<NetworkSlave> &out)
{
    out.clear();
    Reader r(data);
    quint32 count = 0;
    // name, id, MAC text, MAC bytes, address: 4 + 16 + 4 + 4 + 1 at least
    if (!readCount(r.in, count, 29))
        return false;
    QList<NetworkSlave> slaves;
    for (quint32 i = 0; i < count; ++i) {
        NetworkSlave slave;
        if (!RecordIO::readString(r.in, slave.name) || !readUuid(r.in, slave.id)
            || !RecordIO::readString(r.in, slave.macText) || !readBytes(r.in, slave.mac)
            || !readHostAddress(r.in, slave.address))
            return false;
        // The flag is not part of the bytes, so a loaded slave starts as not connected.
        slave.connected = false;
        slaves.append(slave);
    }
    out = slaves;
    return true;
}

bool readSlaveIds(const QByteArray &data, QList<QUuid> &out)
{
    out.clear();
    Reader r(data);
    quint32 count = 0;
    // A QUuid always streams as 16 bytes, so this check covers the whole list up front.
    if (!readCount(r.in, count, 16))
        return false;
    QList<QUuid> ids;
    for (quint32 i = 0; i < count; ++i) {
        QUuid id;
        if (!readUuid(r.in, id))
            return false;
        ids.append(id);
    }
    out = ids;
    return true;
}

QByteArray writeSize(const QSize &size)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    pin(s);
    s << size;
    return out;
}

} // namespace ProjectSyncPayloads
