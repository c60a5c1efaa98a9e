/*
 * Turns each scene message into OpenGL objects and keeps them in two slots, one active and one
 * being built. A message is parsed and checked as a whole, then its blobs are uploaded into the
 * build slot, where object names replace the blob indexes in the area records, and last the two
 * slots change roles under the mutex. Since each slot has its own objects, content that changes
 * once has to be uploaded twice, in two successive messages; the change flags and tags see to
 * that. Uploads and deletions need a current context.
 */
#include "plugin/RenderData.h"

#include "model/MeshIndices.h"
#include "plugin/GLFunctionTable.h"
#include "plugin/SceneMaskRecord.h"
#include "render/agent/DataStreamSupport.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSet>

#include <cstring>
#include <vector>

namespace {

// The buffer calls of every RenderData of the process, made on the core thread
// by the first message and then only read there.
struct ResourceGL
{
    GLFunctionTable table;
    bool loaded = false;
    // Stays 0 until the table is loaded; checkScene then takes it as the limit for both sides of a
    // texture.
    GLint maxTextureSize = 0;
};

ResourceGL &resourceGL()
{
    static ResourceGL gl;
    return gl;
}

GLFunctionTable *loadedTable()
{
    // The first call needs a current context, as it resolves the entry points and asks the driver
    // for its texture limit. Later calls return the same table.
    ResourceGL &gl = resourceGL();
    if (!gl.loaded) {
        GLFunctionTable::load(&gl.table, true);
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gl.maxTextureSize);
        gl.loaded = true;
    }
    return &gl.table;
}

// The strip index data of each mesh level, built here: the message carries none.
const std::vector<quint32> &levelIndices(int level)
{
    static const std::vector<quint32> levels[3] = {MeshIndices::strip(MeshIndices::cellsOfLevel(0)),
                                                   MeshIndices::strip(MeshIndices::cellsOfLevel(1)),
                                                   MeshIndices::strip(MeshIndices::cellsOfLevel(2))};
    // checkScene refuses levels outside 0 to 2 before a build, so the clamp only guards the array
    // access.
    return levels[qBound(0, level, 2)];
}

bool anyEdge(const Scene::AreaRecord &r)
{
    for (int k = 0; k < 4; ++k) {
        if (r.edgeBlend.edgeFlags[k] != 0)
            return true;
    }
    return false;
}

// One vertex is six floats, 24 bytes: x, y, then the same value for all four colour channels.
void appendVertex(QByteArray &out, double x, double y, float colour)
{
    const float v[6] = {float(x), float(y), colour, colour, colour, colour};
    out.append(reinterpret_cast<const char *>(v), int(sizeof v));
}

// The record's data into its buffer; the buffer takes the record's size.
void storeBuffer(GLFunctionTable *gl, const GLResourceRecord &record, const void *data)
{
    const GLenum target = record.kind == GLResourceRecord::ArrayBuffer ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
    // An element buffer's size counts 32-bit indexes, an array buffer's counts bytes: size 6 means
    // 24 bytes for the first and 6 for the second.
    const GLsizeiptr bytes = GLsizeiptr(record.size) * (record.kind == GLResourceRecord::ElementBuffer ? 4 : 1);
    gl->glBindBuffer(target, record.name);
    gl->glBufferData(target, bytes, data, GL_STREAM_DRAW);
    gl->glBindBuffer(target, 0);
}

// Always returns false, so a check can store its reason and leave in one statement.
bool fail(QString *error, const QString &text)
{
    *error = text;
    return false;
}

} // namespace

RenderSlot::RenderSlot()
{
    // A zeroed header lets the first message be compared with a slot that was never filled: it
    // holds no areas and no order change.
    std::memset(static_cast<void *>(&header), 0, sizeof header);
}

const char *RenderData::Blobs::data(int index) const
{
    // The pointer reaches into the message itself, so it is good only while the message lives
    // unchanged. The index is not tested here; checkScene does that beforehand.
    return message->constData() + spans.at(index).offset;
}

int RenderData::Blobs::size(int index) const
{
    // An unknown index gives -1, which is smaller than any byte count, so a size comparison fails
    // for it.
    return index >= 0 && index < spans.size() ? spans.at(index).size : -1;
}

RenderData::RenderData(const QString &projectName, QObject *parent)
    : QObject(parent)
    , m_projectName(projectName)
{
}

RenderData::~RenderData()
{
    // The stream ends first, so that no message can fill a slot while the slots are emptied. If no
    // message ever loaded the table, no objects exist and OpenGL is left alone.
    stopStream();
    if (resourceGL().loaded) {
        releaseSlotResources(0);
        releaseSlotResources(1);
    }
}

void RenderData::startStream()
{
    // Ending an earlier stream first makes a second start a restart. The signal is connected
    // before receiving begins, so the first message is not missed.
    stopStream();
    m_stream = new DataStreamSupport(m_projectName, this);
    connect(m_stream, &DataStreamSupport::recievedData, this, &RenderData::recievedData);
    m_stream->startReceiving();
}

void RenderData::stopStream()
{
    if (!m_stream)
        return;
    // Disconnected before the delete, so that nothing emitted while the receiver shuts down
    // reaches this object. The null pointer afterwards makes a repeated call do nothing.
    disconnect(m_stream, nullptr, this, nullptr);
    delete m_stream; // stops and joins its receiver thread first
    m_stream = nullptr;
}

QByteArray RenderData::buildBlendQuads(const Scene::AreaRecord &r)
{
    QByteArray out;
    // The area quad always comes first, at full colour, and takes 4 x 24 = 96 bytes. Each flagged
    // edge adds another 96, so two edges give 288 bytes.
    for (int i = 0; i < 4; ++i)
        appendVertex(out, r.inputCorners[i].x, r.inputCorners[i].y, 1.0f);
    for (int k = 0; k < 4; ++k) {
        if (r.edgeBlend.edgeFlags[k] == 0)
            continue;
        for (int i = 0; i < 4; ++i) {
            // Edge k owns points 4k to 4k + 3. The first two get colour 0 and the last two 1, so
            // interpolation across the quad forms the blend ramp.
            const EdgeBlendCurves::Point &p = r.edgeBlend.edgePoints[4 * k + i];
            appendVertex(out, p.x, p.y, i < 2 ? 0.0f : 1.0f);
        }
    }
    return out;
}

// Everything the build hands to OpenGL is checked here, against the message
// and the driver's limits, before any object is touched.
bool RenderData::checkScene(const ParsedScene &scene, int maxTexture, QString *error)
{
    auto blobSize = [&](qint64 index) {
        // Sizes are compared as 64-bit numbers, so large widths and heights from the message
        // cannot overflow in the products below. A missing blob gives -1.
        return index >= 0 && index < scene.blobs.size() ? qint64(scene.blobs.at(int(index)).size) : -1;
    };
    auto textureFits = [&](qint64 width, qint64 height) {
        return width > 0 && height > 0 && width <= maxTexture && height <= maxTexture;
    };
    const Scene::Header &h = scene.header;
    for (int i = 0; i < scene.areas.size(); ++i) {
        const Scene::AreaRecord &r = scene.areas.at(i).record;
        const MeshBufferInfo &mesh = r.shaderData.mesh;
        const qint64 level = r.shaderData.mesh.indexBuffer; // the message carries the level here
        // The wireframe reads the level at offset 80, the mesh the one sent in
        // place of the index buffer: both must name the grid the vertices hold.
        if (level < 0 || level > 2 || mesh.qualityLevel != level)
            return fail(error, QStringLiteral("area %1: mesh level %2").arg(i).arg(level));
        const int cells = MeshIndices::cellsOfLevel(int(level));
        if (mesh.indexCount < 0 || mesh.indexCount > MeshIndices::stripCount(cells))
            return fail(error, QStringLiteral("area %1: index count %2").arg(i).arg(mesh.indexCount));
        // Two draws read the vertex data, and both reach every point of the
        // grid: the strip of the slice (when it has indexes) and the
        // wireframe, which the edit view draws over the current slice from the
        // vertex data alone whenever the grid is shown, whatever the index count.
        const qint64 gridBytes = qint64(cells + 1) * (cells + 1) * 16;
        const bool wireframe = (h.flags & Scene::FlagShowGrid) && (r.isCurrent & 1);
        // The blob must exist even when vertexBytes is 0, because 0 is greater than the -1 of a
        // missing one. The build takes the blob's address without another test.
        if (mesh.vertexBytes < 0 || mesh.vertexBytes > blobSize(mesh.vertexBuffer)
            || ((mesh.indexCount > 0 || wireframe) && mesh.vertexBytes < gridBytes))
            return fail(error, QStringLiteral("area %1: vertex data does not fit").arg(i));
        const MaskBufferInfo &m = r.maskPolygons;
        // Blob indexes are tested only for a positive byte count, the same condition under which
        // the build reads them.
        if ((m.outputBytes > 0 && m.outputBytes > blobSize(m.outputBuffer))
            || (m.inputBytes > 0 && m.inputBytes > blobSize(m.inputBuffer)))
            return fail(error, QStringLiteral("area %1: mask polygons do not fit").arg(i));
        // Blob 0 stands for no overlay. Otherwise the image has the renderer's size at four bytes
        // a pixel: 640 x 480 needs 1228800 bytes.
        if (r.patternBlob != 0
            && (!textureFits(h.rendererWidth, h.rendererHeight)
                || qint64(h.rendererWidth) * h.rendererHeight * 4 > blobSize(r.patternBlob)))
            return fail(error, QStringLiteral("area %1: blend overlay does not fit").arg(i));
        const ParsedScene::Area &area = scene.areas.at(i);
        if (area.maskRecords.size() > maxMasksPerArea)
            return fail(error, QStringLiteral("area %1: %2 masks").arg(i).arg(area.maskRecords.size()));
        for (int j = 0; j < area.masks.size(); ++j) {
            const MaskShaderData &mask = area.masks.at(j);
            // Only these two kinds carry an image, with one byte a pixel.
            if (mask.kind != SceneMaskRecord::ImageMask && mask.kind != SceneMaskRecord::DepthMask)
                continue;
            if (!textureFits(mask.width, mask.height)
                || qint64(mask.width) * mask.height > blobSize(mask.texture))
                return fail(error, QStringLiteral("area %1: mask %2 image does not fit").arg(i).arg(j));
        }
    }
    return true;
}

void RenderData::recievedData(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    GLFunctionTable *gl = loadedTable();
    ParsedScene scene;
    QString error;
    // Parsing and checking both report through the error text, and an empty text is what lets the
    // message pass.
    if (!gl->isComplete())
        error = QStringLiteral("OpenGL entry point %1 is missing").arg(QLatin1String(gl->firstMissing()));
    else if (parseSceneMessage(data, &scene, &error))
        checkScene(scene, resourceGL().maxTextureSize, &error);
    if (!error.isEmpty()) {
        // A refused message leaves both slots as they are, so the last accepted scene stays
        // active.
        ++m_refused;
        qDebug().noquote() << "Scene message is refused:" << error;
        return;
    }

    const RenderSlot &active = m_slots[m_active];
    // The active slot's flag counts as well: an order change in message 5 rebuilds one slot, and
    // message 6 must then rebuild the other, even if its own flag is 0.
    const bool changed = scene.header.orderChanged != 0 || active.header.orderChanged != 0
                         || scene.header.areaCount != active.header.areaCount;
    m_slots[m_build].header = scene.header;
    m_editView.store((scene.header.flags & Scene::FlagHighlight) != 0);
    m_inputView.store((scene.header.flags & Scene::FlagInputMode) != 0);

    // Clearing the marks lets each resource be updated again, once, in this message.
    for (GLResourceRecord &record : m_slots[m_build].resources)
        record.updated = 0;
    Blobs blobs;
    blobs.message = &data;
    blobs.spans = scene.blobs;
    buildGLResources(scene, blobs, changed);
    // The host's context draws these objects next: make them complete first.
    glFlush();

    // The lock covers only the exchange of the two indexes; the slow uploads are done by then, so
    // a reader holding the mutex never waits for them.
    QMutexLocker lock(&m_mutex);
    std::swap(m_active, m_build);
}

void RenderData::buildGLResources(const ParsedScene &scene, const Blobs &blobs, bool changed)
{
    RenderSlot &build = m_slots[m_build];
    const RenderSlot &active = m_slots[m_active];
    // Resources are numbered by area position. After a reorder, an unchanged mask would otherwise
    // find the texture of the area that stood there before, so this slot starts empty.
    if (changed) {
        releaseSlotResources(m_build);
        build.areas.clear();
    }
    // The keys from before the build are noted here; those that no area asks for again are deleted
    // at the end.
    const QList<quint64> stale = build.resources.keys();
    QSet<quint64> used;
    build.areas.resize(scene.areas.size());

    const Scene::Header &h = scene.header;
    for (int i = 0; i < scene.areas.size(); ++i) {
        const ParsedScene::Area &parsed = scene.areas.at(i);
        ReceivedArea &area = build.areas[i];
        area.record = parsed.record;
        area.inputPass = false;
        area.outputPass = false;
        Scene::AreaRecord &r = area.record;
        // The record is taken by value, and obtainGLResource fills in the name on that copy.
        // Noting the key as used saves the object from the clean-up below.
        auto obtain = [&](GLResourceRecord record, const void *bytes, qint16 tag, bool force) {
            obtainGLResource(record, bytes, tag, force);
            used.insert(record.key());
            return record.name;
        };

        r.shaderData.inOverlayTexture = 0;
        if (r.patternBlob != 0) {
            GLResourceRecord overlay;
            overlay.kind = GLResourceRecord::Texture2D;
            overlay.variant = 3;
            overlay.id = r.patternBlob;
            overlay.size = quint32(h.rendererWidth);
            overlay.height = quint32(h.rendererHeight);
            overlay.pixelFormat = GL_RGBA;
            overlay.internalFormat = GL_RGBA8;
            // Uploaded by force only when the blends or the scene's order changed; otherwise the
            // tag decides whether this slot still lacks the newest content.
            r.shaderData.inOverlayTexture =
                obtain(overlay, blobs.data(r.patternBlob), 0, h.blendChanged != 0 || changed);
        }

        // The field still holds the level here and receives the buffer name below, so the level
        // has to be read first.
        const int level = int(r.shaderData.mesh.indexBuffer);
        GLResourceRecord indexes;
        indexes.kind = GLResourceRecord::ElementBuffer;
        indexes.size = quint32(levelIndices(level).size());
        indexes.id = 0;
        indexes.variant = level; // one shared element buffer per level and slot
        r.shaderData.mesh.indexBuffer = obtain(indexes, levelIndices(level).data(), 0, true);

        GLResourceRecord vertices;
        vertices.kind = GLResourceRecord::ArrayBuffer;
        vertices.id = i;
        vertices.size = quint32(r.shaderData.mesh.vertexBytes);
        r.shaderData.mesh.vertexBuffer =
            obtain(vertices, blobs.data(int(r.shaderData.mesh.vertexBuffer)), 0, true);

        r.edgeBlend.quadBuffer = 0;
        r.edgeBlend.quadBytes = 0;
        if (anyEdge(r)) {
            const QByteArray quads = buildBlendQuads(r);
            GLResourceRecord blend;
            blend.kind = GLResourceRecord::ArrayBuffer;
            blend.variant = 1;
            blend.id = i;
            blend.size = quint32(quads.size());
            r.edgeBlend.quadBuffer = std::int32_t(obtain(blend, quads.constData(), 0, true));
            r.edgeBlend.quadBytes = quads.size();
            area.inputPass = true;
        }

        MaskBufferInfo &mp = r.maskPolygons;
        // Both blob indexes are saved before the fields are cleared. A side without polygons thus
        // keeps 0 and not a number that could pass for a buffer name.
        const std::uint32_t outputBlob = mp.outputBuffer;
        const std::uint32_t inputBlob = mp.inputBuffer;
        mp.outputBuffer = 0;
        mp.inputBuffer = 0;
        if (mp.outputBytes > 0) {
            GLResourceRecord polygons;
            polygons.kind = GLResourceRecord::ArrayBuffer;
            polygons.variant = 2;
            polygons.id = i;
            polygons.size = quint32(mp.outputBytes);
            mp.outputBuffer = obtain(polygons, blobs.data(int(outputBlob)), 0, true);
            area.outputPass = true;
        }
        if (mp.inputBytes > 0) {
            GLResourceRecord polygons;
            polygons.kind = GLResourceRecord::ArrayBuffer;
            polygons.variant = 3;
            polygons.id = i;
            polygons.size = quint32(mp.inputBytes);
            mp.inputBuffer = obtain(polygons, blobs.data(int(inputBlob)), 0, true);
            area.inputPass = true;
        }

        area.masks.clear();
        // The active slot holds the previous message's masks. They are compared by position, so
        // only when both lists are equally long.
        const ReceivedArea *previous = i < active.areas.size() && active.areas.at(i).masks.size() == parsed.maskRecords.size()
                                           ? &active.areas.at(i)
                                           : nullptr;
        for (int j = 0; j < parsed.maskRecords.size(); ++j) {
            const ParsedScene::Span span = parsed.maskRecords.at(j);
            QByteArray stored = blobs.message->mid(span.offset, span.size);
            SceneMaskRecord mask = SceneMaskRecord::from(stored);
            quint32 name = 0;
            if (mask.kind == SceneMaskRecord::ImageMask || mask.kind == SceneMaskRecord::DepthMask) {
                GLResourceRecord image;
                image.kind = GLResourceRecord::Texture2D;
                // Mask variants start at 10, clear of the overlay's variant 3.
                image.variant = j + 10;
                image.id = i;
                image.size = quint32(mask.width);
                image.height = quint32(mask.height);
                image.pixelFormat = GL_RED;
                image.internalFormat = GL_R8;
                // A mask changed in the previous message was uploaded to the other slot only, so
                // this slot still has the old image and must upload too, although the mask is now
                // marked unchanged.
                const bool previousChanged = previous && SceneMaskRecord::from(previous->masks.at(j)).changed != 0;
                auto it = build.resources.constFind(image.key());
                if (mask.changed == 0 && !previousChanged && it != build.resources.constEnd()) {
                    name = it->name;
                    used.insert(image.key());
                } else {
                    name = obtain(image, blobs.data(int(mask.texture)), qint16(mask.tag & 0xFFFF), true);
                }
                if (mask.flags & SceneMaskRecord::InputSide)
                    area.inputPass = true;
                else
                    area.outputPass = true;
            }
            // The stored copy gets the texture name in place of the blob index, or 0 for a kind
            // without an image. The message stays untouched.
            std::memcpy(stored.data() + offsetof(SceneMaskRecord, texture), &name, sizeof name);
            area.masks.append(stored);
        }
    }

    for (quint64 key : stale) {
        // Covers areas, edges, polygons and masks that have gone since this slot was last built.
        if (used.contains(key))
            continue;
        deleteGLObject(build.resources.value(key));
        build.resources.remove(key);
    }
}

// Finds or makes the build slot's object for the record and sets record.name in every case.
// Returns true only when the object was created; an update or plain reuse gives false.
bool RenderData::obtainGLResource(GLResourceRecord &record, const void *data, qint16 tag, bool force)
{
    QHash<quint64, GLResourceRecord> &table = m_slots[m_build].resources;
    const quint64 key = record.key();
    auto it = table.find(key);
    if (it == table.end()) {
        record.tag = tag;
        createGLResource(record, data);
        table.insert(key, record);
        return true;
    }
    record.name = it->name;
    // Without force, an equal tag means that this slot already holds the content.
    if (!force && it->tag == tag)
        return false;
    // An object already updated in this message is not uploaded again, which spares areas of the
    // same mesh level repeated uploads of their shared index buffer.
    if (it->updated)
        return false;
    record.tag = tag;
    record.updated = 1;
    updateGLResource(record, data);
    *it = record;
    if (force) {
        // The other slot uploads the new content at its next build too.
        auto other = m_slots[m_active].resources.find(key);
        // The value reads as -1 in 16 bits. An overlay is asked for with tag 0, so at the next
        // message 0 differs from -1 and the upload happens without force.
        if (other != m_slots[m_active].resources.end())
            other->tag = qint16(0xFFFF);
    }
    return false;
}

void RenderData::createGLResource(GLResourceRecord &record, const void *data)
{
    qDebug() << "createGLResource:" << record.kind;
    GLFunctionTable *gl = loadedTable();
    switch (record.kind) {
    case GLResourceRecord::ArrayBuffer:
    case GLResourceRecord::ElementBuffer: {
        GLuint name = 0;
        gl->glGenBuffers(1, &name);
        record.name = name;
        storeBuffer(gl, record, data);
        break;
    }
    case GLResourceRecord::Texture2D: {
        GLuint name = 0;
        glGenTextures(1, &name);
        record.name = name;
        glBindTexture(GL_TEXTURE_2D, name);
        // Mask rows are packed bytes: with the default alignment of 4, a mask 5 pixels wide would
        // be read as 8 bytes a row and come out skewed.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(record.internalFormat), GLsizei(record.size), GLsizei(record.height), 0,
                     record.pixelFormat, GL_UNSIGNED_BYTE, data);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // The default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        break;
    }
    default:
        break;
    }
}

void RenderData::updateGLResource(GLResourceRecord &record, const void *data)
{
    GLFunctionTable *gl = loadedTable();
    switch (record.kind) {
    case GLResourceRecord::ArrayBuffer:
    case GLResourceRecord::ElementBuffer:
        storeBuffer(gl, record, data);
        break;
    case GLResourceRecord::Texture2D: {
        // Older errors are drained first, so the one read after the upload belongs to this
        // texture.
        while (glGetError() != GL_NO_ERROR) {
        }
        glBindTexture(GL_TEXTURE_2D, record.name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The image is specified anew under the same name, so it may change its size; filters and
        // wrapping stay with the texture object.
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(record.internalFormat), GLsizei(record.size), GLsizei(record.height), 0,
                     record.pixelFormat, GL_UNSIGNED_BYTE, data);
        const GLenum error = glGetError();
        if (error != GL_NO_ERROR)
            qDebug() << "update glTexImage2D:" << error;
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        break;
    }
    default:
        qDebug() << "RenderData::updateGLResource: Unknown GL  resources.";
        break;
    }
}

void RenderData::deleteGLObject(const GLResourceRecord &record)
{
    GLuint name = record.name;
    if (!name)
        return;
    if (record.kind == GLResourceRecord::Texture2D)
        glDeleteTextures(1, &name);
    else if (record.kind == GLResourceRecord::ArrayBuffer || record.kind == GLResourceRecord::ElementBuffer)
        loadedTable()->glDeleteBuffers(1, &name);
}

void RenderData::releaseSlotResources(int slot)
{
    // The mask keeps the index at 0 or 1. Only the objects go; the slot's areas are cleared by the
    // caller where needed.
    RenderSlot &s = m_slots[slot & 1];
    for (const GLResourceRecord &record : qAsConst(s.resources))
        deleteGLObject(record);
    s.resources.clear();
}
