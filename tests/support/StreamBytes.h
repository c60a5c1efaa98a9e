#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>

// Hand-written stream forms for byte-exact expectations: what QDataStream
// (big-endian, Qt 5.9 version) writes, built without QDataStream so that a
// test does not check the writer with itself.

inline QByteArray be32(quint32 v)
{
    QByteArray b(4, 0);
    qToBigEndian(v, b.data());
    return b;
}

// A QString: its UTF-16 byte count, then the code units big-endian.
inline QByteArray qstringBytes(const QString &s)
{
    QByteArray b = be32(quint32(s.size() * 2));
    for (QChar c : s) {
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xFF));
    }
    return b;
}

// Bytes from hex text; spaces may group the digits for reading.
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
