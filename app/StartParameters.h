#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// The "parameters" setting: a map from QString to QString serialised with
// QDataStream (Qt 5.9 format, big-endian): a u32 count, then the pairs from
// the greatest key down to the smallest.
namespace StartParameters {

QByteArray write(const QMap<QString, QString> &map);
// An empty, missing or broken value gives an empty map; a stream error at any
// point drops everything read so far.
QMap<QString, QString> read(const QByteArray &bytes);

// The colour-scheme index of "STYLE" (0 when absent or not a number).
int styleIndex(const QMap<QString, QString> &map);

} // namespace StartParameters
