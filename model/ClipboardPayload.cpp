/*
 * Writes elements with their groups, or masks, into a byte array and rebuilds them from one,
 * checking stored counts against the bytes behind them. writeElement and pasteElement recurse over
 * the same record layout, so a change to one needs the matching change in the other. Errors travel
 * in the stream's status: once it is no longer Ok the reading loops end, while elements already
 * added stay in the project.
 */
#include "model/ClipboardPayload.h"

#include "app/LogCategory.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "model/VectorMask.h"

#include <QDataStream>
#include <QIODevice>

#include <memory>

namespace ClipboardPayload {

namespace {

qint64 bytesLeft(QDataStream &stream)
{
    return stream.device() ? stream.device()->bytesAvailable() : 0;
}

// A count read from the payload, cut to what the bytes behind it could hold.
int boundedCount(QDataStream &stream, qint32 count, qint64 minRecordBytes)
{
    if (count <= 0)
        return 0;
    // A stored count of 100 with 60 bytes left and records of at least 6 bytes becomes 10, which
    // keeps a false count from driving a long loop.
    return int(qMin<qint64>(count, bytesLeft(stream) / minRecordBytes));
}

void fail(QDataStream &stream)
{
    // An error the stream already carries is kept, so the first cause is not overwritten.
    if (stream.status() == QDataStream::Ok)
        stream.setStatus(QDataStream::ReadCorruptData);
}

void startPayload(QDataStream &out, int count)
{
    // Both readers set the same stream version before reading; the encoding of Qt types depends on
    // it, so the three places change together.
    out.setVersion(QDataStream::Qt_5_9);
    out << qint32(Version) << qint32(count);
}

} // namespace

QString sliceMimeType()
{
    return QStringLiteral("application/korbo-slice");
}

QString maskMimeType()
{
    return QStringLiteral("application/korbo-mask");
}

void writeElement(QDataStream &stream, MapPrimitive *element, int depth)
{
    stream << qint16(element->objectType());
    element->store(stream);
    // A chain of groups deeper than any reader follows is cut here rather
    // than written as a payload no reader takes whole.
    const QList<MapPrimitive *> children = depth + 1 < MaxDepth ? element->linkedPrimitives() : QList<MapPrimitive *>();
    // The count is written even when the children are cut off: an element at depth 63 gets 0 here,
    // and the reader still finds a complete record.
    stream << qint32(children.size());
    for (MapPrimitive *child : children)
        writeElement(stream, child, depth + 1);
}

QByteArray writeSlices(const QList<MapPrimitive *> &elements)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    startPayload(out, elements.size());
    for (MapPrimitive *element : elements)
        writeElement(out, element);
    return bytes;
}

QByteArray writeMasks(const QList<VectorMask *> &masks)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    startPayload(out, masks.size());
    for (VectorMask *mask : masks)
        mask->store(out);
    return bytes;
}

bool readHeader(QDataStream &stream, quint32 &version, int &count, qint64 minRecordBytes)
{
    version = 0;
    count = 0;
    qint32 storedVersion = 0;
    qint32 storedCount = 0;
    stream >> storedVersion >> storedCount;
    if (stream.status() != QDataStream::Ok)
        return false;
    // The sign is tested before the cast, since a negative number has no meaning as an unsigned
    // version.
    if (storedVersion < 0 || quint32(storedVersion) > Version) {
        qCWarning(lcMsg).noquote() << QStringLiteral("Clipboard data of version 0x%1 refused: newer than this program")
                                          .arg(quint32(storedVersion), 0, 16);
        fail(stream);
        return false;
    }
    version = quint32(storedVersion);
    count = boundedCount(stream, storedCount, minRecordBytes);
    return true;
}

// Works in a fixed order: read the type and the record, give the item its new identity, add it to
// the project, then read the children with this item as their parent. A non-null result can still
// come with a failed stream, namely when the element was added but its children broke off, so
// callers check the status as well.
MapPrimitive *pasteElement(Project &project, QDataStream &stream, quint32 version, MapPrimitive *parent, int depth)
{
    if (stream.status() != QDataStream::Ok)
        return nullptr;
    if (depth >= MaxDepth) {
        qCWarning(lcMsg) << "Clipboard data refused: groups nested deeper than" << MaxDepth;
        fail(stream);
        return nullptr;
    }
    qint16 type = 0;
    stream >> type;
    if (stream.status() != QDataStream::Ok)
        return nullptr;
    std::unique_ptr<MapPrimitive> item(project.restorePrimitiveByObjectType(type, stream, version));
    if (!item || stream.status() != QDataStream::Ok) {
        // The record's member ids name items of the project (or nothing):
        // the discarded copy must not let them go.
        if (item)
            item->setLinkedIds({});
        fail(stream);
        return nullptr;
    }

    item->setId(project.nextElementId());
    item->setName(item->name() + QStringLiteral(" copy"));
    // The stored ids point at the members of the copied group. The children read below enter their
    // own new ids through the parent branch.
    item->setLinkedIds({});
    item->setSelected(false);
    int memberOrder = 0;
    if (parent) {
        QList<int> members = parent->linkedIds();
        members.append(item->id());
        parent->setLinkedIds(members);
        item->setParentId(parent->id());
        // The size already includes the new member, so the third one gets order 300 and sorts
        // after 100 and 200.
        memberOrder = 100 * members.size();
    } else {
        item->setParentId(-1);
    }
    // From here the smart pointer no longer deletes the element; a failure among its children
    // leaves it in the project.
    MapPrimitive *added = item.release();
    project.addPrimitive(added);
    // addPrimitive orders an item among the top-level ones; a member keeps
    // its place at the end of its group.
    if (parent)
        added->setOrder(memberOrder);

    qint32 storedChildren = 0;
    stream >> storedChildren;
    if (stream.status() != QDataStream::Ok)
        return added;
    const int children = boundedCount(stream, storedChildren, MinElementRecordBytes);
    for (int i = 0; i < children; ++i) {
        // A null child means the stream has failed, so the siblings behind it cannot be located.
        if (!pasteElement(project, stream, version, added, depth + 1))
            break;
    }
    if (storedChildren > children)
        fail(stream); // the payload ends before its last child
    return added;
}

MapPrimitive *pasteSlices(Project &project, const QByteArray &bytes, MapPrimitive *parent, int *pasted)
{
    if (pasted)
        *pasted = 0;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    quint32 version = 0;
    int count = 0;
    if (!readHeader(in, version, count, MinElementRecordBytes))
        return nullptr;
    MapPrimitive *first = nullptr;
    for (int i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        MapPrimitive *element = pasteElement(project, in, version, parent);
        if (!element)
            break;
        if (!first)
            first = element;
        // Counts top-level records; children pasted inside a group are not added. A group whose
        // children broke off still counts, and the loop condition then ends the run.
        if (pasted)
            ++*pasted;
    }
    if (in.status() != QDataStream::Ok)
        qCWarning(lcMsg) << "Clipboard data ends in a broken record; the items before it were pasted";
    return first;
}

QList<VectorMask *> readMasks(const QByteArray &bytes, Area *owner, int side)
{
    QList<VectorMask *> masks;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    quint32 version = 0;
    int count = 0;
    if (!readHeader(in, version, count, MinMaskRecordBytes))
        return masks;
    for (int i = 0; i < count; ++i) {
        // A mask that fails to restore is deleted when the loop breaks; release passes the good
        // ones to the list.
        auto mask = std::make_unique<VectorMask>(owner, side);
        mask->restore(in, version);
        if (in.status() != QDataStream::Ok) {
            qCWarning(lcMsg) << "Clipboard mask data ends in a broken record; the masks before it were pasted";
            break;
        }
        masks.append(mask.release());
    }
    return masks;
}

} // namespace ClipboardPayload
