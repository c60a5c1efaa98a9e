#include "control/keys/KeysMapFormat.h"

#include "control/BlobReader.h"

#include <QDataStream>

namespace KeysMapFormat {

namespace {

// The QKeySequence stream form holds one code, or four for a longer sequence.
constexpr quint32 MaxKeyCodes = 4;
// The smallest record: a one-code key (8 bytes), a null address (4) and two
// invalid variants (5 each).
constexpr qint64 MinRecordBytes = 8 + 4 + 5 + 5;

bool readKey(BlobReader &in, QKeySequence &out)
{
    quint32 count = 0;
    if (!in.number(count) || count > MaxKeyCodes || qint64(count) * 4 > in.left())
        return false;
    quint32 codes[MaxKeyCodes] = {0, 0, 0, 0};
    for (quint32 i = 0; i < count; ++i) {
        if (!in.number(codes[i]))
            return false;
    }
    out = QKeySequence(int(codes[0]), int(codes[1]), int(codes[2]), int(codes[3]));
    return true;
}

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
    BlobReader in(blob);
    qint32 count = 0;
    if (!in.number(count) || count < 0 || qint64(count) * MinRecordBytes > in.left())
        return false;
    QList<KeyAssignment> records;
    records.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        KeyAssignment a;
        QVariant scope;
        if (!readKey(in, a.key) || !in.string(a.address) || !in.variant(scope) || !in.variant(a.value))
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
