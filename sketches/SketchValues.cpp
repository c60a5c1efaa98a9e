#include "sketches/SketchValues.h"

#include "model/RecordIO.h"

#include <QBuffer>
#include <QDataStream>

namespace SketchValues {

void write(QDataStream &stream, const QHash<QString, QVariant> &values)
{
    // In the reverse of name order, as Qt writes a map: the process's hash
    // order would give one sketch other bytes in another process.
    RecordIO::writeVariantHash(stream, values);
}

bool read(QDataStream &stream, QHash<QString, QVariant> &out)
{
    out.clear();
    QVariantHash values;
    if (!RecordIO::readVariantHash(stream, values) || stream.status() != QDataStream::Ok) {
        out.clear();
        return false;
    }
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        out.insert(it.key(), it.value());
    return true;
}

QByteArray presetBytes(const QHash<QString, QVariant> &values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    out << QString::fromLatin1(PresetTag) << PresetVersion;
    write(out, values);
    return bytes;
}

bool readPreset(const QByteArray &bytes, QHash<QString, QVariant> &out)
{
    out.clear();
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_5_9);
    QString tag;
    if (!RecordIO::readString(in, tag) || tag != QLatin1String(PresetTag))
        return false;
    qint32 version = 0;
    in >> version; // any version is read the same way
    if (in.status() != QDataStream::Ok)
        return false;
    return read(in, out);
}

} // namespace SketchValues
