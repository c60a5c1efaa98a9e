/*
 * Turns a slice's corner polygons and masks into mesh data, mask polygons and GL vertex buffers.
 * The work runs in two stages, each behind its own dirty flag. updateGeometry computes edges,
 * blend zones, grid and mask polygons, then invalidates the appearance; updateAppearance
 * tessellates those polygons, uploads them and publishes the result under m_blockMutex. The second
 * stage reads what the first left behind, so it waits while the mesh is invalid.
 */
#include "model/Area.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/AreaSource.h"
#include "model/BlendProcessor.h"
#include "model/BoundedPolygon.h"
#include "model/ElementHost.h"
#include "model/ProcessorTypeIds.h"
#include "model/QOpenGLTrapezoidToArrayTessellator2.h"
#include "model/VectorMask.h"

#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>

#include <cmath>

namespace {

// A three-corner polygon gets its point 2 again, so that every slice is
// handled as a quad.
QPolygonF padToFour(QPolygonF polygon)
{
    if (polygon.size() == 3)
        polygon.append(polygon[2]);
    return polygon;
}

// The vertices of one side: every inverted record stands for the unit square
// minus the union of all inverted records, contributed once where the first
// inverted record stands; the others contribute their own polygons.
QByteArray tessellateSide(const QList<PolygonRecord> &records)
{
    QByteArray out;
    QPolygonF inverted;
    bool anyInverted = false;
    for (const PolygonRecord &record : records) {
        if (!record.inverted || record.polygon.isEmpty())
            continue;
        const QPolygonF polygon = boundedPolygon(record.polygon);
        inverted = anyInverted ? inverted.united(polygon) : polygon;
        anyInverted = true;
    }
    if (anyInverted) {
        // Subtracting the union once differs from complementing each record. With inverted
        // polygons over the left and the right quarter, this leaves the middle half, whereas two
        // separate complements would together cover the whole square.
        const QPolygonF square({{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}});
        inverted = square.subtracted(inverted);
    }
    bool combinedDone = false;
    for (const PolygonRecord &record : records) {
        if (record.inverted) {
            // For records plain A, inverted B, plain C, inverted D the output is A, then the
            // square minus B and D, then C.
            if (combinedDone || record.polygon.isEmpty())
                continue;
            combinedDone = true;
            QOpenGLTrapezoidToArrayTessellator2::appendPolygon(inverted, out);
        } else if (!record.polygon.isEmpty()) {
            QOpenGLTrapezoidToArrayTessellator2::appendPolygon(boundedPolygon(record.polygon), out);
        }
    }
    return out;
}

} // namespace

bool Area::updateGeometry()
{
    // m_geometryChanged tells whether the latest call did the work, so an idle call has to reset
    // it.
    if (!m_geometryDirty) {
        m_geometryChanged = false;
        return false;
    }
    updateOrientation(padToFour(m_outputPolygon));
    mesh().textureQuad = padToFour(absoluteInputPolygon());
    m_geometryChanged = true;
    buildEdges(padToFour(absoluteOutputPolygon()));
    // The zones are emptied first because they are refilled only from an active blend processor;
    // with none, or a bypassed one, they must stay empty.
    for (QPolygonF &zone : m_inputBlendZones)
        zone.clear();
    for (QPolygonF &zone : m_outputBlendZones)
        zone.clear();
    auto *blend = qobject_cast<BlendProcessor *>(m_processors.processor(QString::fromLatin1(ProcessorTypeIds::blend)));
    // The size has to be in place before processEdges runs, and the zones are fetched only after
    // it.
    if (blend)
        blend->setTargetSize(m_targetSize);
    m_processors.processEdges();
    if (blend && !blend->isBypassed()) {
        m_inputBlendZones = blend->inputBlendZones();
        m_outputBlendZones = blend->outputBlendZones();
    }
    buildGrid();
    // With an invalid mesh the dirty flag stays set, so the next call tries again. The return
    // value is still true, because the edges were rebuilt.
    if (!m_meshInvalid) {
        rebuildMaskPolygons();
        m_processors.processSecondPass();
        mesh().built = true;
        invalidateAppearance();
        m_geometryDirty = false;
        if (glReady())
            staleIcon();
    }
    return true;
}

void Area::rebuildMaskPolygons()
{
    const int steps = context() ? context()->bezierQuality() : 32;
    auto build = [this, steps](const QList<VectorMask *> &masks, QList<PolygonRecord> &out, bool inputMap) {
        out.clear();
        const QPolygonF quad = inputMap ? absoluteInputPolygon() : absoluteOutputPolygon();
        for (VectorMask *mask : masks) {
            PolygonRecord record;
            mask->polygoniseMask(record, steps);
            // Masks without absolute coordinates are mapped through toArea onto the polygon of
            // their own side, input or output.
            if (!mask->absoluteCoordinates.toBool()) {
                for (QPointF &p : record.polygon)
                    p = toArea(p, quad);
            }
            out.append(record);
        }
    };
    build(m_outputMasks, m_outputMaskPolygons, false);
    build(m_inputMasks, m_inputMaskPolygons, true);
}

bool Area::updateAppearance()
{
    if (!m_appearanceDirty)
        return true;
    // False means not yet: the flag stays set and a later call does the work.
    if (m_meshInvalid || !glReady())
        return false;
    // Cleared before the work, so that an invalidation raised during the calls below is not wiped
    // out afterwards.
    m_appearanceDirty = false;
    rebuildMaskBuffers();
    if (m_source && m_source->isLoaded() && !m_source->isGLReady() && context() && context()->canvasGLContext())
        m_source->createGLResources(context()->canvasGLContext());
    updateSourceLayers();
    return true;
}

void Area::rebuildMaskBuffers()
{
    MeshBufferInfo mesh;
    buildVertexBuffer(mesh, false);
    m_outputMaskVertices = tessellateSide(m_outputMaskPolygons);
    m_inputMaskVertices = tessellateSide(m_inputMaskPolygons);
    if (glFunctions()) {
        // An empty side keeps its old buffer contents; the byte count of 0 published below is what
        // marks it as having no vertices.
        if (!m_outputMaskVertices.isEmpty())
            uploadMaskBuffer(m_outputMaskVertices, m_outputMaskBuffer);
        if (!m_inputMaskVertices.isEmpty())
            uploadMaskBuffer(m_inputMaskVertices, m_inputMaskBuffer);
    }
    // Needed here as well as in uploadMaskBuffer, since a side that has just become empty uploads
    // nothing.
    setMaskFramebufferValid(0, false);
    setMaskFramebufferValid(1, false);
    // Taken only after the uploads, so this mutex is not held while uploadMaskBuffer waits for the
    // render lock.
    QMutexLocker lock(&m_blockMutex);
    m_renderBlock.mesh = mesh;
    m_maskBufferInfo.smooth = 1.0f;
    m_maskBufferInfo.outputBuffer = m_outputMaskBuffer;
    m_maskBufferInfo.outputBytes = m_outputMaskVertices.size();
    m_maskBufferInfo.inputBuffer = m_inputMaskBuffer;
    m_maskBufferInfo.inputBytes = m_inputMaskVertices.size();
}

void Area::uploadMaskBuffer(const QByteArray &bytes, unsigned int &buffer)
{
    QOpenGLFunctions_2_1 *gl = glFunctions();
    if (!gl)
        return;
    // GL work of the GUI thread: under the render lock, one thread in GL at a time.
    QMutexLocker lock(context() ? context()->renderLock() : nullptr);
    host()->makeCanvasContextCurrent();
    // The name is created on first use and kept by the caller through the reference; later uploads
    // replace the contents of the same buffer.
    if (buffer == 0)
        gl->glGenBuffers(1, &buffer);
    if (buffer == 0)
        qCDebug(lcMsg) << "Framebuffer creating is failed";
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl->glBufferData(GL_ARRAY_BUFFER, bytes.size(), bytes.constData(), GL_STREAM_DRAW);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    setMaskFramebufferValid(0, false);
    setMaskFramebufferValid(1, false);
}
