/*
 * Writes a slice to a stream and reads it back, in the current layout and in the oldest one. A
 * current record is the base element's part, a fixed header, the output masks, the input masks and
 * thirteen parameter values, so store and restore must keep the same order. The constructor picks
 * the reader by version, and restore also serves in-place restores of a living slice. Failures are
 * reported through the stream status as well as the return value, which the constructor ignores.
 */
#include "model/Area.h"

#include "app/LogCategory.h"
#include "model/AreaDataHeader.h"
#include "model/AreaSource.h"
#include "model/Parameter.h"
#include "model/RecordIO.h"
#include "model/SelectorParameter.h"
#include "model/SourceHost.h"
#include "model/VectorMask.h"

#include <QDataStream>
#include <QSignalBlocker>
#include <QVector>

namespace {

// The same bit is used in the flags of both header layouts.
constexpr int hiddenFlag = 0x4;

// Logs the text and returns false, so that a reader can leave with one return statement. An error
// already on the stream is kept, so its first cause stays visible to the caller.
bool refuse(QDataStream &stream, const QString &text)
{
    qCWarning(lcMsg).noquote() << text;
    if (stream.status() == QDataStream::Ok)
        stream.setStatus(QDataStream::ReadCorruptData);
    return false;
}

// Counts come straight from the stream and drive loops that allocate a mask per turn, so they are
// checked before any mask is read.
bool countUsable(int count)
{
    return count >= 0 && count <= Area::maxMasksPerSide;
}

// Reads `count` stored parameter values; false when the stream broke.
bool readValues(QDataStream &stream, int count, QVector<QVariant> &out)
{
    out.clear();
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        QVariant v;
        if (!RecordIO::readVariant(stream, v))
            return false;
        out.append(v);
    }
    return true;
}

} // namespace

Area::Area(WorkContext *context, QDataStream &stream, quint32 version) : MapPrimitive(context, stream, version)
{
    if (version >= oldestLayoutVersion) {
        setUpSlice(false, false);
        // The base constructor has already consumed its part of the stream, hence primitiveRead is
        // true. If that part failed, the slice keeps its set-up state and nothing more is read.
        if (stream.status() == QDataStream::Ok)
            restore(stream, version, true);
        findPerspective();
    } else {
        readOldestRecord(stream, version);
    }
    refreshFrameRecords();
}

void Area::store(QDataStream &stream)
{
    MapPrimitive::store(stream);
    AreaDataHeader2 header;
    header.sliceNumber = m_sliceNumber;
    header.quality = m_quality;
    header.flags = m_hideInRender ? hiddenFlag : 0;
    header.outputMasks = m_outputMasks.size();
    header.inputMasks = m_inputMasks.size();
    header.imageMasks = imageMaskCount();
    header.inputImageMasks = 0;
    header.sourceReference = sourceReference();
    header.targetWidth = m_targetSize.width();
    header.targetHeight = m_targetSize.height();
    RecordIO::writeFixedHeader(stream, &header, sizeof(header));
    for (VectorMask *mask : std::as_const(m_outputMasks))
        mask->store(stream);
    for (VectorMask *mask : std::as_const(m_inputMasks))
        mask->store(stream);
    // The values carry no names, so their position is their identity. A parameter added here needs
    // the same place in restore's target list and a higher count in its readValues call, with
    // older versions still reading thirteen.
    for (Parameter *p : {m_opacity, m_gamma, m_redGamma, m_greenGamma, m_blueGamma, m_saturation, m_contrast,
                         m_bright, m_whiteLevel, m_blackLevel, m_blendGamma, m_blendCurvature, m_blendCenterOffset})
        p->save(stream);
}

bool Area::readMasks(QDataStream &stream, quint32 version, int count, int side, QList<VectorMask *> &out)
{
    for (int i = 0; i < count; ++i) {
        auto *mask = new VectorMask(this, side);
        mask->restore(stream, version);
        // Appended before the status check, so that a half-read mask is also in the list and the
        // caller can delete it.
        out.append(mask);
        if (stream.status() != QDataStream::Ok)
            return false;
    }
    return true;
}

bool Area::restore(QDataStream &stream, quint32 version, bool primitiveRead)
{
    // The element record carries the hidden flag too; a change is announced
    // against the value the slice had before the whole record.
    const bool hiddenBefore = m_hideInRender;
    if (!primitiveRead) {
        // In-place restores (undo, snapshots) always carry the current layout.
        if (version < currentHeaderVersion)
            return refuse(stream, QStringLiteral("Area::restore - version 0x%1 cannot be restored in place")
                                      .arg(version, 0, 16));
        if (!MapPrimitive::restore(stream, version, false))
            return false;
    }
    AreaDataHeader2 header;
    header.quality = m_quality;
    if (!RecordIO::readFixedHeader(stream, &header, sizeof(header), "Area::restore - len != sizeof(areaDataHeader2)"))
        return refuse(stream, QStringLiteral("Area::restore - the slice header is cut short"));
    // Older versions keep the image masks in the slice record; from imageMasksInPrimitiveVersion
    // on they are not read here, so their counts are not checked either.
    const bool imageMasksHere = version < imageMasksInPrimitiveVersion;
    if (!countUsable(header.outputMasks) || !countUsable(header.inputMasks)
        || (imageMasksHere && (!countUsable(header.imageMasks) || !countUsable(header.inputImageMasks))))
        return refuse(stream, QStringLiteral("Area::restore - mask counts %1, %2 refused")
                                  .arg(header.outputMasks)
                                  .arg(header.inputMasks));

    // Everything is read before anything is applied, so that a broken record
    // leaves masks and values as they were.
    QList<VectorMask *> outputMasks;
    QList<VectorMask *> inputMasks;
    // Frees the masks read so far; they are not yet in the member lists, so the slice's own vector
    // masks are untouched.
    auto discard = [&]() {
        qDeleteAll(outputMasks);
        qDeleteAll(inputMasks);
        return refuse(stream, QStringLiteral("Area::restore - the slice record is broken"));
    };
    if (!readMasks(stream, version, header.outputMasks, VectorMask::OutputSide, outputMasks)
        || !readMasks(stream, version, header.inputMasks, VectorMask::InputSide, inputMasks))
        return discard();
    if (imageMasksHere
        && !restoreSidedImageMasks(stream, version, header.imageMasks, header.inputImageMasks))
        return discard();
    QVector<QVariant> values;
    // Thirteen matches both the list in store and the targets below, which index into values
    // without a further check.
    if (!readValues(stream, 13, values))
        return discard();

    m_targetSize = QSize(header.targetWidth, header.targetHeight);
    bool hiddenChanged = false;
    {
        // Holds back this object's own signals while the state is half replaced. The scope ends
        // before hideInRenderChange is emitted, which would otherwise be swallowed.
        const QSignalBlocker blocker(this);
        setSource(sourceByReference(header.sourceReference));
        // The old masks go first, because the assignments below overwrite the lists that hold
        // their pointers.
        deleteMasks();
        m_outputMasks = outputMasks;
        m_inputMasks = inputMasks;
        m_meshQuality->setIntValue(header.quality);
        m_rectangleInputParameter->setBoolValue(m_rectangleInput);
        // An in-place restore may change the corner count.
        m_rectangleInputParameter->setVisible(m_cornerCount == 4);
        m_rectangleInputParameter->updateWidgets();
        const QList<Parameter *> targets{m_opacity,    m_gamma,    m_redGamma,   m_greenGamma, m_blueGamma,
                                         m_saturation, m_contrast, m_bright,     m_whiteLevel, m_blackLevel,
                                         m_blendGamma, m_blendCurvature, m_blendCenterOffset};
        for (int i = 0; i < targets.size(); ++i)
            targets[i]->setValue(values[i]);
        const bool hidden = header.flags & hiddenFlag;
        // Suppose the slice was visible and the base record has just set it hidden. Comparing with
        // m_hideInRender would then find hidden equal to hidden and announce nothing; hiddenBefore
        // is still false, so the change is noticed.
        hiddenChanged = hidden != (primitiveRead ? m_hideInRender : hiddenBefore);
        m_hideInRender = hidden;
        findPerspective();
    }
    if (hiddenChanged)
        emit hideInRenderChange();
    m_processors.setPrimitive(this);
    // Marks the geometry for rebuilding, since corners, masks and target size may all differ now.
    invalidateGeometry();
    return true;
}

// Reads the layout in which one header also holds the corners, followed by target size, masks,
// image masks, processor data and ten colour values. Unlike restore it fills the members as it
// goes, so a failure part way leaves what was read up to then.
bool Area::readOldestRecord(QDataStream &stream, quint32 version)
{
    m_flags |= SliceFlag;
    m_objectType = SliceObject;
    AreaDataHeader header;
    header.quality = m_quality;
    // The corners start as the unit square, and whatever the header read does not fill keeps these
    // values.
    header.inputCorners[0] = header.outputCorners[0] = {0, 1};
    header.inputCorners[1] = header.outputCorners[1] = {1, 1};
    header.inputCorners[2] = header.outputCorners[2] = {1, 0};
    header.inputCorners[3] = header.outputCorners[3] = {0, 0};
    const bool headerRead =
        RecordIO::readFixedHeader(stream, &header, sizeof(header), "Area::restore - len != sizeof(areaDataHeader)");
    setQualityLevel(qBound(0, int(header.quality), maxQuality));
    // Bit 0x8 marks a three-corner slice. All four stored points are copied, but only the first
    // three are then passed on.
    const int corners = (header.flags & 0x8) ? 3 : 4;
    m_cornerCount = corners;
    QPointF input[4], output[4];
    for (int i = 0; i < 4; ++i) {
        input[i] = QPointF(header.inputCorners[i].x, header.inputCorners[i].y);
        output[i] = QPointF(header.outputCorners[i].x, header.outputCorners[i].y);
    }
    setInputPoints(input, corners);
    setOutputPoints(output, corners);
    setUpSlice(true, false);
    // Tested only now, so that a slice with a short header still gets its corners, quality and
    // set-up before the read is refused.
    if (!headerRead)
        return refuse(stream, QStringLiteral("Area::restore - the slice header is cut short"));
    if (!countUsable(header.outputMasks) || !countUsable(header.inputMasks) || !countUsable(header.outputImageMasks)
        || !countUsable(header.inputImageMasks))
        return refuse(stream, QStringLiteral("Area::restore - mask counts %1, %2, %3, %4 refused")
                                  .arg(header.outputMasks)
                                  .arg(header.inputMasks)
                                  .arg(header.outputImageMasks)
                                  .arg(header.inputImageMasks));

    bool hiddenChanged = false;
    {
        const QSignalBlocker blocker(this);
        rebuildCornerParameters();
        qint32 width = 0, height = 0;
        stream >> width >> height;
        if (stream.status() != QDataStream::Ok)
            return refuse(stream, QStringLiteral("Area::restore - the slice record is broken"));
        m_targetSize = QSize(width, height);
        setSource(sourceByReference(header.sourceReference));
        deleteMasks();
        if (!readMasks(stream, version, header.outputMasks, VectorMask::OutputSide, m_outputMasks)
            || !readMasks(stream, version, header.inputMasks, VectorMask::InputSide, m_inputMasks)
            || !restoreSidedImageMasks(stream, version, header.outputImageMasks, header.inputImageMasks))
            return refuse(stream, QStringLiteral("Area::restore - the slice record is broken"));
        m_processors.clear();
        if (!m_processors.restoreData(stream, version))
            return refuse(stream, QStringLiteral("Area::restore - the slice record is broken"));
        m_processors.setPrimitive(this);
        invalidateGeometry();
        findPerspective();
        QVector<QVariant> values;
        // This layout stores ten values, for the colour parameters alone; the three blend
        // parameters that restore reads are not part of it.
        if (!readValues(stream, 10, values))
            return refuse(stream, QStringLiteral("Area::restore - the slice record is broken"));
        const QList<Parameter *> targets = colourParameters();
        for (int i = 0; i < targets.size(); ++i)
            targets[i]->setValue(values[i]);
    }
    // The flags are independent bits: 0x1D, for example, is 0x1 + 0x4 + 0x8 + 0x10 and gives a
    // locked, hidden, three-corner slice with rectangle input on.
    m_locked = header.flags & 0x1;
    const bool hidden = header.flags & hiddenFlag;
    hiddenChanged = hidden != m_hideInRender;
    m_hideInRender = hidden;
    if (hiddenChanged)
        emit hideInRenderChange();
    m_rectangleInputParameter->setBoolValue(header.flags & 0x10);
    return true;
}
