/*
 * Packs a row drag into bytes and unpacks it, both sides fixed to one stream version.
 */
#include "model/ProjectItemPayload.h"

#include "model/RecordIO.h"

#include <QDataStream>

namespace ProjectItemPayload {

QString mimeType()
{
    return QStringLiteral("korbo/projectitem");
}

QByteArray write(int draggedId, const QList<int> &selectedIds)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    // Dragging 7 with 7 and 9 selected gives 16 bytes: 7, the count 2, then 7 and 9.
    out << qint32(draggedId) << quint32(selectedIds.size());
    for (int id : selectedIds)
        out << qint32(id);
    return bytes;
}

bool read(const QByteArray &bytes, int &draggedId, QList<int> &selectedIds)
{
    draggedId = 0;
    selectedIds.clear();
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    qint32 dragged = 0;
    in >> dragged;
    if (in.status() != QDataStream::Ok || !RecordIO::readIntList(in, selectedIds)) {
        selectedIds.clear();
        return false;
    }
    // Handed out only once the list was read too, so a failed read leaves 0.
    draggedId = dragged;
    return true;
}

} // namespace ProjectItemPayload
