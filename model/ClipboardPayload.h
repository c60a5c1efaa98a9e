#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class Area;
class MapPrimitive;
class Project;
class QDataStream;
class VectorMask;

// The two clipboard formats through which every running instance of the
// program copies project items. Both are QDataStream bytes (Qt_5_9,
// big-endian):
//
//   "application/korbo-slice": int32 version (131840), int32 count, then count
//   element records, depth first: qint16 object type, the element's own
//   stored record, int32 child count, then each child's record the same way.
//
//   "application/korbo-mask": int32 version, int32 count, then count vector
//   mask records.
//
// A clipboard may hold bytes from any program: counts are checked against the
// bytes left before anything is read, groups nest at most MaxDepth deep (the
// reader recurses once per level), a newer version is refused, and reading
// stops at the first record that fails; what was pasted before it stays.
namespace ClipboardPayload {

constexpr quint32 Version = 131840;
// Deeper groups are neither written nor read; the geometry of a member is
// followed through at most as many groups (MapPrimitive).
constexpr int MaxDepth = 64;
// The smallest element record: its type word and its child count.
constexpr qint64 MinElementRecordBytes = 6;
// The smallest mask record: its node count.
constexpr qint64 MinMaskRecordBytes = 4;

QString sliceMimeType();
QString maskMimeType();

// One element record with its linked elements below it.
void writeElement(QDataStream &stream, MapPrimitive *element, int depth = 0);
QByteArray writeSlices(const QList<MapPrimitive *> &elements);
QByteArray writeMasks(const QList<VectorMask *> &masks);

// The header of a payload: false (and the stream failed) for a stream too
// short, a version newer than Version or below zero; count is then 0.
// A count is cut to what the bytes left could hold at minRecordBytes each.
bool readHeader(QDataStream &stream, quint32 &version, int &count, qint64 minRecordBytes);

// Reads one element record and adds the element to project as a new item: a
// new id, its name followed by " copy", no members but the ones read with it,
// and, with a parent, appended to the parent's members. Then reads its
// children the same way. Null when the record gives no element; the stream is
// then failed, so that the caller reads nothing more.
MapPrimitive *pasteElement(Project &project, QDataStream &stream, quint32 version, MapPrimitive *parent,
                           int depth = 0);

// Every record of a slice payload, pasted into parent (null: top level).
// Returns the first element made, or null. Emits what addPrimitive emits;
// the caller blocks the project's signals around it.
MapPrimitive *pasteSlices(Project &project, const QByteArray &bytes, MapPrimitive *parent, int *pasted = nullptr);

// The masks of a mask payload, restored for owner on side, in payload order;
// the caller owns them. Reading stops at the first broken record.
QList<VectorMask *> readMasks(const QByteArray &bytes, Area *owner, int side);

} // namespace ClipboardPayload
