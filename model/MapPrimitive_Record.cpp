/*
 * Writes a primitive's record and reads it back, in the current layout and in an older one chosen
 * by version. Both readers collect everything in local variables, check it, take the image masks
 * as the last step that can fail and only then assign the members, so a refused record does not
 * leave a half-changed primitive. Refusals by the checks here are also left in the stream status.
 * The mask readers build a full list first and hand it to replaceImageMasks.
 */
#include "model/MapPrimitive.h"

#include "app/LogCategory.h"
#include "model/ElementHost.h"
#include "model/ImageMask.h"
#include "model/PrimitiveDataHeader.h"
#include "model/RecordIO.h"

#include <QDataStream>

namespace {

constexpr quint32 parentAndMasksVersion = 0x20100;

// QDataStream::setStatus keeps the first error, so a stream that already ran past its end stays in
// that status.
bool refuse(QDataStream &stream, const QString &text)
{
    qCWarning(lcMsg).noquote() << text;
    stream.setStatus(QDataStream::ReadCorruptData);
    return false;
}

// Both sides need one point per corner: a count of 4 with polygons of 4 and 3 points is refused.
bool checkShape(QDataStream &stream, int cornerCount, int quality, const QPolygonF &input,
                const QPolygonF &output)
{
    if (cornerCount != 3 && cornerCount != 4)
        return refuse(stream, QStringLiteral("MapPrimitive::restore - corner count %1 refused (3 or 4)")
                                  .arg(cornerCount));
    if (quality < 0 || quality > MapPrimitive::maxQuality)
        return refuse(stream, QStringLiteral("MapPrimitive::restore - quality %1 refused (0..2)").arg(quality));
    if (input.size() != cornerCount || output.size() != cornerCount)
        return refuse(stream, QStringLiteral("MapPrimitive::restore - polygons of %1 and %2 points refused "
                                             "for %3 corners")
                                  .arg(input.size())
                                  .arg(output.size())
                                  .arg(cornerCount));
    return true;
}

} // namespace

MapPrimitive::MapPrimitive(WorkContext *context, QDataStream &stream, quint32 version)
    : Element(context, stream, version)
{
    m_flags |= MapPrimitiveFlag;
    const bool redraw = host()->noMaskCache();
    m_redrawMasks = {{redraw, redraw}};
    m_processors.setPrimitive(this);
    if (version >= elementRecordVersion && stream.status() == QDataStream::Ok) {
        // The base constructor has already read the element part, hence true. The result can be
        // dropped, since each failure from here goes through fail(), which leaves an error on the
        // stream.
        restore(stream, version, true);
    } else if (version >= primitiveHeaderVersion && version < elementRecordVersion) {
        // readOlderRecord overwrites both only from parentAndMasksVersion on, so these defaults
        // have to be set before it runs.
        m_editableOnInput = true;
        m_editableOnOutput = true;
        readOlderRecord(stream, version);
    }
    // The oldest slice records carry the corners themselves; the slice
    // reader sets them before it rebuilds the editors again.
    rebuildCornerParameters();
}

// The order of the parts is the format: restore reads them in the same sequence, so a change here
// needs the same change there.
void MapPrimitive::store(QDataStream &stream)
{
    Element::store(stream);
    PrimitiveDataHeader2 header;
    header.cornerCount = m_cornerCount;
    header.quality = m_quality;
    header.rectangleInput = m_rectangleInput ? 1 : 0;
    header.clockwise = m_clockwise ? 1 : 0;
    RecordIO::writeFixedHeader(stream, &header, sizeof(header));
    RecordIO::writePolygon(stream, m_inputPolygon);
    RecordIO::writePolygon(stream, m_outputPolygon);
    m_processors.storeData(stream);
    storeImageMasks(stream);
}

bool MapPrimitive::restore(QDataStream &stream, quint32 version, bool elementRecordRead)
{
    // Keep the element part as it was, to put it back if the rest is refused.
    QByteArray elementBefore;
    // Element::restore changes the element while later parts may still be refused, so a snapshot
    // is taken first. When the constructor calls, it stays empty and fail() has nothing to put
    // back.
    if (!elementRecordRead) {
        QDataStream saved(&elementBefore, QIODevice::WriteOnly);
        saved.setVersion(stream.version());
        Element::store(saved);
        if (!Element::restore(stream, version, false))
            return false;
    }
    auto fail = [&]() {
        if (!elementBefore.isEmpty()) {
            QDataStream saved(elementBefore);
            saved.setVersion(stream.version());
            Element::restore(saved, version, true);
        }
        if (stream.status() == QDataStream::Ok)
            stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    };

    PrimitiveDataHeader2 header;
    // Prefilled so that a field the read does not write keeps the present value.
    header.cornerCount = m_cornerCount;
    header.quality = m_quality;
    header.rectangleInput = m_rectangleInput;
    header.clockwise = m_clockwise;
    if (!RecordIO::readFixedHeader(stream, &header, sizeof(header),
                                   "MapPrimitive::MapPrimitive - len != sizeof(PrimitiveDataHeader2)"))
        return fail();
    QPolygonF input, output;
    if (!RecordIO::readPolygon(stream, input) || !RecordIO::readPolygon(stream, output))
        return fail();
    if (!checkShape(stream, header.cornerCount, header.quality, input, output))
        return fail();
    QList<Processor *> chain;
    if (!Computer::readProcessors(stream, version, chain))
        return fail();
    qint32 maskCount = 0;
    stream >> maskCount;
    // This comes after every other check because restoreImageMasks replaces the live masks as soon
    // as it succeeds. The chain belongs to this function until replaceProcessors gets it, so a
    // refusal here has to delete it.
    if (stream.status() != QDataStream::Ok || maskCount < 0 || !restoreImageMasks(stream, version, maskCount)) {
        qDeleteAll(chain);
        return fail();
    }

    m_cornerCount = header.cornerCount;
    m_quality = header.quality;
    m_rectangleInput = header.rectangleInput != 0;
    m_clockwise = header.clockwise != 0;
    m_inputPolygon = input;
    m_outputPolygon = output;
    m_processors.replaceProcessors(chain);
    m_geometryDirty = true;
    m_appearanceDirty = true;
    return true;
}

// Runs on a primitive under construction, so it needs no snapshot, and it adds the processors one
// by one instead of replacing a chain.
bool MapPrimitive::readOlderRecord(QDataStream &stream, quint32 version)
{
    PrimitiveDataHeader header;
    header.id = m_id;
    header.cornerCount = m_cornerCount;
    header.order = m_order;
    if (!RecordIO::readFixedHeader(stream, &header, sizeof(header),
                                   "MapPrimitive::MapPrimitive - len != sizeof(PrimitiveDataHeader)"))
        return false;
    QString name;
    stream >> name;
    QPolygonF input, output;
    if (!RecordIO::readPolygon(stream, input) || !RecordIO::readPolygon(stream, output))
        return false;
    if (!checkShape(stream, header.cornerCount, m_quality, input, output))
        return false;
    QList<Processor *> chain;
    if (!Computer::readProcessors(stream, version, chain))
        return false;
    qint32 parentId = -1;
    QList<int> linked;
    if (version >= parentAndMasksVersion) {
        qint32 maskCount = 0;
        stream >> parentId;
        if (!RecordIO::readIntList(stream, linked)) {
            qDeleteAll(chain);
            return false;
        }
        stream >> maskCount;
        if (stream.status() != QDataStream::Ok || maskCount < 0 || !restoreImageMasks(stream, version, maskCount)) {
            qDeleteAll(chain);
            if (stream.status() == QDataStream::Ok)
                stream.setStatus(QDataStream::ReadCorruptData);
            return false;
        }
    }

    m_id = header.id;
    m_objectType = header.objectType;
    m_order = header.order;
    // A state of 0x10101 gives locked, editable on input and removable, with rectangle input and
    // editable on output off.
    m_locked = header.state & 0x1;
    m_rectangleInput = header.state & 0x10;
    if (version >= parentAndMasksVersion) {
        m_editableOnInput = header.state & 0x100;
        m_editableOnOutput = header.state & 0x200;
    }
    m_removable = header.state & 0x10000;
    m_cornerCount = header.cornerCount;
    setName(name);
    m_inputPolygon = input;
    m_outputPolygon = output;
    m_parentId = parentId;
    m_linkedIds = linked;
    for (Processor *p : std::as_const(chain))
        m_processors.addProcessor(p);
    return true;
}

void MapPrimitive::storeImageMasks(QDataStream &stream) const
{
    stream << qint32(m_imageMasks.size());
    for (MaskBase *mask : std::as_const(m_imageMasks)) {
        stream << qint32(mask->maskType());
        mask->store(stream);
    }
}

// An entry of another type still uses up one of the count: types image, other, image with count 3
// give two masks.
bool MapPrimitive::restoreImageMasks(QDataStream &stream, quint32 version, int count)
{
    if (count < 0 || count > maxImageMasks)
        return refuse(stream, QStringLiteral("MapPrimitive::restoreImageMasks - mask count %1 refused").arg(count));
    QList<MaskBase *> read;
    for (int i = 0; i < count; ++i) {
        qint32 maskType = 0;
        stream >> maskType;
        if (stream.status() != QDataStream::Ok) {
            qDeleteAll(read);
            return false;
        }
        // An entry of another type consists of its type alone.
        if (maskType != MaskBase::ImageMaskType)
            continue;
        auto *mask = new ImageMask(m_context, QString());
        // Appended before the read, so that qDeleteAll also frees the mask whose record breaks.
        read.append(mask);
        if (!mask->restore(stream, version)) {
            qDeleteAll(read);
            return refuse(stream, QStringLiteral("MapPrimitive::restoreImageMasks - a mask record is broken"));
        }
    }
    replaceImageMasks(read);
    return true;
}

// Output masks come first: with counts 2 and 1, masks 0 and 1 are output and mask 2 is input. No
// type precedes a record here, unlike in restoreImageMasks.
bool MapPrimitive::restoreSidedImageMasks(QDataStream &stream, quint32 version, int outputCount, int inputCount)
{
    if (outputCount < 0 || inputCount < 0 || outputCount > maxImageMasks || inputCount > maxImageMasks)
        return refuse(stream, QStringLiteral("MapPrimitive::restoreSidedImageMasks - mask counts %1, %2 refused")
                                  .arg(outputCount)
                                  .arg(inputCount));
    QList<MaskBase *> read;
    for (int i = 0; i < outputCount + inputCount; ++i) {
        auto *mask = new ImageMask(m_context, QString());
        read.append(mask);
        if (!mask->restore(stream, version)) {
            qDeleteAll(read);
            return refuse(stream, QStringLiteral("MapPrimitive::restoreSidedImageMasks - a mask record is broken"));
        }
        // Set after the read, because MaskBase::restore takes a side from the record. setInputSide
        // stores just the flag, so the shader record has to be rebuilt to carry it.
        mask->setInputSide(i >= outputCount);
        mask->updateShaderData();
    }
    replaceImageMasks(read);
    return true;
}

// Takes ownership of the masks, which the next replacement deletes. They must not be in the
// current list, as that is deleted first.
void MapPrimitive::replaceImageMasks(const QList<MaskBase *> &masks)
{
    qDeleteAll(m_imageMasks);
    m_imageMasks.clear();
    for (MaskBase *mask : masks)
        addImageMask(mask);
}
