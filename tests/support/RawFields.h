#pragma once

#include <QByteArray>

#include <cstring>

// Fields read straight out of a packed little-endian message by offset, the
// way a peer sees the bytes, independently of the record structs.

inline qint32 i32(const QByteArray &m, int offset)
{
    qint32 v;
    std::memcpy(&v, m.constData() + offset, 4);
    return v;
}

inline float f32(const QByteArray &m, int offset)
{
    float v;
    std::memcpy(&v, m.constData() + offset, 4);
    return v;
}

inline double f64(const QByteArray &m, int offset)
{
    double v;
    std::memcpy(&v, m.constData() + offset, 8);
    return v;
}
