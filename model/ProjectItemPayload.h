#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The bytes that the project explorer's rows drag between each other under
// the MIME type "korbo/projectitem": the dragged row's item id, then the ids
// of the items selected when the drag began. Written with QDataStream in its
// default byte order, so every integer is big-endian:
//   int32 dragged id, u32 N, N x int32 id
// A drag may come from any program, so the reader takes nothing on trust.
namespace ProjectItemPayload {

QString mimeType();

QByteArray write(int draggedId, const QList<int> &selectedIds);

// False for bytes too short for the dragged id, a count larger than the
// bytes behind it, or a stream error; the outputs are then cleared.
bool read(const QByteArray &bytes, int &draggedId, QList<int> &selectedIds);

} // namespace ProjectItemPayload
