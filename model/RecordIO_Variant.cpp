// The bounded reader of stored QVariant values (see RecordIO.h).
//
// Qt's own reader trusts the bytes: a list reserves its stored count before
// reading an entry, nested lists recurse without a limit, and a date-time or
// a colour takes whatever spec byte it finds, which the next save then trips
// over. Here a value is walked first, in Qt_5_9's stream form, checking each
// field; Qt builds it only once the walk has shown that the bytes are sound.
#include "model/RecordIO.h"

#include "app/LogCategory.h"

#include <QColor>
#include <QDate>
#include <QIODevice>
#include <QLocale>
#include <QMetaType>
#include <QTimeZone>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace RecordIO {

namespace {

// Smallest stream forms, to refuse a count before anything is read for it.
constexpr qint64 MinVariantBytes = 4 + 1; // type word and null flag of an invalid value
constexpr qint64 MinTextBytes = 4;        // the length word of a null string or byte array

constexpr quint32 NullLength = 0xFFFFFFFF;
constexpr quint32 NullTimeMs = 0xFFFFFFFF;
constexpr quint32 MsPerDay = 24 * 60 * 60 * 1000;
// The widest offset from UTC any zone has, the bound QTimeZone itself uses.
constexpr qint32 MaxUtcOffsetSecs = 14 * 3600;
// Hue of a colour in hundredths of a degree; USHRT_MAX marks an achromatic one.
constexpr quint16 MaxHue = 35999;
constexpr quint16 AchromaticHue = 0xFFFF;

// Set when a walk refused a value for its kind alone.
thread_local bool t_kindRefused = false;

bool ok(const QDataStream &in)
{
    return in.status() == QDataStream::Ok;
}

bool corrupt(QDataStream &in)
{
    if (ok(in))
        in.setStatus(QDataStream::ReadCorruptData);
    return false;
}

qint64 remaining(const QDataStream &in)
{
    const QIODevice *dev = in.device();
    return dev ? dev->bytesAvailable() : 0;
}

bool skipBytes(QDataStream &in, qint64 count)
{
    if (count > remaining(in)) {
        in.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    if (count > 0 && in.skipRawData(int(count)) != int(count)) {
        in.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    return true;
}

bool countFits(QDataStream &in, quint32 count, qint64 minEntryBytes)
{
    return qint64(count) * minEntryBytes <= remaining(in) || corrupt(in);
}

// A length word (0xFFFFFFFF for null) and the bytes; a QString's length
// counts the bytes of its UTF-16 units, so it is even.
bool walkLengthPrefixed(QDataStream &in, bool utf16)
{
    quint32 length = 0;
    in >> length;
    if (!ok(in))
        return false;
    if (length == NullLength)
        return true;
    if (utf16 && (length & 1))
        return corrupt(in);
    return skipBytes(in, length);
}

int realBytes(const QDataStream &in)
{
    // Qt writes every double and float at the stream's precision.
    return in.floatingPointPrecision() == QDataStream::SinglePrecision ? 4 : 8;
}

bool walkDate(QDataStream &in)
{
    qint64 julianDay = 0;
    in >> julianDay;
    if (!ok(in))
        return false;
    const bool nullDate = julianDay == std::numeric_limits<qint64>::min();
    return nullDate || QDate::fromJulianDay(julianDay).isValid() || corrupt(in);
}

bool walkTime(QDataStream &in)
{
    quint32 ms = 0;
    in >> ms;
    if (!ok(in))
        return false;
    return ms == NullTimeMs || ms < MsPerDay || corrupt(in);
}

bool offsetUsable(qint32 seconds)
{
    return seconds >= -MaxUtcOffsetSecs && seconds <= MaxUtcOffsetSecs;
}

// A zone is its IANA id, or "OffsetFromUtc" and the fields of a fixed offset.
bool walkTimeZone(QDataStream &in)
{
    QString id;
    if (!readString(in, id))
        return false;
    if (id == QLatin1String("OffsetFromUtc")) {
        QString ianaId, name, abbreviation, comment;
        qint32 offset = 0, country = 0;
        if (!readString(in, ianaId))
            return false;
        in >> offset;
        if (!readString(in, name) || !readString(in, abbreviation))
            return false;
        in >> country;
        if (!readString(in, comment))
            return false;
        return (offsetUsable(offset) && country >= 0 && country <= int(QLocale::LastCountry)) || corrupt(in);
    }
    return QTimeZone(id.toUtf8()).isValid() || corrupt(in);
}

bool walkDateTime(QDataStream &in)
{
    if (!walkDate(in) || !walkTime(in))
        return false;
    qint8 spec = 0;
    in >> spec;
    if (!ok(in))
        return false;
    switch (spec) {
    case Qt::LocalTime:
    case Qt::UTC:
        return true;
    case Qt::OffsetFromUTC: {
        qint32 offset = 0;
        in >> offset;
        return ok(in) && (offsetUsable(offset) || corrupt(in));
    }
    case Qt::TimeZone:
        return walkTimeZone(in);
    default:
        return corrupt(in);
    }
}

bool isFinite16(quint16 half)
{
    return (half & 0x7C00) != 0x7C00;
}

// Spec byte, then alpha, three components and a pad word.
bool walkColor(QDataStream &in)
{
    qint8 spec = 0;
    quint16 words[5] = {};
    in >> spec;
    for (quint16 &word : words)
        in >> word;
    if (!ok(in))
        return false;
    switch (spec) {
    case QColor::Invalid:
    case QColor::Rgb:
    case QColor::Cmyk:
        return true;
    case QColor::Hsv:
    case QColor::Hsl:
        return words[1] <= MaxHue || words[1] == AchromaticHue || corrupt(in);
    case QColor::ExtendedRgb:
        for (quint16 word : words) {
            if (!isFinite16(word))
                return corrupt(in);
        }
        return true;
    default:
        return corrupt(in);
    }
}

// Bytes of the kinds that have a fixed size in the stream, or -1.
qint64 fixedBytes(const QDataStream &in, quint32 typeId)
{
    const int real = realBytes(in);
    switch (typeId) {
    case QMetaType::UnknownType:
        return 0;
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return 1;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::QChar:
        return 2;
    case QMetaType::Int:
    case QMetaType::UInt:
        return 4;
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return 8;
    case QMetaType::Double:
    case QMetaType::Float:
        return real;
    case QMetaType::QSize:
    case QMetaType::QPoint:
        return 8;
    case QMetaType::QRect:
    case QMetaType::QLine:
    case QMetaType::QUuid:
        return 16;
    case QMetaType::QSizeF:
    case QMetaType::QPointF:
        return 2 * real;
    case QMetaType::QRectF:
    case QMetaType::QLineF:
        return 4 * real;
    default:
        return -1;
    }
}

bool walkVariant(QDataStream &in, int depth);

bool walkList(QDataStream &in, int depth, qint64 minEntryBytes, bool (*walkEntry)(QDataStream &, int))
{
    quint32 count = 0;
    in >> count;
    if (!ok(in) || !countFits(in, count, minEntryBytes))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        if (!walkEntry(in, depth + 1))
            return false;
    }
    return true;
}

bool walkString(QDataStream &in, int)
{
    return walkLengthPrefixed(in, true);
}

bool walkByteArray(QDataStream &in, int)
{
    return walkLengthPrefixed(in, false);
}

bool walkMapEntry(QDataStream &in, int depth)
{
    return walkLengthPrefixed(in, true) && walkVariant(in, depth);
}

bool walkVariant(QDataStream &in, int depth)
{
    if (depth > MaxVariantDepth)
        return corrupt(in);
    quint32 typeId = 0;
    qint8 isNull = 0;
    in >> typeId >> isNull;
    if (!ok(in))
        return false;
    const qint64 fixed = fixedBytes(in, typeId);
    if (fixed >= 0)
        return skipBytes(in, fixed);
    switch (typeId) {
    case QMetaType::QString:
        return walkLengthPrefixed(in, true);
    case QMetaType::QByteArray:
    case QMetaType::QUrl: // its encoded form, a byte array
        return walkLengthPrefixed(in, false);
    case QMetaType::QDate:
        return walkDate(in);
    case QMetaType::QTime:
        return walkTime(in);
    case QMetaType::QDateTime:
        return walkDateTime(in);
    case QMetaType::QColor:
        return walkColor(in);
    case QMetaType::QVariantList:
        return walkList(in, depth, MinVariantBytes, walkVariant);
    case QMetaType::QStringList:
        return walkList(in, depth, MinTextBytes, walkString);
    case QMetaType::QByteArrayList:
        return walkList(in, depth, MinTextBytes, walkByteArray);
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return walkList(in, depth, MinTextBytes + MinVariantBytes, walkMapEntry);
    default:
        qCWarning(lcMsg, "A stored value of unaccepted kind %u is refused", typeId);
        t_kindRefused = true;
        return corrupt(in);
    }
}

bool randomAccess(QDataStream &in)
{
    const QIODevice *dev = in.device();
    return ok(in) && dev && !dev->isSequential();
}

// The kinds that nearly every stored value has (a flag, a count, a number),
// not null, read straight from the memory of a stream over a buffer: Qt's
// reader and the walk before it would take the value apart field by field
// through the device, several calls per value. False, with nothing read,
// for anything else; the caller then reads it the general way.
bool readPlainValueInPlace(QDataStream &in, QVariant &out)
{
    if (in.version() < QDataStream::Qt_5_0)
        return false;
    constexpr qint64 head = 4 + 1; // type word and null flag
    const uchar *p = bytesInPlace(in, head);
    if (!p)
        return false;
    const bool big = in.byteOrder() == QDataStream::BigEndian;
    const quint32 typeId = big ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    if (p[4] != 0)
        return false;
    qint64 bytes = 0;
    switch (typeId) {
    case QMetaType::Bool:
        bytes = 1;
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
        bytes = 4;
        break;
    case QMetaType::Double:
        if (in.floatingPointPrecision() != QDataStream::DoublePrecision)
            return false;
        bytes = 8;
        break;
    default:
        return false;
    }
    if (!bytesInPlace(in, head + bytes))
        return false;
    const uchar *value = p + head;
    switch (typeId) {
    case QMetaType::Bool:
        out = QVariant(value[0] != 0);
        break;
    case QMetaType::Int:
        out = QVariant(big ? qFromBigEndian<qint32>(value) : qFromLittleEndian<qint32>(value));
        break;
    case QMetaType::UInt:
        out = QVariant(big ? qFromBigEndian<quint32>(value) : qFromLittleEndian<quint32>(value));
        break;
    default: {
        const quint64 bits = big ? qFromBigEndian<quint64>(value) : qFromLittleEndian<quint64>(value);
        double number = 0;
        std::memcpy(&number, &bits, sizeof number);
        out = QVariant(number);
        break;
    }
    }
    skipInPlace(in, head + bytes);
    if (!ok(in))
        out = QVariant();
    return ok(in);
}

} // namespace

bool readString(QDataStream &stream, QString &out)
{
    out.clear();
    QIODevice *dev = stream.device();
    if (!dev || !ok(stream))
        return false;
    uchar head[4];
    if (dev->peek(reinterpret_cast<char *>(head), 4) == 4) {
        const quint32 length = stream.byteOrder() == QDataStream::BigEndian ? qFromBigEndian<quint32>(head)
                                                                            : qFromLittleEndian<quint32>(head);
        if (length != NullLength && (length & 1))
            return corrupt(stream);
        if (length != NullLength && qint64(length) > remaining(stream) - 4) {
            stream.setStatus(QDataStream::ReadPastEnd);
            return false;
        }
    }
    stream >> out;
    return ok(stream);
}

bool readVariant(QDataStream &stream, QVariant &out, bool *unacceptedKind)
{
    out = QVariant();
    if (unacceptedKind)
        *unacceptedKind = false;
    if (!randomAccess(stream))
        return corrupt(stream);
    if (readPlainValueInPlace(stream, out))
        return true;
    QIODevice *dev = stream.device();
    const qint64 start = dev->pos();
    t_kindRefused = false;
    if (!walkVariant(stream, 0)) {
        if (unacceptedKind)
            *unacceptedKind = t_kindRefused;
        return corrupt(stream);
    }
    const qint64 end = dev->pos();
    dev->seek(start);
    stream >> out;
    // The walk and Qt's reader must agree on where the value ends.
    if (!ok(stream) || dev->pos() != end) {
        out = QVariant();
        return corrupt(stream);
    }
    return true;
}

bool readColor(QDataStream &stream, QColor &out)
{
    out = QColor();
    if (!randomAccess(stream))
        return corrupt(stream);
    QIODevice *dev = stream.device();
    const qint64 start = dev->pos();
    if (!walkColor(stream))
        return corrupt(stream);
    dev->seek(start);
    stream >> out;
    return ok(stream);
}

namespace {

void writeTypeWord(QDataStream &stream, int type)
{
    stream << quint32(type) << quint8(0);
}

// A list or map value written entry by entry, so that a hash nested in it
// keeps storeOrder too; the bytes are those of Qt's own operators.
bool writeContainer(QDataStream &stream, const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QVariantHash:
        writeTypeWord(stream, QMetaType::QVariantHash);
        writeVariantHash(stream, *static_cast<const QVariantHash *>(value.constData()));
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap &map = *static_cast<const QVariantMap *>(value.constData());
        writeTypeWord(stream, QMetaType::QVariantMap);
        stream << quint32(map.size());
        // From the last entry back, as Qt writes a QMap.
        for (auto it = map.constEnd(); it != map.constBegin();) {
            --it;
            stream << it.key();
            writeVariant(stream, it.value());
        }
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList &list = *static_cast<const QVariantList *>(value.constData());
        writeTypeWord(stream, QMetaType::QVariantList);
        stream << quint32(list.size());
        for (const QVariant &item : list)
            writeVariant(stream, item);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

void writeVariantHash(QDataStream &stream, const QVariantHash &values)
{
    stream << quint32(values.size());
    for (const QString &key : storeOrder(values)) {
        stream << key;
        writeVariant(stream, *values.find(key));
    }
}

void writeVariant(QDataStream &stream, const QVariant &value)
{
    // The type word, the null flag, then the value, as QVariant::save
    // writes them from Qt 5.0 streams on.
    const int type = value.userType();
    if (!value.isNull() && stream.version() >= QDataStream::Qt_5_0 && writeContainer(stream, value))
        return;
    const bool plain = type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::UInt
        || (type == QMetaType::Double && stream.floatingPointPrecision() == QDataStream::DoublePrecision);
    if (!plain || value.isNull() || stream.version() < QDataStream::Qt_5_0) {
        stream << value;
        return;
    }
    const bool big = stream.byteOrder() == QDataStream::BigEndian;
    uchar bytes[4 + 1 + 8];
    auto put32 = [big](uchar *at, quint32 v) { big ? qToBigEndian(v, at) : qToLittleEndian(v, at); };
    put32(bytes, quint32(type));
    bytes[4] = 0;
    int size = 5;
    switch (type) {
    case QMetaType::Bool:
        bytes[size++] = value.toBool() ? 1 : 0;
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
        put32(bytes + size, *static_cast<const quint32 *>(value.constData()));
        size += 4;
        break;
    default: {
        quint64 bits;
        std::memcpy(&bits, value.constData(), sizeof bits);
        big ? qToBigEndian(bits, bytes + size) : qToLittleEndian(bits, bytes + size);
        size += 8;
        break;
    }
    }
    if (stream.writeRawData(reinterpret_cast<const char *>(bytes), size) != size && stream.status() == QDataStream::Ok)
        stream.setStatus(QDataStream::WriteFailed);
}

bool readVariantHash(QDataStream &stream, QVariantHash &out)
{
    out.clear();
    quint32 count = 0;
    stream >> count;
    if (!ok(stream) || !countFits(stream, count, MinTextBytes + MinVariantBytes))
        return false;
    QVariantHash hash;
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        QVariant value;
        if (!readString(stream, key) || !readVariant(stream, value))
            return false;
        hash.insert(key, value);
    }
    out = hash;
    return true;
}

bool skipVariants(QDataStream &stream, qint64 count)
{
    if (count < 0 || count * MinVariantBytes > remaining(stream))
        return corrupt(stream);
    for (qint64 i = 0; i < count; ++i) {
        if (!walkVariant(stream, 0))
            return corrupt(stream);
    }
    return ok(stream);
}

} // namespace RecordIO
