/*
 * Serialises a string map to bytes and back, and reads the style index from such a map. Both
 * directions must set the same stream version, or the layouts could differ.
 */
#include "app/StartParameters.h"

#include <QDataStream>

namespace StartParameters {

QByteArray write(const QMap<QString, QString> &map)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    out << quint32(map.size());
    // QMap iterates in ascending key order, so stepping back from the end writes the greatest key
    // first; an empty map writes only its count.
    for (auto it = map.constEnd(); it != map.constBegin();) {
        --it;
        out << it.key() << it.value();
    }
    return bytes;
}

QMap<QString, QString> read(const QByteArray &bytes)
{
    QMap<QString, QString> map;
    if (bytes.isEmpty())
        return map;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    // In 20 bytes, 16 follow the count, so a count above 2 is rejected before the loop.
    quint32 count = 0;
    in >> count;
    // Each pair takes at least 8 bytes (two length words): a count that
    // cannot fit in what remains is a broken value.
    if (in.status() != QDataStream::Ok || quint64(count) * 8 > quint64(bytes.size() - 4))
        return map;
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        QString value;
        in >> key >> value;
        if (in.status() != QDataStream::Ok) {
            map.clear();
            return map;
        }
        map.insert(key, value);
    }
    return map;
}

int styleIndex(const QMap<QString, QString> &map)
{
    bool ok = false;
    const int v = map.value(QStringLiteral("STYLE")).toInt(&ok);
    return ok ? v : 0;
}

} // namespace StartParameters
