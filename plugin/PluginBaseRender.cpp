/*
 * Draws textured meshes, edge blends, masks and depth masks with OpenGL 2.1 client arrays and
 * shader programs. The renderers share one static set of entry points, programs, work framebuffers
 * and grid buffers, which the first initializeGL fills; the draw methods return early without it.
 * renderAreaWithShader chooses a program and hands the mesh to drawMesh, while renderKinectMask
 * can first filter its texture through two work textures, each pass reading one and writing the
 * other. Calls belong on the host thread with the host's context current.
 */
#include "plugin/PluginBaseRender.h"

#include "model/MeshIndices.h"
#include "plugin/PluginGLShader.h"
#include "render/agent/SlicePrograms.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

#include <cstring>
#include <vector>

// Resources of a static library register only when asked by name.
static void initPluginShaderResources()
{
    // The macro declares an external function and so must be expanded outside any namespace, which
    // keeps this helper out of the anonymous one below.
    Q_INIT_RESOURCE(pluginglsl);
}

namespace {

// Made once by the first initializeGL in the host's context; host thread only.
struct Shared : SlicePrograms<PluginGLShader>
{
    // Says that the set-up has been started, not that it succeeded. For that reason ready() also
    // asks whether the table is complete, and the draw methods check the program or buffer they
    // need.
    bool setUp = false;
    GLFunctionTable table;
    PluginGLShader *kinect = nullptr;
    struct
    {
        // GL reports -1 for a uniform the program does not have, and its glUniform calls ignore
        // that location.
        int maskTransform = -1, inputTexture = -1, levelNear = -1, levelFar = -1, flipX = -1;
        int levelCenter = -1, mode = -1, iteration = -1;
    } kinectLoc;
    // Texture i is the colour attachment of framebuffer i. The names stay 0 unless the kinect
    // program links, and the filter passes test for that.
    GLuint workFramebuffer[2] = {0, 0};
    GLuint workTexture[2] = {0, 0};
};

Shared &shared()
{
    static Shared s;
    return s;
}

QMutex s_setUpMutex;

bool ready(const Shared &s)
{
    return s.setUp && s.table.isComplete();
}

void setMultiplyBlend(GLFunctionTable &f)
{
    // The source colour is multiplied by what is already drawn, and alpha likewise: 0.5 over 0.8
    // gives 0.4, and 1 leaves the target as it was.
    f.glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_DST_ALPHA, GL_ZERO);
}

// Returns the program even when linking failed; the caller then finds isLinked() false. The log
// line is the only other sign of the failure.
PluginGLShader *buildProgram(const char *name, const char *failureLine)
{
    auto *program = new PluginGLShader;
    const QString base = QStringLiteral(":/GLSL/") + QLatin1String(name);
    program->loadFromFiles(base + ".vert", base + ".frag");
    if (!program->isLinked())
        qDebug().noquote() << failureLine << program->log();
    return program;
}

void setUpAreaProgram(Shared &s)
{
    s.area = buildProgram("renderArea", "Area shader link is failed:");
    s.area->bind();
    AreaProgram::resolve(s.area, s.areaLoc);
    s.area->release();
}

// The program that draws blocks with the switches of `key`: a copy with them
// compiled in (a software rasteriser runs every branch of the generic one for
// every pixel), or the generic program when the copy does not build.
const Shared::AreaVariant &areaVariant(Shared &s, int key)
{
    return s.areaVariantFor(key, [](const QByteArray &vertex, const QByteArray &fragment) -> PluginGLShader * {
        auto *program = new PluginGLShader;
        if (program->build(vertex, fragment))
            return program;
        qDebug().noquote() << "Area shader link is failed:" << program->log();
        delete program;
        return nullptr;
    });
}

void makeWorkFramebuffers(Shared &s)
{
    // The host may be drawing into a framebuffer of its own, so its binding is noted and put back
    // at the end instead of binding 0.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    for (int i = 0; i < 2; ++i) {
        glGenTextures(1, &s.workTexture[i]);
        glBindTexture(GL_TEXTURE_2D, s.workTexture[i]);
        // The null pointer allocates storage without filling it; the contents are undefined until
        // a pass has drawn into the texture.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, PluginBaseRender::workWidth, PluginBaseRender::workHeight, 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // GL's default minification filter expects mipmaps, and none are made here. Without this
        // setting the texture would be incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // A filter that samples beyond the border gets the edge texel instead of one wrapped round
        // from the opposite side.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        s.table.glGenFramebuffers(1, &s.workFramebuffer[i]);
        s.table.glBindFramebuffer(GL_FRAMEBUFFER, s.workFramebuffer[i]);
        s.table.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.workTexture[i], 0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    s.table.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
}

void makeGridBuffers(Shared &s)
{
    // The three levels are the range that renderMeshWireframe accepts for a mesh's qualityLevel.
    for (int level = 0; level < 3; ++level) {
        const std::vector<quint32> lines =
            MeshIndices::gridLines(MeshIndices::cellsOfLevel(level), MeshIndices::gridLineStep(level));
        s.table.glGenBuffers(1, &s.gridBuffer[level]);
        s.table.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.gridBuffer[level]);
        s.table.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(lines.size() * sizeof(quint32)), lines.data(),
                             GL_STATIC_DRAW);
        s.gridCount[level] = int(lines.size());
    }
    s.table.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

} // namespace

PluginBaseRender::PluginBaseRender(QObject *parent)
    : QObject(parent)
{
}

PluginBaseRender::~PluginBaseRender() = default;

GLFunctionTable *PluginBaseRender::gl()
{
    Shared &s = shared();
    // Null only before the first initializeGL. Afterwards the table is returned even when an entry
    // point is missing, so callers must still ask isComplete().
    return s.setUp ? &s.table : nullptr;
}

bool PluginBaseRender::programsReady()
{
    const Shared &s = shared();
    // ready() has to come first: with an incomplete table the set-up stops before any program is
    // made, and the pointers that follow could not be used. Past that point only kinect can be
    // null, so it alone has its own check.
    return ready(s) && s.area->isLinked() && s.imageMask->isLinked() && s.mask->isLinked()
           && s.blend->isLinked() && s.kinect && s.kinect->isLinked();
}

void PluginBaseRender::initializeGL()
{
    // Set for each renderer, including those that find the shared set-up already done and return
    // below.
    m_glReady = true;
    Shared &s = shared();
    QMutexLocker lock(&s_setUpMutex);
    if (s.setUp)
        return;
    s.setUp = true; // set first: a failing step never runs the set-up twice
    initPluginShaderResources();
    s.table.majorVersion = 2;
    s.table.minorVersion = 1;
    // Nothing may be built before this: the programs, framebuffers and buffers need the loaded
    // entry points. On an incomplete table the early return leaves the program pointers unset, and
    // ready() keeps the draw methods out.
    GLFunctionTable::load(&s.table, true);
    if (!s.table.isComplete()) {
        qDebug() << "OpenGL entry point is missing:" << s.table.firstMissing();
        return;
    }
    setUpAreaProgram(s);

    s.imageMask = buildProgram("renderImgMask", "Image mask shader link is failed:");
    s.mask = buildProgram("renderMask", "Mask shader link is failed:");
    s.blend = buildProgram("renderBlend", "Blending shader link is failed:");
    s.resolveMaskLocations();

    s.kinect = buildProgram("kinectMask", "kinectMask shader link is failed:");
    if (!s.kinect->isLinked()) {
        // Without it the set-up ends here: depth masks and the wireframe are not drawn.
        delete s.kinect;
        // The null pointer is what renderKinectMask and programsReady test. The work framebuffers
        // and grid buffers also keep the name 0, which the other users check.
        s.kinect = nullptr;
        return;
    }
    s.kinectLoc.maskTransform = s.kinect->uniformLocation("maskTransform");
    s.kinectLoc.inputTexture = s.kinect->uniformLocation("inputTexture");
    s.kinectLoc.levelNear = s.kinect->uniformLocation("levelNear");
    s.kinectLoc.levelFar = s.kinect->uniformLocation("levelFar");
    s.kinectLoc.flipX = s.kinect->uniformLocation("flipX");
    s.kinectLoc.levelCenter = s.kinect->uniformLocation("levelCenter");
    s.kinectLoc.mode = s.kinect->uniformLocation("mode");
    s.kinectLoc.iteration = s.kinect->uniformLocation("iteration");

    makeWorkFramebuffers(s);
    makeGridBuffers(s);
}

void PluginBaseRender::renderAreaWithShader(const AreaRenderBlock &data)
{
    Shared &s = shared();
    if (!ready(s) || !s.area)
        return;
    GLFunctionTable &f = s.table;
    PluginGLShader *p = s.area;
    const AreaLocations *locations = &s.areaLoc;
    const int key = AreaProgram::variantKey(data, m_multisample);
    // A negative key keeps the generic program. Program and locations are switched together,
    // because uniform locations hold only for the program they were asked from.
    if (key >= 0 && s.area->isLinked()) {
        const Shared::AreaVariant &variant = areaVariant(s, key);
        p = variant.program;
        locations = &variant.loc;
    }
    const AreaLocations &l = *locations;
    p->bind();

    // Limits the count to the four entries of targets: 7 layers bind 4, and a negative count binds
    // none.
    const int bound = qBound(0, data.layerCount, 4);
    GLenum targets[4] = {GL_TEXTURE_2D, GL_TEXTURE_2D, GL_TEXTURE_2D, GL_TEXTURE_2D};
    for (int k = 0; k < bound; ++k) {
        const SourceLayer &layer = data.layers[k];
        // A target of 0 stands for GL_TEXTURE_2D. The choice is remembered per unit so that the
        // clean-up unbinds the same target.
        targets[k] = layer.target ? GLenum(layer.target) : GLenum(GL_TEXTURE_2D);
        f.glActiveTexture(GL_TEXTURE0 + k);
        glEnable(targets[k]);
        glBindTexture(targets[k], layer.texture);
    }
    if (data.layerCount <= 0)
        glDisable(GL_TEXTURE_2D);
    AreaProgram::setUniforms(p, l, data, m_size, m_multisample);

    const GLuint extra[4] = {data.outMaskTexture, data.inMaskTexture, data.outOverlayTexture, data.inOverlayTexture};
    const int extraUnit[4] = {AreaLocations::OutMaskUnit, AreaLocations::InMaskUnit, AreaLocations::OutOverlayUnit,
                              AreaLocations::InOverlayUnit};
    for (int i = 0; i < 4; ++i) {
        if (!extra[i])
            continue;
        f.glActiveTexture(GL_TEXTURE0 + extraUnit[i]);
        glBindTexture(GL_TEXTURE_2D, extra[i]);
    }

    drawMesh(data.mesh);

    // All four extra units are cleaned, also those skipped above for want of a texture; clearing
    // an unused unit changes nothing the draw relied on.
    for (int i = 0; i < 4; ++i) {
        f.glActiveTexture(GL_TEXTURE0 + extraUnit[i]);
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    for (int k = bound - 1; k >= 0; --k) {
        f.glActiveTexture(GL_TEXTURE0 + k);
        glDisable(targets[k]);
        glBindTexture(targets[k], 0);
    }
    // With no layers the loop above does not run, and the active unit would remain the last of the
    // extra ones.
    f.glActiveTexture(GL_TEXTURE0);
    p->release();
}

void PluginBaseRender::drawMesh(const MeshBufferInfo &mesh)
{
    Shared &s = shared();
    if (!ready(s) || !mesh.vertexBuffer || !mesh.indexBuffer || mesh.indexCount <= 0)
        return;
    GLFunctionTable &f = s.table;
    // Keeps the caller's array pointers and enabled arrays, which the matching pop restores after
    // the draw.
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    f.glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // A vertex takes 16 bytes: two position floats, then two texture coordinates at offset 8. With
    // a buffer bound these pointers count as byte offsets into it, so the buffer must be bound
    // first.
    glVertexPointer(2, GL_FLOAT, 16, nullptr);
    glTexCoordPointer(2, GL_FLOAT, 16, reinterpret_cast<const void *>(8));
    f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indexBuffer);
    glDrawElements(GL_TRIANGLE_STRIP, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
    f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    f.glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopClientAttrib();
}

void PluginBaseRender::renderBlendEdges(const EdgeBlendCurves &block)
{
    Shared &s = shared();
    // A vertex takes 24 bytes, two position floats and four colour floats, and the first four
    // vertices are left out. A buffer of 480 bytes holds 20 vertices, so 16 are drawn as four
    // quads; 96 bytes or fewer draw nothing.
    const int vertices = block.quadBytes / 24 - 4;
    if (!ready(s) || !s.blend || !block.quadBuffer || vertices <= 0)
        return;
    GLFunctionTable &f = s.table;
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    s.blend->bind();
    s.setBlendUniforms(block);
    f.glBindBuffer(GL_ARRAY_BUFFER, GLuint(block.quadBuffer));
    glVertexPointer(2, GL_FLOAT, 24, nullptr);
    glColorPointer(4, GL_FLOAT, 24, reinterpret_cast<const void *>(8));
    setMultiplyBlend(f);
    glDrawArrays(GL_QUADS, 4, vertices);
    f.glBindBuffer(GL_ARRAY_BUFFER, 0);
    s.blend->release();
    glPopClientAttrib();
}

void PluginBaseRender::renderImageMask(const SceneMaskRecord &mask)
{
    Shared &s = shared();
    if (!ready(s) || !s.imageMask)
        return;
    static const GLfloat quad[8] = {1, 1, 1, 0, 0, 0, 0, 1};
    GLFunctionTable &f = s.table;
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    // The quad lies in client memory. With a buffer still bound, its address would be read as an
    // offset into that buffer.
    f.glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    s.imageMask->bind();
    s.imageMask->setUniformMatrix4(s.imageMaskLoc.maskTransform, mask.transform);
    s.setImageMaskUniforms(mask);
    f.glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, mask.texture);
    // The same unit square serves as positions and texture coordinates, so each corner shows its
    // own corner of the image.
    glVertexPointer(2, GL_FLOAT, 0, quad);
    glTexCoordPointer(2, GL_FLOAT, 0, quad);
    glDrawArrays(GL_QUADS, 0, 4);
    s.imageMask->release();
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopClientAttrib();
}

void PluginBaseRender::renderMaskPolygons(const MaskBufferInfo &buffers, bool inputSide, bool alphaMode)
{
    Shared &s = shared();
    if (!ready(s) || !s.mask)
        return;
    GLFunctionTable &f = s.table;
    const GLuint buffer = inputSide ? buffers.inputBuffer : buffers.outputBuffer;
    const int bytes = inputSide ? buffers.inputBytes : buffers.outputBytes;
    // Three floats make 12 bytes a vertex: 96 bytes give 8 vertices, or two quads. A zero or
    // negative size gives none.
    const int vertices = bytes > 0 ? bytes / 12 : 0;
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glEnableClientState(GL_VERTEX_ARRAY);
    s.mask->bind();
    s.mask->setUniformValue(s.maskLoc.smooth, buffers.smooth);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    s.mask->setUniformValue(s.maskLoc.alphaMode, GLint(alphaMode ? 1 : 0));
    // Without alphaMode the blend function in force at the call is kept.
    if (alphaMode)
        setMultiplyBlend(f);
    if (buffer && vertices > 0) {
        f.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glVertexPointer(3, GL_FLOAT, 12, nullptr);
        glDrawArrays(GL_QUADS, 0, vertices);
        f.glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    s.mask->release();
    glPopClientAttrib();
}

void PluginBaseRender::renderMeshWireframe(const AreaRenderBlock &block)
{
    Shared &s = shared();
    const int level = block.mesh.qualityLevel;
    if (!ready(s) || level < 0 || level > 2 || !s.gridBuffer[level] || !block.mesh.vertexBuffer)
        return;
    // The grid lines reach every point of the level's grid.
    const qint64 points = qint64(MeshIndices::cellsOfLevel(level) + 1) * (MeshIndices::cellsOfLevel(level) + 1);
    // Each point takes 16 bytes. If a level had 10 cells a side, its 11 x 11 = 121 points would
    // need 1936 bytes; with a smaller buffer the grid's indices would read past its end.
    if (block.mesh.vertexBytes < points * 16)
        return;
    GLFunctionTable &f = s.table;
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glLineWidth(1.5f);
    glColor4f(1, 1, 1, 1);
    f.glBindBuffer(GL_ARRAY_BUFFER, block.mesh.vertexBuffer);
    glVertexPointer(2, GL_FLOAT, 16, nullptr);
    f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.gridBuffer[level]);
    glDrawElements(GL_LINE_STRIP, s.gridCount[level], GL_UNSIGNED_INT, nullptr);
    f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    f.glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Client attributes do not include polygon mode, line width or smoothing, so these are set
    // back to GL's defaults by hand.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glLineWidth(1.0f);
    glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
    glDisable(GL_LINE_SMOOTH);
    glPopClientAttrib();
}

// The median filter runs first and the blur works on its result; each replaces the texture that
// the final draw uses. That draw goes to the mesh when grid is set and a mesh is given, else to a
// unit square.
void PluginBaseRender::renderKinectMask(bool grid, bool sameOrientation, const SceneMaskRecord &mask,
                                        const MeshBufferInfo *mesh)
{
    Shared &s = shared();
    if (!ready(s) || !s.kinect)
        return;
    GLFunctionTable &f = s.table;
    PluginGLShader *p = s.kinect;
    auto setLevels = [&] {
        p->bind();
        p->setUniformValue(s.kinectLoc.inputTexture, GLint(0));
        p->setUniformMatrix4(s.kinectLoc.maskTransform, mask.transform);
        p->setUniformValue(s.kinectLoc.mode, GLint((mask.flags & SceneMaskRecord::InvertTones) ? 1 : 0));
        p->setUniformValue(s.kinectLoc.flipX, GLint((mask.flags & SceneMaskRecord::MirrorX) ? 1 : 0));
        p->setUniformValue(s.kinectLoc.levelNear, mask.levelNear);
        p->setUniformValue(s.kinectLoc.levelFar, mask.levelFar);
        // The centre is passed inverted: 0.3 in the record reaches the shader as 0.7.
        p->setUniformValue(s.kinectLoc.levelCenter, 1.0f - mask.levelCenter);
    };
    // This also binds the program. kinectPass does not bind it, so it must be bound before the
    // filter passes start.
    setLevels();
    // The iteration uniform is -1 for the texture as it came and 1000 once a filter has run; the
    // passes themselves put their own numbers in it.
    p->setUniformValue(s.kinectLoc.iteration, GLint(-1));

    GLuint texture = mask.texture;
    if (mask.flags & SceneMaskRecord::Median) {
        texture = kinectMedianPasses(texture);
        setLevels();
        p->setUniformValue(s.kinectLoc.iteration, GLint(1000));
    }
    if (mask.blurPasses > 0) {
        texture = kinectBlurPasses(texture, mask.blurPasses);
        setLevels();
        p->setUniformValue(s.kinectLoc.iteration, GLint(1000));
    }

    if (grid && mesh) {
        f.glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        drawMesh(*mesh);
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    } else {
        static const GLfloat coords[8] = {1, 0, 1, 1, 0, 1, 0, 0};
        // The square with y mirrored: texture corner (1,0) lands at (1,1) and (0,1) at (0,0),
        // which turns the image upside down.
        static const GLfloat flipped[8] = {1, 1, 1, 0, 0, 0, 0, 1};
        glBindTexture(GL_TEXTURE_2D, texture);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        f.glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnable(GL_TEXTURE_2D);
        f.glActiveTexture(GL_TEXTURE0);
        glTexCoordPointer(2, GL_FLOAT, 0, coords);
        glVertexPointer(2, GL_FLOAT, 0, sameOrientation ? coords : flipped);
        glDrawArrays(GL_QUADS, 0, 4);
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        glPopClientAttrib();
    }
    p->release();
}

// Depends on the quad arrays, matrices and viewport of a living WorkPasses. The source must not be
// the target's own texture, since reading a texture while drawing into it is undefined in GL.
void PluginBaseRender::kinectPass(GLuint source, int iteration, int target)
{
    Shared &s = shared();
    glBindTexture(GL_TEXTURE_2D, source);
    s.kinect->setUniformValue(s.kinectLoc.iteration, GLint(iteration));
    s.table.glBindFramebuffer(GL_FRAMEBUFFER, s.workFramebuffer[target & 1]);
    glDrawArrays(GL_QUADS, 0, 4);
}

namespace {

// The shared set-up and clean-up of the depth-mask work passes.
class WorkPasses
{
public:
    explicit WorkPasses(Shared &s)
        : m_s(s)
    {
        // Static because GL keeps only the pointer and reads the values at each draw, long after
        // this constructor has returned.
        static const GLfloat quad[8] = {1, 0, 1, 1, 0, 1, 0, 0};
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &m_previous);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        s.table.glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, quad);
        glTexCoordPointer(2, GL_FLOAT, 0, quad);
        glEnable(GL_TEXTURE_2D);
        s.table.glActiveTexture(GL_TEXTURE0);
        // Saves the viewport alone. Texturing, blending and the framebuffer are handled one by one
        // in the destructor.
        glPushAttrib(GL_VIEWPORT_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, PluginBaseRender::workWidth, 0, PluginBaseRender::workHeight, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        // Under the projection above, this stretches the unit quad over the whole work texture:
        // (1,1) goes to (workWidth, workHeight).
        glScalef(PluginBaseRender::workWidth, PluginBaseRender::workHeight, 1);
        glViewport(0, 0, PluginBaseRender::workWidth, PluginBaseRender::workHeight);
        glDisable(GL_BLEND);
    }
    ~WorkPasses()
    {
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        // Popping the projection leaves that matrix stack selected, so the model-view mode is
        // chosen again for the drawing that follows.
        glMatrixMode(GL_MODELVIEW);
        glPopAttrib();
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
        glPopClientAttrib();
        // The constructor turned blending off so that passes overwrite their target; it is turned
        // on here for the mask's final draw.
        glEnable(GL_BLEND);
        m_s.table.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_previous));
    }

private:
    Shared &m_s;
    GLint m_previous = 0;
};

} // namespace

// The passes write work textures 0, 1 and 0 in turn, so the result is in texture 0, and
// kinectBlurPasses chooses its first pass by that. When the work framebuffers were not made, the
// input is returned unfiltered.
GLuint PluginBaseRender::kinectMedianPasses(GLuint texture)
{
    Shared &s = shared();
    if (!ready(s) || !s.kinect || !s.workFramebuffer[0])
        return texture;
    WorkPasses passes(s);
    kinectPass(texture, 0, 0);
    kinectPass(s.workTexture[0], 888, 1);
    kinectPass(s.workTexture[1], 889, 0);
    return s.workTexture[0];
}

GLuint PluginBaseRender::kinectBlurPasses(GLuint texture, int count)
{
    Shared &s = shared();
    if (!ready(s) || !s.kinect || !s.workFramebuffer[0])
        return texture;
    // Passes beyond a few dozen change nothing visible; a hostile count must
    // not stall the host's frame.
    count = qMin(count, 64);
    WorkPasses passes(s);
    // After the median the source is work texture 0, which pass 0 would draw into, so the blur
    // then starts at pass 1.
    const int first = texture == s.workTexture[0] ? 1 : 0;
    GLuint source = texture;
    // The pass number's parity picks the target. With count 2, an unfiltered texture gets passes
    // 0, 1 and 2 into textures 0, 1 and 0; after the median only passes 1 and 2 run, into 1 and 0.
    // At least one pass runs in either case.
    for (int k = first; k <= qMax(count, first); ++k) {
        kinectPass(source, k, k % 2);
        // The texture just written is read next, and as k changes parity each time, the next pass
        // writes the other one.
        source = s.workTexture[k % 2];
    }
    return source;
}
