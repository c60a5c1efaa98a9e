#include "render/ProjectRenderScene.h"

#include "model/Area.h"
#include "model/MaskBase.h"
#include "model/Project.h"
#include "render/agent/AreaScene.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <QHash>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

uint hashBytes(const void *data, size_t size, uint seed)
{
    return qHashBits(data, size, seed);
}

uint hashPolygons(const BlendQuads &quads, uint seed)
{
    uint h = seed;
    for (const QPolygonF &quad : quads) {
        h = qHash(quad.size(), h);
        if (!quad.isEmpty())
            h = hashBytes(quad.constData(), size_t(quad.size()) * sizeof(QPointF), h);
    }
    return h;
}

// A side's image masks of an item: their records (texture, placement,
// levels) and which picture each holds.
uint hashImageMasks(const MapPrimitive &item, bool inputSide, uint seed)
{
    uint h = seed;
    for (const MaskBase *mask : item.imageMasks()) {
        if (mask->isInputSide() != inputSide)
            continue;
        h = hashBytes(mask->shaderData(), sizeof(MaskShaderData), h);
        h = qHash(mask->pictureGeneration(), h);
    }
    return h;
}

// Everything a side's composed mask is drawn from: the tessellated vector
// masks and their buffer, the image masks, and on the input side the blend
// quads, the blend curves and the flip of the source picture. A change to
// any of them makes the cached mask stale.
uint maskInputs(const Area &area, const RenderSlice &slice, bool inputSide)
{
    const MaskPolygonBuffers &buffers = *slice.maskBuffers;
    uint h = qHash(inputSide);
    h = hashImageMasks(area, inputSide, h);
    h = qHash(buffers.smooth, h);
    if (inputSide) {
        h = qHash(buffers.inputBuffer, h);
        h = qHash(buffers.inputBytes, h);
        h = qHash(area.inputMaskVertices(), h);
        h = hashPolygons(slice.blendQuads, h);
        h = hashBytes(slice.blendCurves, sizeof(EdgeBlendCurves), h);
        h = qHash(slice.sourceVFlipped, h);
    } else {
        h = qHash(buffers.outputBuffer, h);
        h = qHash(buffers.outputBytes, h);
        h = qHash(area.outputMaskVertices(), h);
    }
    return h;
}

// The bounding boxes of the positions (x, y) and of the input coordinates
// (s, t) of a slice's vertex bytes (x, y, s, t as floats per vertex); null
// when there are none or one is not finite.
std::pair<QRectF, QRectF> vertexBounds(const QByteArray &vertices)
{
    const int count = vertices.size() / 16;
    if (count == 0)
        return {};
    const float *v = reinterpret_cast<const float *>(vertices.constData());
    float low[4] = {v[0], v[1], v[2], v[3]};
    float high[4] = {v[0], v[1], v[2], v[3]};
    for (int i = 0; i < count; ++i, v += 4) {
        for (int k = 0; k < 4; ++k) {
            if (!std::isfinite(v[k]))
                return {};
            low[k] = std::min(low[k], v[k]);
            high[k] = std::max(high[k], v[k]);
        }
    }
    return {QRectF(QPointF(low[0], low[1]), QPointF(high[0], high[1])),
            QRectF(QPointF(low[2], low[3]), QPointF(high[2], high[3]))};
}

} // namespace

ProjectRenderScene::ProjectRenderScene(Project *project, QObject *parent)
    : RenderScene(parent)
    , m_project(project)
{
    if (project)
        connect(project, &Project::targetSizeChanged, this, &RenderScene::targetSizeChanged);
}

ProjectRenderScene::~ProjectRenderScene() = default;

void ProjectRenderScene::setCanvasShown(bool shown)
{
    QMutexLocker lock(&m_canvasMutex);
    m_canvasShown = shown;
}

void ProjectRenderScene::setMousePosition(const QPointF &normalised)
{
    QMutexLocker lock(&m_canvasMutex);
    m_mouse = normalised;
}

void ProjectRenderScene::setHoverMarks(const QVector<QPair<int, int>> &marks)
{
    QMutexLocker lock(&m_canvasMutex);
    m_hover = marks.mid(0, 10);
}

RenderSceneState ProjectRenderScene::state() const
{
    RenderSceneState s;
    if (Project *p = m_project.data()) {
        s.targetSize = p->targetSize();
        s.live = p->option(Project::LiveMode);
        s.inputMode = p->inputMode();
        s.patternNumber = p->adjustmentPattern();
        s.highlightSlice = p->option(Project::HighlightSlices);
        s.showMouse = p->option(Project::ShowMouse);
        s.showVertices = p->option(Project::ShowVertices);
        s.showGrid = p->option(Project::ShowGrid);
    }
    QMutexLocker lock(&m_canvasMutex);
    s.canvasShown = m_canvasShown;
    s.mousePosition = m_mouse;
    return s;
}

namespace {

// Hands out a side's cache, marked stale when what it was composed from
// changed. Sides of an element: 0 output, 1 input.
template<typename SideCache>
MaskCache *bindSide(SideCache &side, const MapPrimitive &item, int elementSide, uint inputs)
{
    side.cache.noCache = item.redrawMasks(elementSide);
    if (inputs != side.inputs)
        side.cache.valid = false;
    side.inputs = inputs;
    return &side.cache;
}

} // namespace

RenderSlice ProjectRenderScene::sliceOf(Area *area) const
{
    RenderSlice r = AreaScene::renderSlice(*area);

    SliceCaches &caches = m_caches[r.id];
    fillMissingBuffers(area, r, caches.own);
    const QByteArray &vertices = area->vertexData();
    if (!vertices.isSharedWith(caches.boundsVertices)) {
        const std::pair<QRectF, QRectF> bounds = vertexBounds(vertices);
        caches.bounds = bounds.first;
        caches.inputBounds = bounds.second;
        caches.boundsVertices = vertices;
    }
    r.outputBounds = caches.bounds;
    r.inputBounds = caches.inputBounds;
    r.outputCache = bindSide(caches.output, *area, 0, maskInputs(*area, r, false));
    r.inputCache = bindSide(caches.input, *area, 1, maskInputs(*area, r, true));
    r.group = groupOf(area);
    return r;
}

RenderGroup *ProjectRenderScene::groupOf(Area *area) const
{
    MapPrimitive *parent = area->parentGroup();
    if (!parent || parent == area || !parent->hasFlags(Element::MapPrimitiveFlag) || parent->imageMaskCount() == 0)
        return nullptr;
    GroupCaches &caches = m_groupCaches[parent->id()];
    RenderGroup &group = caches.group;
    group.inputImageMasks = AreaScene::imageMaskRecords(*parent, true);
    group.outputImageMasks = AreaScene::imageMaskRecords(*parent, false);
    // Every member of the group hands out the same caches in one frame.
    group.outputCache = bindSide(caches.output, *parent, 0, hashImageMasks(*parent, false, 0));
    group.inputCache = bindSide(caches.input, *parent, 1, hashImageMasks(*parent, true, 1));
    return &group;
}

QVector<RenderSlice> ProjectRenderScene::slices() const
{
    QVector<RenderSlice> out;
    Project *p = m_project.data();
    if (!p) {
        m_caches.clear();
        m_groupCaches.clear();
        return out;
    }
    const QList<Area *> areas = p->areas(false);
    out.reserve(areas.size());
    QSet<int> present;
    QSet<int> groups;
    for (Area *area : areas) {
        out.append(sliceOf(area));
        present.insert(area->id());
        if (out.last().group)
            groups.insert(area->parentGroup()->id());
    }
    for (auto it = m_groupCaches.begin(); it != m_groupCaches.end();) {
        if (groups.contains(it->first))
            ++it;
        else
            it = m_groupCaches.erase(it);
    }
    // Slices that left the project take their cached masks with them.
    for (auto it = m_caches.begin(); it != m_caches.end();) {
        if (present.contains(it->first)) {
            ++it;
        } else {
            deleteOwnBuffers(it->second.own);
            it = m_caches.erase(it);
        }
    }
    return out;
}

RenderCurrent ProjectRenderScene::currentElement() const
{
    RenderCurrent c;
    Project *p = m_project.data();
    MapPrimitive *item = p ? p->currentPrimitive() : nullptr;
    if (!item)
        return c;
    c.id = item->id();
    c.isPrimitive = item->hasFlags(Element::MapPrimitiveFlag);
    auto *slice = qobject_cast<Area *>(item);
    c.isSlice = slice != nullptr;
    c.locked = item->isLocked();
    c.renderable = item->isRenderable();
    c.outputPolygon = item->absoluteOutputPolygon();
    if (slice)
        c.mesh = slice->frameRenderBlock()->mesh;
    return c;
}

QVector<RenderOverlayMark> ProjectRenderScene::overlayMarks() const
{
    QVector<RenderOverlayMark> marks;
    Project *p = m_project.data();
    if (!p)
        return marks;
    const QList<OverlayGfxItem> &items = p->overlayItems();
    marks.reserve(items.size());
    for (const OverlayGfxItem &item : items)
        marks.append(RenderOverlayMark{item.kind, item.a, item.b, item.color});
    return marks;
}

QVector<QPair<int, int>> ProjectRenderScene::hoverMarks() const
{
    QMutexLocker lock(&m_canvasMutex);
    return m_hover;
}

int ProjectRenderScene::cachedSliceCount() const
{
    return int(m_caches.size());
}

void ProjectRenderScene::releaseGL()
{
    for (auto &entry : m_caches)
        deleteOwnBuffers(entry.second.own);
    m_caches.clear();
    m_groupCaches.clear();
    QOpenGLContext *context = QOpenGLContext::currentContext();
    for (unsigned &buffer : m_indexBuffers) {
        if (buffer && context)
            context->functions()->glDeleteBuffers(1, &buffer);
        buffer = 0;
    }
}

// A slice's buffers are made by the editor canvas when it draws; without a
// canvas (the output window alone) they stay 0 and the slice would not be
// drawn. The slice's vertex and mask data are there all the same, so they are
// uploaded here into buffers of the compositor's own context, again every
// frame while the slice's buffers are missing: the data may have changed.
void ProjectRenderScene::fillMissingBuffers(Area *area, RenderSlice &slice, OwnBuffers &own) const
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!context || !slice.block || !slice.maskBuffers)
        return;
    QOpenGLFunctions *f = context->functions();
    auto upload = [f](unsigned &buffer, GLenum target, const void *data, qsizetype bytes) {
        if (buffer == 0)
            f->glGenBuffers(1, &buffer);
        if (buffer == 0)
            return false;
        f->glBindBuffer(target, buffer);
        f->glBufferData(target, GLsizeiptr(bytes), data, GL_STREAM_DRAW);
        f->glBindBuffer(target, 0);
        return true;
    };
    // The slice replaces (or detaches) its byte arrays whenever it rebuilds
    // them, so bytes still shared with the copy taken at the last upload are
    // already in the buffer and need not go to the GPU again this frame.
    auto uploadBytes = [&upload](unsigned &buffer, QByteArray &uploaded, const QByteArray &bytes) {
        if (buffer != 0 && bytes.isSharedWith(uploaded))
            return true;
        if (!upload(buffer, GL_ARRAY_BUFFER, bytes.constData(), bytes.size()))
            return false;
        uploaded = bytes;
        return true;
    };

    const MeshBufferInfo &mesh = slice.block->mesh;
    const QByteArray &vertices = area->vertexData();
    if ((mesh.vertexBuffer == 0 || mesh.indexBuffer == 0) && !vertices.isEmpty()
        && mesh.qualityLevel >= 0 && mesh.qualityLevel <= MapPrimitive::maxQuality) {
        own.block = *slice.block;
        MeshBufferInfo &ownMesh = own.block.mesh;
        unsigned &indexBuffer = m_indexBuffers[size_t(mesh.qualityLevel)];
        const std::vector<quint32> &indices = MapPrimitive::meshIndices(mesh.qualityLevel);
        if (indexBuffer == 0 && !indices.empty())
            upload(indexBuffer, GL_ELEMENT_ARRAY_BUFFER, indices.data(), qsizetype(indices.size() * sizeof(quint32)));
        if (indexBuffer && uploadBytes(own.vertex, own.uploadedVertices, vertices)) {
            ownMesh.vertexBuffer = own.vertex;
            ownMesh.vertexBytes = vertices.size();
            ownMesh.indexBuffer = indexBuffer;
            ownMesh.indexCount = int(indices.size());
            slice.block = &own.block;
        }
    }

    const MaskPolygonBuffers &masks = *slice.maskBuffers;
    const QByteArray &outputMask = area->outputMaskVertices();
    const QByteArray &inputMask = area->inputMaskVertices();
    const bool outputMissing = masks.outputBuffer == 0 && !outputMask.isEmpty();
    const bool inputMissing = masks.inputBuffer == 0 && !inputMask.isEmpty();
    if (outputMissing || inputMissing) {
        own.masks = masks;
        if (outputMissing && uploadBytes(own.outputMask, own.uploadedOutputMask, outputMask)) {
            own.masks.outputBuffer = own.outputMask;
            own.masks.outputBytes = outputMask.size();
        }
        if (inputMissing && uploadBytes(own.inputMask, own.uploadedInputMask, inputMask)) {
            own.masks.inputBuffer = own.inputMask;
            own.masks.inputBytes = inputMask.size();
        }
        slice.maskBuffers = &own.masks;
    }
}

void ProjectRenderScene::deleteOwnBuffers(OwnBuffers &own) const
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    for (unsigned *buffer : {&own.vertex, &own.outputMask, &own.inputMask}) {
        if (*buffer && context)
            context->functions()->glDeleteBuffers(1, buffer);
        *buffer = 0;
    }
    own.uploadedVertices.clear();
    own.uploadedOutputMask.clear();
    own.uploadedInputMask.clear();
}

Project *ProjectRenderScene::project() const
{
    return m_project.data();
}
