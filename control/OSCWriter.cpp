/*
 * Turns Qt values into OSC bytes at the end of the caller's array. An argument list takes two
 * passes over the same values: writeTypeTags describes them, and writeArgument, called for each,
 * adds the data. Both passes have to skip the same values, or a reader would take one argument's
 * data for another's. writeTypeTags and padToFour count from the start of the whole array, so what
 * they pad has to begin on a multiple of four.
 */
#include "control/OSCWriter.h"

#include <QtEndian>

#include <cstring>

OSCWriter::OSCWriter(QByteArray &out)
    : m_out(out)
{
}

void OSCWriter::writeString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    m_out.append(utf8);
    // Always at least one NUL: a string of 4 bytes gets 4.
    const int nuls = 4 - (utf8.size() % 4);
    // The count comes from the text alone, so the array ends aligned only if it was aligned
    // before: "abc" gets 1 NUL, "abcde" gets 3.
    m_out.append(nuls, '\0');
}

void OSCWriter::writeInt32(qint32 value)
{
    writeUInt32(quint32(value));
}

void OSCWriter::writeUInt32(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    m_out.append(bytes, 4);
}

void OSCWriter::writeInt64(qint64 value)
{
    char bytes[8];
    qToBigEndian(quint64(value), bytes);
    m_out.append(bytes, 8);
}

void OSCWriter::writeFloat(float value)
{
    quint32 bits;
    // Copies the bit pattern, since a cast would convert the number: 1.0f goes out as 3F 80 00 00.
    std::memcpy(&bits, &value, 4);
    writeUInt32(bits);
}

void OSCWriter::writeDouble(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    writeInt64(qint64(bits));
}

void OSCWriter::writeChar(QChar c)
{
    writeUInt32(quint32(c.unicode()));
}

void OSCWriter::writeRaw(const char *data, int size)
{
    // Adds no padding: after 6 bytes from an aligned start, padToFour supplies the missing 2.
    m_out.append(data, size);
}

void OSCWriter::writeArgument(const QVariant &value)
{
    if (value.isNull())
        return;
    // A type added here needs its case in writeNestedTypeTag too, and the other way round.
    switch (value.userType()) {
    case QMetaType::Bool:
        break; // the tag carries the value
    case QMetaType::Int:
        writeInt32(value.toInt());
        break;
    case QMetaType::LongLong:
        writeInt64(value.toLongLong());
        break;
    case QMetaType::Double:
        writeDouble(value.toDouble());
        break;
    case QMetaType::Float:
        writeFloat(value.toFloat());
        break;
    case QMetaType::QChar:
        writeChar(value.toChar());
        break;
    case QMetaType::QString:
        writeString(value.toString());
        break;
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        // The brackets have no data of their own: a list of the int 1 and "ab" has the tags [is]
        // and writes 4 + 4 bytes here.
        for (const QVariant &element : list)
            writeArgument(element);
        break;
    }
    default:
        break;
    }
}

void OSCWriter::writeNestedTypeTag(const QVariant &value)
{
    if (value.isNull())
        return;
    switch (value.userType()) {
    case QMetaType::Bool:
        // Booleans are written as T or F inside lists too, so tags and data
        // stay in step at every level.
        m_out.append(value.toBool() ? 'T' : 'F');
        break;
    case QMetaType::Int:
        m_out.append('i');
        break;
    case QMetaType::LongLong:
        m_out.append('h');
        break;
    case QMetaType::Double:
        m_out.append('d');
        break;
    case QMetaType::Float:
        m_out.append('f');
        break;
    case QMetaType::QChar:
        m_out.append('c');
        break;
    case QMetaType::QString:
        m_out.append('s');
        break;
    case QMetaType::QVariantList: {
        m_out.append('[');
        const QVariantList list = value.toList();
        for (const QVariant &element : list)
            writeNestedTypeTag(element);
        m_out.append(']');
        break;
    }
    default:
        break; // no OSC form: neither tag nor data
    }
}

void OSCWriter::writeTypeTagList(const QVector<QVariant> &arguments)
{
    for (const QVariant &argument : arguments)
        writeNestedTypeTag(argument);
}

void OSCWriter::writeTypeTags(const QVector<QVariant> &arguments)
{
    writeTypeTagList(arguments);
    // Counts the comma and all before it: from an aligned start ",if" is 3 bytes and gets 1 NUL,
    // ",iff" is 4 and gets 4.
    const int nuls = 4 - (m_out.size() % 4);
    m_out.append(nuls, '\0');
}

void OSCWriter::padToFour()
{
    const int rest = m_out.size() % 4;
    if (rest)
        m_out.append(4 - rest, '\0');
}
