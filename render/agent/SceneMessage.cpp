/*
 * Builds a scene message as one run of bytes and takes such a message apart again. The writer
 * keeps records and blobs in separate stores while slices are added, since records refer to blobs
 * by index and the header's counts are known only at the end; finish() then joins header, records
 * and blobs. The parser walks the bytes in the same order with a bounded cursor, then has the blob
 * references checked, and fills the caller's scene only when everything held. A parsed scene keeps
 * offsets into the message rather than blob bytes, so the message must be kept with it.
 */
#include "render/agent/SceneMessage.h"

#include <cstring>
#include <limits>

namespace {

Scene::Point toPoint(QPointF p)
{
    return {p.x(), p.y()};
}

// Three corners repeat the third as the fourth.
void fillCorners(Scene::Point out[4], const QVector<QPointF> &corners)
{
    // An empty list gives four zero points, a single corner fills all four, and corners past the
    // fourth are left out.
    for (int i = 0; i < 4; ++i) {
        if (corners.isEmpty())
            out[i] = {0.0, 0.0};
        else
            out[i] = toPoint(corners[qMin(i, corners.size() - 1)]);
    }
}

// Copies the value just as it lies in memory, so T must be a packed, trivially copyable record;
// padding would end up in the message and shift the fields after it.
template <typename T>
void appendRaw(QByteArray &out, const T &value)
{
    out.append(reinterpret_cast<const char *>(&value), int(sizeof value));
}

} // namespace

SceneMessageWriter::SceneMessageWriter()
{
    // Zeroed first so that the reserved fields and any value never set go out as 0.
    std::memset(&m_header, 0, sizeof m_header);
    m_header.headerSize = int(sizeof(Scene::Header));
    m_header.formatVersion = Scene::formatVersion;
    // These take indices 0 to 2 before any slice is added, so the first addBlob() returns 3. That
    // also leaves 0 free to mean "no pattern" in a record.
    for (int i = 0; i < Scene::reservedBlobCount; ++i)
        m_blobs.append(QByteArray());
}

void SceneMessageWriter::setTargetSize(QSize size)
{
    m_header.targetWidth = size.width();
    m_header.targetHeight = size.height();
}

void SceneMessageWriter::setRendererSize(QSize size)
{
    m_header.rendererWidth = size.width();
    m_header.rendererHeight = size.height();
}

void SceneMessageWriter::setCursor(QPointF mapPos)
{
    m_header.cursorX = float(mapPos.x());
    m_header.cursorY = float(mapPos.y());
}

void SceneMessageWriter::setChanges(bool blendChanged, bool orderChanged)
{
    m_header.blendChanged = blendChanged ? 1 : 0;
    m_header.orderChanged = orderChanged ? 1 : 0;
}

void SceneMessageWriter::setVertexPoints(const QVector<QPointF> &corners)
{
    fillCorners(m_header.vertexPoints, corners);
}

// The returned index is the position in the list, and finish() writes the list in that order.
// Blobs must therefore not be removed or reordered once a record holds their index.
int SceneMessageWriter::addBlob(const QByteArray &data)
{
    m_blobs.append(data);
    return m_blobs.size() - 1;
}

// Works on a local copy of the record: blobs are added first and their indices written into the
// copy, and only then are the record and its mask headers appended.
void SceneMessageWriter::addSlice(const SceneSlice &slice,
                                  const std::function<QByteArray(quint64)> &readBackPattern)
{
    Scene::AreaRecord r;
    std::memset(static_cast<void *>(&r), 0, sizeof r);
    r.recordSize = int(sizeof r);
    r.gridPoints = slice.gridPoints;
    r.geometryChanged = slice.geometryChanged ? 1 : 0;
    r.isCurrent = slice.isCurrent ? 1 : 0;
    fillCorners(r.inputCorners, slice.inputPolygon);
    r.shaderData = slice.shaderData;
    r.maskPolygons = slice.maskPolygons;
    r.edgeBlend = slice.edgeBlend;

    // In the message the buffer fields carry other meanings: indexBuffer holds the mesh level,
    // which is also the index of that level's reserved blob, and vertexBuffer holds the index of
    // the vertex blob.
    r.shaderData.mesh.indexBuffer = std::uint32_t(slice.shaderData.mesh.qualityLevel);
    r.shaderData.mesh.vertexBuffer = std::uint32_t(addBlob(slice.vertexData));

    // Each edge owns four consecutive points, so edge 2 fills edgePoints 8 to 11. An edge without
    // a polygon only has its flag cleared; points not written here keep the values copied from
    // slice.edgeBlend.
    for (int k = 0; k < 4; ++k) {
        const QVector<QPointF> &edge = slice.blendPolygons[size_t(k)];
        if (edge.isEmpty()) {
            r.edgeBlend.edgeFlags[k] = 0;
            continue;
        }
        r.edgeBlend.edgeFlags[k] = 1;
        for (int i = 0; i < 4 && i < edge.size(); ++i)
            r.edgeBlend.edgePoints[4 * k + i] = {edge[i].x(), edge[i].y()};
    }

    // A negative byte count means there are no quads: no blob is added, and the reader ignores the
    // buffer field. A count of 0 still adds a blob.
    if (slice.maskPolygons.outputBytes >= 0)
        r.maskPolygons.outputBuffer = std::uint32_t(addBlob(slice.outputMaskQuads));
    if (slice.maskPolygons.inputBytes >= 0)
        r.maskPolygons.inputBuffer = std::uint32_t(addBlob(slice.inputMaskQuads));

    QByteArray maskHeaders;
    r.maskCount = slice.imageMasks.size();
    for (const SceneSlice::ImageMask &mask : slice.imageMasks) {
        MaskShaderData header = mask.data;
        header.texture = std::uint32_t(addBlob(mask.image));
        // The mask states its own header length; the bound keeps the append within the local
        // struct.
        const int bytes = qBound(0, mask.data.size, int(sizeof header));
        maskHeaders.append(reinterpret_cast<const char *>(&header), bytes);
    }

    r.patternBlob = 0;
    if (slice.patternKey != 0) {
        // The index is remembered even when the read-back gave nothing, so a key is not tried
        // twice. For example, two slices with key 7 and no masks use blob 3 for the first
        // vertices, 4 for the pattern and 5 for the second vertices; both records name 4.
        auto it = m_patternBlobs.constFind(slice.patternKey);
        if (it != m_patternBlobs.constEnd()) {
            r.patternBlob = it.value();
        } else {
            r.patternBlob = addBlob(readBackPattern ? readBackPattern(slice.patternKey) : QByteArray());
            m_patternBlobs.insert(slice.patternKey, r.patternBlob);
        }
    }

    // The parser expects a record's mask headers directly behind it, so these two appends belong
    // together and in this order.
    appendRaw(m_records, r);
    m_records.append(maskHeaders);
    ++m_header.areaCount;
}

QByteArray SceneMessageWriter::finish()
{
    // Counted only now because every addSlice() adds blobs. Without slices the message is 128 + 3
    // x 12 = 164 bytes.
    m_header.blobCount = m_blobs.size();
    // Sized once: grown append by append, the message (whose blobs may be
    // whole mask pictures) would be copied again at every reallocation.
    qint64 total = qint64(sizeof(Scene::Header)) + m_records.size();
    for (const QByteArray &blob : qAsConst(m_blobs))
        total += qint64(sizeof(Scene::BlobHeader)) + blob.size();
    QByteArray out;
    if (total <= std::numeric_limits<int>::max())
        out.reserve(int(total));
    appendRaw(out, m_header);
    out.append(m_records);
    for (int i = 0; i < m_blobs.size(); ++i) {
        // The index repeats the blob's position, which the parser compares with its own count.
        const Scene::BlobHeader h{int(sizeof(Scene::BlobHeader)), i, m_blobs[i].size()};
        appendRaw(out, h);
        out.append(m_blobs[i]);
    }
    return out;
}

namespace {

// Reading position over the message. It holds a reference, so the byte array must outlive it; a
// step that would pass the end fails and leaves the position unchanged.
class Cursor
{
public:
    explicit Cursor(const QByteArray &bytes)
        : m_bytes(bytes)
    {
    }
    qint64 remaining() const { return qint64(m_bytes.size()) - m_pos; }
    int pos() const { return int(m_pos); }
    // Looks at a record's leading size field without stepping over it, so that take() can then
    // copy the whole record, size included. Copied with memcpy because records may start at
    // unaligned offsets.
    bool peekInt(std::int32_t *value) const
    {
        if (remaining() < 4)
            return false;
        std::memcpy(value, m_bytes.constData() + m_pos, 4);
        return true;
    }
    // Copies min(size, sizeof *out) bytes into a zeroed *out and steps size bytes.
    template <typename T>
    bool take(T *out, qint64 size)
    {
        if (size < 0 || size > remaining())
            return false;
        std::memset(static_cast<void *>(out), 0, sizeof *out);
        // A longer record is cut to the known fields but stepped over whole: an area record of 700
        // bytes copies 641 and moves on by 700. A shorter one leaves the remaining fields zero.
        std::memcpy(static_cast<void *>(out), m_bytes.constData() + m_pos, size_t(qMin<qint64>(size, sizeof *out)));
        m_pos += size;
        return true;
    }
    bool skip(qint64 size)
    {
        if (size < 0 || size > remaining())
            return false;
        m_pos += size;
        return true;
    }

private:
    const QByteArray &m_bytes;
    qint64 m_pos = 0;
};

// Returns false so that a check can report and leave in one statement; error may be null.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// Collects into a local scene, so a refusal at any point leaves *scene as it was.
bool parseSceneMessage(const QByteArray &message, ParsedScene *scene, QString *error)
{
    ParsedScene parsed;
    Cursor c(message);
    std::int32_t headerSize = 0;
    if (!c.peekInt(&headerSize) || headerSize != int(sizeof(Scene::Header)))
        return fail(error, QStringLiteral("scene header size is not 128"));
    if (!c.take(&parsed.header, headerSize))
        return fail(error, QStringLiteral("scene header runs past the end"));
    const Scene::Header &h = parsed.header;
    // Checked before reserve(), so that a false count cannot ask for a huge allocation. With 1000
    // bytes left one area may fit, while two would need 1282. The product is taken in 64 bits to
    // avoid overflow.
    if (h.areaCount < 0 || qint64(h.areaCount) * qint64(sizeof(Scene::AreaRecord)) > c.remaining())
        return fail(error, QStringLiteral("area count does not fit the message"));
    // Only a first bound, as the areas come out of the same bytes; each blob is checked again when
    // reached.
    if (h.blobCount < 0 || qint64(h.blobCount) * qint64(sizeof(Scene::BlobHeader)) > c.remaining())
        return fail(error, QStringLiteral("blob count does not fit the message"));

    parsed.areas.reserve(h.areaCount);
    for (int i = 0; i < h.areaCount; ++i) {
        ParsedScene::Area area;
        std::int32_t size = 0;
        if (!c.peekInt(&size) || size < int(sizeof(Scene::AreaRecord)) || !c.take(&area.record, size))
            return fail(error, QStringLiteral("area record %1 is damaged").arg(i));
        // 28 is the smallest mask header accepted below.
        if (area.record.maskCount < 0 || qint64(area.record.maskCount) * 28 > c.remaining())
            return fail(error, QStringLiteral("mask count of area %1 does not fit").arg(i));
        for (int m = 0; m < area.record.maskCount; ++m) {
            MaskShaderData mask;
            std::int32_t maskSize = 0;
            // The reader needs the fields up to offset 24 at least.
            const int maskOffset = c.pos();
            if (!c.peekInt(&maskSize) || maskSize < 28 || !c.take(&mask, maskSize))
                return fail(error, QStringLiteral("mask header %1 of area %2 is damaged").arg(m).arg(i));
            area.masks.append(mask);
            area.maskRecords.append({maskOffset, maskSize});
        }
        parsed.areas.append(area);
    }

    parsed.blobs.reserve(h.blobCount);
    for (int i = 0; i < h.blobCount; ++i) {
        Scene::BlobHeader b;
        std::int32_t size = 0;
        if (!c.peekInt(&size) || size < int(sizeof b) || !c.take(&b, size))
            return fail(error, QStringLiteral("blob header %1 is damaged").arg(i));
        // Blobs must come in index order, since their position in the list is what records refer
        // to. The header has already been taken, so remaining() counts only what follows it.
        if (b.blobIndex != i || b.dataSize < 0 || b.dataSize > c.remaining())
            return fail(error, QStringLiteral("blob %1 is damaged").arg(i));
        parsed.blobs.append({c.pos(), b.dataSize});
        c.skip(b.dataSize);
    }

    if (!checkSceneBlobs(parsed, error))
        return false;

    *scene = parsed;
    return true;
}

bool checkSceneBlobs(const ParsedScene &scene, QString *error)
{
    const Scene::Header &h = scene.header;
    // The size of a blob, or -1 when the index names none.
    auto blobSize = [&](std::int64_t index) -> qint64 {
        // The index is 64-bit so that unsigned buffer fields and the signed pattern index compare
        // alike: 0xFFFFFFFF stays 4294967295 and is refused instead of wrapping to -1.
        return index >= 0 && index < scene.blobs.size() ? scene.blobs[int(index)].size : -1;
    };
    // True when the blob exists and holds at least `bytes` (a negative or
    // overflowing claim never fits).
    auto holds = [&](std::int64_t index, qint64 bytes) {
        const qint64 size = blobSize(index);
        return size >= 0 && bytes >= 0 && bytes <= size;
    };
    // Two int32 sides multiply within 64 bits; times four they may not.
    const qint64 patternPixels = h.rendererWidth < 0 || h.rendererHeight < 0
            ? -1
            : qint64(h.rendererWidth) * qint64(h.rendererHeight);
    // A size of -1 makes holds() fail, which refuses areas with a pattern but not those without. A
    // 1920 x 1080 renderer needs 8294400 bytes.
    const qint64 patternBytes = patternPixels < 0 || patternPixels > std::numeric_limits<qint64>::max() / 4
            ? -1
            : patternPixels * 4;

    for (int i = 0; i < scene.areas.size(); ++i) {
        const Scene::AreaRecord &r = scene.areas[i].record;
        const MeshBufferInfo &mesh = r.shaderData.mesh;
        if (mesh.qualityLevel < 0 || mesh.qualityLevel > 2)
            return fail(error, QStringLiteral("area %1 names mesh level %2").arg(i).arg(mesh.qualityLevel));
        // Not optional, unlike the mask quads: even an area with 0 vertex bytes must name an
        // existing blob.
        if (!holds(mesh.vertexBuffer, mesh.vertexBytes))
            return fail(error, QStringLiteral("area %1: %2 vertex bytes do not fit blob %3")
                                       .arg(i).arg(mesh.vertexBytes).arg(mesh.vertexBuffer));
        if (r.maskPolygons.outputBytes >= 0 && !holds(r.maskPolygons.outputBuffer, r.maskPolygons.outputBytes))
            return fail(error, QStringLiteral("area %1: %2 output mask bytes do not fit blob %3")
                                       .arg(i).arg(r.maskPolygons.outputBytes).arg(r.maskPolygons.outputBuffer));
        if (r.maskPolygons.inputBytes >= 0 && !holds(r.maskPolygons.inputBuffer, r.maskPolygons.inputBytes))
            return fail(error, QStringLiteral("area %1: %2 input mask bytes do not fit blob %3")
                                       .arg(i).arg(r.maskPolygons.inputBytes).arg(r.maskPolygons.inputBuffer));
        // Blob 0 is always empty: a pattern index of 0 means no pattern.
        if (blobSize(r.patternBlob) < 0 || (r.patternBlob != 0 && !holds(r.patternBlob, patternBytes)))
            return fail(error, QStringLiteral("area %1: a %2 x %3 pattern does not fit blob %4")
                                       .arg(i).arg(h.rendererWidth).arg(h.rendererHeight).arg(r.patternBlob));
        const QVector<MaskShaderData> &masks = scene.areas[i].masks;
        for (int m = 0; m < masks.size(); ++m) {
            // Image masks (kind 1) upload one byte a pixel from their blob;
            // depth-sensor masks (kind 2) name a blob too; other kinds are
            // skipped by the reader and name nothing it uses.
            const MaskShaderData &mask = masks[m];
            if (mask.kind != 1 && mask.kind != 2)
                continue;
            qint64 pixels = mask.width < 0 || mask.height < 0 ? -1 : qint64(mask.width) * qint64(mask.height);
            // With 0 bytes asked for, only the blob's existence is checked; the width and height
            // of this kind are not judged.
            if (mask.kind == 2)
                pixels = 0;
            if (!holds(mask.texture, pixels))
                return fail(error, QStringLiteral("area %1: image mask %2 of %3 x %4 does not fit blob %5")
                                           .arg(i).arg(m).arg(mask.width).arg(mask.height).arg(mask.texture));
        }
    }
    return true;
}
