/*
 * Turns the two polygons into a drawable mesh. updateGeometry() lays points along the output
 * edges, lets the processor chain work on them, fills the grid between them and traces its
 * outline; buildVertexBuffer() later joins grid positions with texture coordinates and uploads
 * them. Row 0 of the grid is the bottom edge throughout. The index buffers are shared by all items
 * and come from initMeshIndexBuffers(), which has to run before any upload.
 */
#include "model/MapPrimitive.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/ElementHost.h"
#include "model/MeshIndices.h"

#include <QLineF>
#include <QMutexLocker>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_1>

#include <cmath>
#include <cstring>

namespace {

// Shared by all items; built once by initMeshIndexBuffers in the GUI thread.
struct MeshIndexState
{
    // True once initMeshIndexBuffers() has been entered, even with null functions; test the
    // functions pointer to learn whether GL calls are possible.
    bool glReady = false;
    QOpenGLFunctions_2_1 *functions = nullptr;
    std::vector<quint32> indices[3];
    unsigned int buffers[3] = {0, 0, 0};
};

MeshIndexState &indexState()
{
    static MeshIndexState state;
    return state;
}

bool usablePoint(const QPointF &p)
{
    const double x = p.x();
    const double y = p.y();
    return !std::isnan(x) && !std::isnan(y) && x >= -1000 && x <= 1000 && y >= -1000 && y <= 1000;
}

} // namespace

void MapPrimitive::updateOrientation(const QPolygonF &output)
{
    const int k = qMin(m_cornerCount, int(output.size()));
    if (k < 3)
        return;
    // The leftmost corner lies on the convex hull, so the turn there gives the orientation even of
    // a concave quad. For the unit square that is corner 0 at (0, 1), with next (1, 1) and
    // previous (0, 0): 1 * -1 - 0 * 0 = -1, which is clockwise with y pointing up.
    int b = 0;
    for (int i = 1; i < k; ++i) {
        if (output[i].x() < output[b].x())
            b = i;
    }
    const QPointF base = output[b];
    const QPointF next = output[(b + 1) % k];
    const QPointF prev = output[(b + k - 1) % k];
    m_clockwise = ((next.x() - base.x()) * (prev.y() - base.y()) - (next.y() - base.y()) * (prev.x() - base.x()))
                  < 0;
}

// Returns whether a rebuild ran, not whether it succeeded. After an invalid mesh the dirty flag
// stays set, so the next call tries again.
bool MapPrimitive::updateGeometry()
{
    if (!m_geometryDirty)
        return false;
    updateOrientation(m_outputPolygon);
    mesh().textureQuad = absoluteInputPolygon();
    QPolygonF closed = absoluteOutputPolygon();
    // Closing the outline gives a triangle a fourth point equal to its first, which buildEdges()
    // takes as corner 3. A quad's fifth point goes unread there.
    if (!closed.isEmpty())
        closed.append(closed.first());
    buildEdges(closed);
    // Must come between the two builds: the grid is spanned from the edges as the chain leaves
    // them.
    m_processors.processEdges();
    buildGrid();
    if (!m_meshInvalid) {
        m_processors.processSecondPass();
        mesh().built = true;
        staleIcon();
        m_geometryDirty = false;
    }
    return true;
}

void MapPrimitive::buildEdges(const QPolygonF &closedOutput)
{
    const int n = subdivisions();
    mesh().columns = n + 1;
    mesh().rows = n + 1;
    QPointF o[4];
    for (int i = 0; i < 4; ++i)
        o[i] = i < closedOutput.size() ? closedOutput[i] : QPointF();
    auto along = [n](const QPointF &from, const QPointF &to, int i) {
        return QPointF((to.x() - from.x()) / n * i + from.x(), (to.y() - from.y()) / n * i + from.y());
    };
    // Left and right edges run bottom to top, top and bottom edges left to right, each with n + 1
    // points. With n = 4, step 1 lies a quarter of the way along.
    for (int i = 0; i <= n; ++i) {
        mesh().leftEdge[i] = along(o[3], o[0], i);
        mesh().rightEdge[i] = along(o[2], o[1], i);
        mesh().topEdge[i] = along(o[0], o[1], i);
        mesh().bottomEdge[i] = along(o[3], o[2], i);
    }
}

void MapPrimitive::buildGrid()
{
    const int n = subdivisions();
    // Cleared before any point is tested and before the chain runs, so a markMeshInvalid() from a
    // processor survives until updateGeometry() looks at the flag.
    m_meshInvalid = false;
    for (int r = 0; r <= n; ++r) {
        const QPointF left = mesh().leftEdge[r];
        const QPointF right = mesh().rightEdge[r];
        const QPointF step = (right - left) / n;
        float length = 0.0f;
        for (int c = 0; c <= n; ++c) {
            // Rows are straight lines between the left and right edges; the top and bottom edges
            // are not read here.
            const QPointF p = left + step * c;
            QPointF &slot = mesh().at(r, c);
            if (usablePoint(p)) {
                slot = p;
            } else {
                slot = QPointF(1000, 1000);
                m_meshInvalid = true;
            }
            // Lengths are summed before applyToMesh() below, so they measure the grid as it was
            // before the chain bends it.
            if (c > 0)
                length += float(QLineF(mesh().at(r, c - 1), slot).length());
        }
        mesh().rowLengths[r] = length;
    }
    for (int c = 0; c <= n; ++c) {
        float length = 0.0f;
        for (int r = 1; r <= n; ++r)
            length += float(QLineF(mesh().at(r - 1, c), mesh().at(r, c)).length());
        mesh().columnLengths[c] = length;
    }

    m_processors.applyToMesh(mesh().grid);

    // Four sides of n points, each corner counted once: 64 points for n = 16. At an unchanged size
    // the record is kept and only its points are overwritten.
    if (m_outline.polygon.size() != 4 * n) {
        m_outline = PolygonRecord();
        m_outline.polygon.resize(4 * n);
    }
    // Walks clockwise from the left top: top row, right side, bottom row, left side. Each run
    // stops one short of the corner that starts the next.
    int i = 0;
    for (int c = 0; c < n; ++c)
        m_outline.polygon[i++] = mesh().at(n, c);
    for (int r = n; r >= 1; --r)
        m_outline.polygon[i++] = mesh().at(r, n);
    for (int c = n; c >= 1; --c)
        m_outline.polygon[i++] = mesh().at(0, c);
    for (int r = 0; r < n; ++r)
        m_outline.polygon[i++] = mesh().at(r, 0);
}

void MapPrimitive::buildVertexData(bool flip)
{
    const int n = subdivisions();
    const int count = (n + 1) * (n + 1);
    // Four floats per point: x, y, s, t. With n = 16 that is 289 points and 4624 bytes.
    m_vertexData.resize(count * 16);
    QPointF a[4];
    const QPolygonF &quad = mesh().textureQuad;
    for (int i = 0; i < 4; ++i) {
        if (i < quad.size())
            a[i] = quad[i];
        else if (!quad.isEmpty())
            a[i] = quad[qMin(2, int(quad.size()) - 1)]; // three corners: the third repeated
    }
    float *out = reinterpret_cast<float *>(m_vertexData.data());
    for (int r = 0; r <= n; ++r) {
        // Row 0 starts at the bottom corners 3 and 2, matching the grid. For a full unit square
        // with n = 16, row 4 and column 8 give (0.5, 0.25), and flip turns the 0.25 into 0.75.
        const QPointF left = a[3] + (a[0] - a[3]) * r / n;
        const QPointF right = a[2] + (a[1] - a[2]) * r / n;
        for (int c = 0; c <= n; ++c) {
            const QPointF &p = mesh().at(r, c);
            const QPointF st = left + (right - left) * c / n;
            *out++ = float(p.x());
            *out++ = float(p.y());
            *out++ = float(st.x());
            *out++ = float(flip ? 1.0 - st.y() : st.y());
        }
    }
}

void MapPrimitive::buildVertexBuffer(MeshBufferInfo &info, bool flip)
{
    buildVertexData(flip);
    if (indexState().functions)
        updateGLVertexBuffer(m_vertexData.constData(), m_vertexData.size());
    info.qualityLevel = m_quality;
    info.indexCount = indexCount(m_quality);
    info.indexBuffer = indexBuffer(m_quality);
    info.vertexBytes = m_vertexData.size();
    // Read after the upload, since the first upload is what creates the buffer name. Without GL it
    // stays 0.
    info.vertexBuffer = m_vertexBuffer;
}

void MapPrimitive::updateGLVertexBuffer(const char *data, int size)
{
    QOpenGLFunctions_2_1 *gl = indexState().functions;
    if (!gl)
        return;
    // GL work of the GUI thread: under the render lock, one thread in GL at a time.
    QMutexLocker lock(context() ? context()->renderLock() : nullptr);
    // Needed before any GL call below, and done under the lock so that no other thread holding it
    // is in GL meanwhile.
    host()->makeCanvasContextCurrent();
    if (m_vertexBuffer == 0)
        gl->glGenBuffers(1, &m_vertexBuffer);
    if (m_vertexBuffer == 0) {
        qCWarning(lcMsg) << "Area::updateGLVertexBuffer: Framebuffer creating is failed";
        invalidateAppearance();
        return;
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    // Replaces the whole store, so the size may differ from the last upload after a quality
    // change.
    gl->glBufferData(GL_ARRAY_BUFFER, size, data, GL_STREAM_DRAW);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void MapPrimitive::releaseGL()
{
    QOpenGLFunctions_2_1 *gl = indexState().functions;
    if (!gl || host()->closing())
        return;
    // With nothing to free, the lock and the context switch are spared.
    if (m_vertexBuffer == 0 && !m_maskFramebuffer[0] && !m_maskFramebuffer[1])
        return;
    QMutexLocker lock(context() ? context()->renderLock() : nullptr);
    host()->makeCanvasContextCurrent();
    // Iterates by reference so that the member slots themselves become null; deleting a
    // framebuffer object needs the context made current above.
    for (QOpenGLFramebufferObject *&fbo : m_maskFramebuffer) {
        delete fbo;
        fbo = nullptr;
    }
    if (m_vertexBuffer) {
        gl->glDeleteBuffers(1, &m_vertexBuffer);
        m_vertexBuffer = 0;
    }
}

void MapPrimitive::initMeshIndexBuffers(QOpenGLFunctions_2_1 *functions)
{
    MeshIndexState &state = indexState();
    state.glReady = true;
    state.functions = functions;
    for (int level = 0; level <= maxQuality; ++level) {
        // Filled even without GL, so meshIndices() works then too. A repeated call reuses the
        // buffer names and replaces their contents.
        state.indices[level] = MeshIndices::strip(subdivisions(level));
        if (!functions)
            continue;
        if (state.buffers[level] == 0)
            functions->glGenBuffers(1, &state.buffers[level]);
        functions->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, state.buffers[level]);
        functions->glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                                GLsizeiptr(state.indices[level].size() * sizeof(quint32)),
                                state.indices[level].data(), GL_STREAM_DRAW);
        functions->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}

bool MapPrimitive::glReady()
{
    return indexState().glReady;
}

QOpenGLFunctions_2_1 *MapPrimitive::glFunctions()
{
    return indexState().functions;
}

const std::vector<quint32> &MapPrimitive::meshIndices(int level)
{
    return indexState().indices[qBound(0, level, maxQuality)];
}

// Computed from the level, so it is valid before initMeshIndexBuffers(), when meshIndices() is
// still empty and indexBuffer() still returns 0. By the header's formula level 0 (n = 4) gives 32
// + 16 - 2 = 46.
int MapPrimitive::indexCount(int level)
{
    return MeshIndices::stripCount(subdivisions(qBound(0, level, maxQuality)));
}

unsigned int MapPrimitive::indexBuffer(int level)
{
    return indexState().buffers[qBound(0, level, maxQuality)];
}
