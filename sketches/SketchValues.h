#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

class QDataStream;

// The name-to-value form of a sketch's parameter values, as preset files
// (*.qps) and the sketch source's stored block hold it: Qt's stream form of a
// QHash<QString, QVariant> (u32 count, then key and value pairs), the pairs
// written in the reverse of name order (as Qt writes a map), read in any.
namespace SketchValues {

// "KSP" and format version 1 lead a preset file.
inline const char PresetTag[] = "KSP";
constexpr qint32 PresetVersion = 1;

void write(QDataStream &stream, const QHash<QString, QVariant> &values);
// Bounded read (counts and lengths checked against the bytes left, values
// limited to plain kinds). False, with out empty, on any damage.
bool read(QDataStream &stream, QHash<QString, QVariant> &out);

QByteArray presetBytes(const QHash<QString, QVariant> &values);
// False for a file that is not a sound preset (another tag, cut, damaged);
// out is empty then.
bool readPreset(const QByteArray &bytes, QHash<QString, QVariant> &out);

} // namespace SketchValues
