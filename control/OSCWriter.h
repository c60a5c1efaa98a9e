#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QVariant>
#include <QVector>

// Appends OSC 1.0 data to a byte array it does not own. All numbers are
// written big-endian. Values without an OSC form are skipped, tag and data
// together, so what is written always stays well-formed.
class OSCWriter
{
public:
    explicit OSCWriter(QByteArray &out);

    // UTF-8 bytes, then 1 to 4 NULs up to the next multiple of four.
    void writeString(const QString &text);
    void writeInt32(qint32 value);
    void writeUInt32(quint32 value);
    void writeInt64(qint64 value);
    void writeFloat(float value);
    void writeDouble(double value);
    // Two zero bytes, then the UTF-16 code unit.
    void writeChar(QChar c);
    void writeRaw(const char *data, int size);

    // The data of one argument (nothing for types without data).
    void writeArgument(const QVariant &value);
    // The tags of all arguments, then 1 to 4 NULs ending the type-tag string
    // (which began with the "," already written) on a multiple of four.
    void writeTypeTags(const QVector<QVariant> &arguments);
    void writeTypeTagList(const QVector<QVariant> &arguments);
    void writeNestedTypeTag(const QVariant &value);

    // NULs up to the next multiple of four (none when already aligned).
    void padToFour();

private:
    QByteArray &m_out;
};
