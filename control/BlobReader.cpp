/*
 * Decodes strings, string lists and variants from a byte array through one stream, whose position
 * all calls share, so they must follow the order of the stored fields. Each length or count is
 * checked against left() before space is reserved. When one of these calls returns false, its
 * output argument is unchanged, but the bytes read so far stay consumed.
 */
#include "control/BlobReader.h"

#include <QStringList>

namespace {

// The smallest stored string: a null one, its length word alone.
constexpr qint64 MinStringBytes = 4;

template <class Stored, class Held>
bool numberValue(BlobReader &in, QVariant &out)
{
    Stored v = 0;
    if (!in.number(v))
        return false;
    out = QVariant::fromValue(Held(v));
    return true;
}

} // namespace

// left() takes the size from the caller's array, held by reference, so that array must outlive the
// reader.
BlobReader::BlobReader(const QByteArray &blob)
    : m_blob(blob)
    , m_stream(blob)
{
    m_stream.setVersion(QDataStream::Qt_5_9);
}

qint64 BlobReader::left() const
{
    return m_blob.size() - m_stream.device()->pos();
}

bool BlobReader::string(QString &out)
{
    quint32 bytes = 0;
    if (!number(bytes))
        return false;
    if (bytes == 0xFFFFFFFFu) {
        out = QString();
        return true;
    }
    // A code unit takes two bytes, so an odd length is refused; a length of 6 gives 3 units.
    if ((bytes & 1u) || qint64(bytes) > left())
        return false;
    QString text(int(bytes / 2), Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i) {
        quint16 unit = 0;
        if (!number(unit))
            return false;
        text[i] = QChar(unit);
    }
    out = text;
    return true;
}

bool BlobReader::stringList(QStringList &out)
{
    // Even a null string takes 4 bytes, so a count of 3 needs at least 12 bytes left.
    quint32 count = 0;
    if (!number(count) || qint64(count) * MinStringBytes > left())
        return false;
    QStringList list;
    list.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        QString s;
        if (!string(s))
            return false;
        list.append(s);
    }
    out = list;
    return true;
}

bool BlobReader::variant(QVariant &out)
{
    quint32 type = 0;
    // Read only to move past it: a value flagged null is still decoded from the bytes that follow.
    quint8 null = 0;
    if (!number(type) || !number(null))
        return false;
    switch (type) {
    case QMetaType::UnknownType:
        out = QVariant();
        return true;
    case QMetaType::Bool:
        return numberValue<qint8, bool>(*this, out);
    case QMetaType::Int:
        return numberValue<qint32, int>(*this, out);
    case QMetaType::UInt:
        return numberValue<quint32, uint>(*this, out);
    case QMetaType::LongLong:
        return numberValue<qint64, qlonglong>(*this, out);
    case QMetaType::ULongLong:
        return numberValue<quint64, qulonglong>(*this, out);
    case QMetaType::Double:
        return numberValue<double, double>(*this, out);
    case QMetaType::QString: {
        QString v;
        if (!string(v))
            return false;
        out = v;
        return true;
    }
    default:
        return false;
    }
}
