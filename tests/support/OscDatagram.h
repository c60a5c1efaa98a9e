#pragma once

#include <QByteArray>
#include <QVariant>
#include <QtEndian>

#include <cstring>

// OSC datagrams written byte by byte, as a desk sends them, so that tests of
// the program's input do not lean on its own writer.
namespace OscDatagram {

// A string padded with zeros to a multiple of four bytes (one at least).
inline QByteArray oscString(const QByteArray &text)
{
    QByteArray out = text;
    out.append('\0');
    while (out.size() % 4)
        out.append('\0');
    return out;
}

// One message: no argument, or one float32 ("f").
inline QByteArray oscMessage(const QByteArray &address, const QVariant &value = QVariant())
{
    QByteArray out = oscString(address);
    if (!value.isValid())
        return out + oscString(",");
    const float f = value.toFloat();
    quint32 bits = 0;
    std::memcpy(&bits, &f, 4);
    QByteArray arg(4, '\0');
    qToBigEndian(bits, reinterpret_cast<uchar *>(arg.data()));
    return out + oscString(",f") + arg;
}

// One message with one int32 ("i"), as a desk names an index.
inline QByteArray oscIntMessage(const QByteArray &address, qint32 value)
{
    QByteArray arg(4, '\0');
    qToBigEndian(value, reinterpret_cast<uchar *>(arg.data()));
    return oscString(address) + oscString(",i") + arg;
}

} // namespace OscDatagram
