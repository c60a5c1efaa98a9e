#pragma once

#include "control/keys/KeyAssignment.h"

#include <QByteArray>
#include <QList>

// The "KEYSMAP" blob: the key map as stored with a project and in the
// application settings. QDataStream (Qt 5.9 form, big-endian): a qint32
// record count, then per record the key (quint32 code count, then the codes),
// the address (QString), the scope (QVariant, written as an int) and the value
// (QVariant).
//
// The blob comes from project files and settings, so the reader trusts none
// of it: every count and length is checked against the bytes left before
// anything is allocated, and a value may only be of the kinds an assignment
// holds (none, a number, a flag or a text).
namespace KeysMapFormat {

QByteArray write(const QList<KeyAssignment> &assignments);

// The records of a blob, in stream order. A blob that cannot be read
// completely (a stream error, a count or length past the end, a value of
// another kind) gives false and an empty list.
bool read(const QByteArray &blob, QList<KeyAssignment> &out);

} // namespace KeysMapFormat
