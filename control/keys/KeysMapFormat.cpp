#include "control/keys/KeysMapFormat.h"

#include <QDataStream>

namespace KeysMapFormat {

namespace {

// The QKeySequence stream form holds one code, or four for a longer sequence.
constexpr quint32 MaxKeyCodes = 4;
// The smallest record: a one-code key (8 bytes), a null address (4) and two
// invalid variants (5 each).
constexpr qint64 MinRecordBytes = 8 + 4 + 5 + 5;

class Reader
{
public:
    explicit Reader(const QByteArray &blob)
        : m_blob(blob)
        , m_stream(blob)
    {
        m_stream.setVersion(QDataStream::Qt_5_9);
    }

    qint64 left() const { return m_blob.size() - m_stream.device()->pos(); }
    bool ok() const { return m_stream.status() == QDataStream::Ok; }

    template <class T>
    bool number(T &out)
    {
        if (left() < qint64(sizeof(T)))
            return false;
        m_stream >> out;
        return ok();
    }

    bool string(QString &out)
    {
        quint32 bytes = 0;
        if (!number(bytes))
            return false;
        if (bytes == 0xFFFFFFFFu) {
            out = QString();
            return true;
        }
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

    bool key(QKeySequence &out)
    {
        quint32 count = 0;
        if (!number(count) || count > MaxKeyCodes || qint64(count) * 4 > left())
            return false;
        quint32 codes[MaxKeyCodes] = {0, 0, 0, 0};
        for (quint32 i = 0; i < count; ++i) {
            if (!number(codes[i]))
                return false;
        }
        out = QKeySequence(int(codes[0]), int(codes[1]), int(codes[2]), int(codes[3]));
        return true;
    }

    // Only the kinds an assignment stores: none, bool, the integer kinds,
    // double and text. A user type (id 1024 and up) would carry a type name
    // and a payload no assignment has.
    bool variant(QVariant &out)
    {
        quint32 type = 0;
        quint8 null = 0;
        if (!number(type) || !number(null))
            return false;
        switch (type) {
        case QMetaType::UnknownType:
            out = QVariant();
            return true;
        case QMetaType::Bool:
            return numberValue<qint8, bool>(out);
        case QMetaType::Int:
            return numberValue<qint32, int>(out);
        case QMetaType::UInt:
            return numberValue<quint32, uint>(out);
        case QMetaType::LongLong:
            return numberValue<qint64, qlonglong>(out);
        case QMetaType::ULongLong:
            return numberValue<quint64, qulonglong>(out);
        case QMetaType::Double:
            return numberValue<double, double>(out);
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

private:
    // Reads a Stored and keeps it in out as a Held.
    template <class Stored, class Held>
    bool numberValue(QVariant &out)
    {
        Stored v = 0;
        if (!number(v))
            return false;
        out = QVariant::fromValue(Held(v));
        return true;
    }

    const QByteArray &m_blob;
    QDataStream m_stream;
};

} // namespace

QByteArray write(const QList<KeyAssignment> &assignments)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    out << qint32(assignments.size());
    for (const KeyAssignment &a : assignments)
        out << a.key << a.address << QVariant(int(a.scope)) << a.value;
    return blob;
}

bool read(const QByteArray &blob, QList<KeyAssignment> &out)
{
    out.clear();
    Reader in(blob);
    qint32 count = 0;
    if (!in.number(count) || count < 0 || qint64(count) * MinRecordBytes > in.left())
        return false;
    QList<KeyAssignment> records;
    records.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        KeyAssignment a;
        QVariant scope;
        if (!in.key(a.key) || !in.string(a.address) || !in.variant(scope) || !in.variant(a.value))
            return false;
        // The scope is written as an int; any number (or numeric text) is read
        // back as one.
        bool isNumber = false;
        a.scope = scope.toInt(&isNumber);
        if (!isNumber)
            return false;
        records.append(a);
    }
    out = records;
    return true;
}

} // namespace KeysMapFormat
