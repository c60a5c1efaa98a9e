// The drawing operations of BaseRender: one slice, or one of its masks or
// guides, into whatever target is bound.
#include "render/BaseRender.h"

#include "app/LogCategory.h"
#include "render/BaseRenderShared.h"
#include "render/GLShader.h"
#include "render/TestPatterns.h"

#include <QImage>
#include <QLineF>

#include <cstring>

namespace {

// The target becomes source times target, for colour and alpha alike: a mask value of 0.5 under a
// ramp value of 0.5 ends at 0.25, and overlapping masks can only darken. This sets the function
// alone; GL_BLEND must be enabled elsewhere.
void setMultiplyBlend(KorboOpenGLFunctions *f)
{
    f->glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_DST_ALPHA, GL_ZERO);
}

// The area program with the switches of `key` compiled in; the generic
// program (switches as uniforms) when that copy does not build.
BaseRenderShared::AreaVariant areaVariant(BaseRenderShared &s, int key)
{
    // Held while a copy is compiled as well, so two render threads asking for the same key cannot
    // build it at the same time.
    QMutexLocker lock(&s.areaVariantMutex);
    return s.areaVariantFor(key, [](const QByteArray &vertex, const QByteArray &fragment) -> GLShader * {
        auto *program = new GLShader;
        if (program->buildFromSources(vertex, fragment))
            return program;
        qCDebug(lcMsg).noquote() << "Area shader link is failed:" << program->log();
        // Nobody else holds the failed program yet, so it is deleted here, once its log has been
        // written.
        delete program;
        return nullptr;
    });
}

} // namespace

GLShader *BaseRender::areaProgramFor(const AreaShaderData &data, bool smoothMasks)
{
    BaseRenderShared &s = BaseRenderShared::instance();
    // Without a linked generic program no copy is tried. The result may therefore be null or
    // unlinked, and the caller has to check for both.
    if (!s.area || !s.area->isLinked())
        return s.area;
    // A negative key means the block has no copy of its own and is drawn by the generic program;
    // drawAreaInRun() makes the same choice.
    const int key = AreaProgram::variantKey(data, smoothMasks);
    return key >= 0 ? areaVariant(s, key).program : s.area;
}

// A run of one slice. It must not be called while a run is open: beginAreaRun() resets m_run, and
// the bindings the open run still has to undo would be forgotten.
void BaseRender::renderAreaWithShader(const AreaShaderData &data)
{
    beginAreaRun();
    drawAreaInRun(data);
    endAreaRun();
}

void BaseRender::setOutMaskPlace(const QPointF &scale, const QPointF &offset)
{
    // Scale is kept as its difference from 1, so the default place is four zeros, the same as the
    // member's initial value. Scale 2 with offset 0.25 is stored as 1 and 0.25.
    m_outMaskShift[0] = float(scale.x() - 1.0);
    m_outMaskShift[1] = float(scale.y() - 1.0);
    m_outMaskShift[2] = float(offset.x());
    m_outMaskShift[3] = float(offset.y());
}

// The offsets stay in force for later draws and later runs until they are set again. The output
// pair is added to the offset of setOutMaskPlace() at each draw: a place offset of 0.125 and a
// mask offset of 0.25 reach the program as 0.375. The input pair is passed as it is.
void BaseRender::setMaskOffsets(const QPointF &outOffset, const QPointF &inOffset)
{
    m_maskOffsets[0] = float(outOffset.x());
    m_maskOffsets[1] = float(outOffset.y());
    m_maskOffsets[2] = float(inOffset.x());
    m_maskOffsets[3] = float(inOffset.y());
}

// Skips the GL call when the run already has that unit active. The cached number holds only as
// long as every unit change within a run comes through here; it starts at -1, so the first request
// always reaches GL.
void BaseRender::setActiveUnit(int unit)
{
    if (m_run.activeUnit == unit)
        return;
    gl()->glActiveTexture(GL_TEXTURE0 + unit);
    m_run.activeUnit = unit;
}

void BaseRender::beginAreaRun()
{
    // A fresh record says that nothing is bound on any unit. Since draws skip whatever the record
    // shows as already in place, the caller must hand over the layer, mask and overlay units
    // empty; a texture left there would not be cleared for a slice that has none.
    m_run = AreaRun();
    KorboOpenGLFunctions *f = gl();
    // The run stays closed without the function table, which turns the draws and endAreaRun() into
    // no-ops.
    if (!f)
        return;
    m_run.open = true;
    // Balanced by the pop in endAreaRun(). The client attribute stack is shallow, so a run that is
    // never ended soon makes later pushes fail.
    f->glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    // glTexCoordPointer and the texture coordinate switch act on the active client unit, which the
    // caller may have left elsewhere.
    f->glClientActiveTexture(GL_TEXTURE0);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}

void BaseRender::drawAreaInRun(const AreaShaderData &data)
{
    BaseRenderShared &s = BaseRenderShared::instance();
    KorboOpenGLFunctions *f = s.gl;
    if (!m_run.open || !f || !s.area || !s.area->isLinked())
        return;
    const int key = AreaProgram::variantKey(data, m_smoothMasks);
    // The key is compared first so that a run of alike slices takes the variant lock and copies
    // the locations once. The program and its locations change together, because a uniform
    // location is valid only for the program it was asked from.
    if (key != m_run.variantKey || !m_run.variant) {
        if (key >= 0) {
            const BaseRenderShared::AreaVariant variant = areaVariant(s, key);
            m_run.variant = variant.program;
            m_run.locations = variant.loc;
        } else {
            m_run.variant = s.area;
            m_run.locations = s.areaLoc;
        }
        m_run.variantKey = key;
        m_run.program = nullptr; // making a copy binds and releases it
    }
    GLShader *p = m_run.variant;
    if (m_run.program != p) {
        p->bind();
        m_run.program = p;
    }
    m_run.drew = true;

    // Every unit ends up as a separate draw would find it: the slice's layers
    // and masks bound, units it does not use empty.
    const int bound = qBound(0, data.layerCount, 4);
    for (int k = 0; k < 4; ++k) {
        // A layer that names no target counts as a plain 2-D texture; 0 is kept for a unit without
        // a layer.
        const GLenum target = k < bound ? (data.layers[k].target ? GLenum(data.layers[k].target)
                                                                 : GLenum(GL_TEXTURE_2D))
                                        : GLenum(0);
        const GLuint texture = k < bound ? data.layers[k].texture : 0;
        // Going from a slice with two layers to one with a single layer, unit 1 changes from
        // GL_TEXTURE_2D to 0 and is switched off and unbound, while unit 0 is touched only if its
        // texture differs. Each target of a unit has its own binding, so the old target must be
        // cleared before a different one is enabled.
        if (m_run.layerTarget[k] != target) {
            setActiveUnit(k);
            if (m_run.layerTarget[k]) {
                f->glDisable(m_run.layerTarget[k]);
                f->glBindTexture(m_run.layerTarget[k], 0);
            }
            if (target) {
                f->glEnable(target);
                f->glBindTexture(target, texture);
            }
            m_run.layerTarget[k] = target;
            m_run.layerTexture[k] = texture;
        } else if (target && m_run.layerTexture[k] != texture) {
            setActiveUnit(k);
            f->glBindTexture(target, texture);
            m_run.layerTexture[k] = texture;
        }
    }
    if (data.layerCount <= 0) {
        // Texturing off where the caller left the active unit (unit 0 after a draw).
        if (m_run.activeUnit >= 0)
            setActiveUnit(0);
        f->glDisable(GL_TEXTURE_2D);
    }
    // Runs for each slice, even when the program stays bound, because the values belong to the
    // slice and uniforms persist in a program from draw to draw.
    AreaProgram::setUniforms(p, m_run.locations, data, m_size, m_smoothMasks);
    // The programs are shared with every other renderer: each draw sets its own place.
    p->setUniformValue(m_run.locations.outMaskShift, m_outMaskShift[0], m_outMaskShift[1],
                       m_outMaskShift[2] + m_maskOffsets[0], m_outMaskShift[3] + m_maskOffsets[1]);
    if (m_run.locations.inMaskShift >= 0)
        p->setUniformValue(m_run.locations.inMaskShift, m_maskOffsets[2], m_maskOffsets[3]);

    // The two arrays are matched by index, and m_run.extraTexture uses the same order.
    // endAreaRun() repeats the unit list, so a new texture has to be added there as well.
    const GLuint extra[4] = {data.outMaskTexture, data.inMaskTexture, data.outOverlayTexture,
                             data.inOverlayTexture};
    const int extraUnit[4] = {AreaLocations::OutMaskUnit, AreaLocations::InMaskUnit,
                              AreaLocations::OutOverlayUnit, AreaLocations::InOverlayUnit};
    for (int i = 0; i < 4; ++i) {
        if (m_run.extraTexture[i] == extra[i])
            continue;
        setActiveUnit(extraUnit[i]);
        f->glBindTexture(GL_TEXTURE_2D, extra[i]);
        m_run.extraTexture[i] = extra[i];
    }

    const MeshBufferInfo &mesh = data.mesh;
    // A slice without a mesh leaves here with its textures already bound. They are in the run's
    // record, so the next slice or endAreaRun() still clears them.
    if (!mesh.vertexBuffer || !mesh.indexBuffer || mesh.indexCount <= 0)
        return;
    f->glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
    // Each vertex is four floats, 16 bytes: the position at byte 0 and the texture coordinates at
    // byte 8. With a buffer bound, the pointer arguments are byte offsets into it, which is why
    // the buffer is bound first.
    f->glVertexPointer(2, GL_FLOAT, 16, nullptr);
    f->glTexCoordPointer(2, GL_FLOAT, 16, reinterpret_cast<const void *>(8));
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indexBuffer);
    f->glDrawElements(GL_TRIANGLE_STRIP, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
    // A software rasteriser holds every triangle of the frame in memory until
    // it rasterises them; handing the driver about 8000 at a time keeps
    // that memory small and in cache, and lets it rasterise while the next
    // slices are set up.
    const int every = 16384;
    m_run.pendingIndices += mesh.indexCount;
    // With slices of 6000 indices the count goes 6000, 12000, 18000, so the third slice triggers
    // the flush and counting restarts at 0.
    if (m_run.pendingIndices >= every) {
        f->glFlush();
        m_run.pendingIndices = 0;
    }
}

void BaseRender::endAreaRun()
{
    KorboOpenGLFunctions *f = gl();
    if (!m_run.open || !f)
        return;
    // A run in which nothing was drawn has changed only client state, and the pop below restores
    // that.
    if (m_run.drew) {
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        const int extraUnit[4] = {AreaLocations::OutMaskUnit, AreaLocations::InMaskUnit,
                                  AreaLocations::OutOverlayUnit, AreaLocations::InOverlayUnit};
        for (int i = 0; i < 4; ++i) {
            // Bypasses setActiveUnit(), which is harmless here because the run's record is thrown
            // away at the end.
            f->glActiveTexture(GL_TEXTURE0 + extraUnit[i]);
            f->glDisable(GL_TEXTURE_2D);
            f->glBindTexture(GL_TEXTURE_2D, 0);
        }
        for (int k = 3; k >= 0; --k) {
            // Target 0 marks a unit the last slice left empty, so there is nothing to undo.
            if (!m_run.layerTarget[k])
                continue;
            f->glActiveTexture(GL_TEXTURE0 + k);
            f->glDisable(m_run.layerTarget[k]);
            f->glBindTexture(m_run.layerTarget[k], 0);
        }
        f->glActiveTexture(GL_TEXTURE0);
        if (m_run.program)
            m_run.program->release();
    }
    f->glPopClientAttrib();
    // Closes the run, so a stray second endAreaRun() returns early instead of popping client state
    // that belongs to someone else.
    m_run = AreaRun();
}

// Draws with whatever program and textures the caller has bound and sets none of its own. The
// vertex layout is the one drawAreaInRun() reads, so a change to it has to be made in both places.
void BaseRender::drawMesh(const MeshBufferInfo &mesh)
{
    KorboOpenGLFunctions *f = gl();
    if (!f || !mesh.vertexBuffer || !mesh.indexBuffer || mesh.indexCount <= 0)
        return;
    f->glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    f->glClientActiveTexture(GL_TEXTURE0);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    f->glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
    f->glVertexPointer(2, GL_FLOAT, 16, nullptr);
    f->glTexCoordPointer(2, GL_FLOAT, 16, reinterpret_cast<const void *>(8));
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indexBuffer);
    f->glDrawElements(GL_TRIANGLE_STRIP, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glPopClientAttrib();
}

void BaseRender::renderBlendEdges(const BlendQuads &quads, const EdgeBlendCurves &curves)
{
    BaseRenderShared &s = BaseRenderShared::instance();
    KorboOpenGLFunctions *f = s.gl;
    if (!f || !s.blend || !s.blend->isLinked())
        return;
    f->glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    // The colours and points below live in client memory. With a buffer still bound, GL would take
    // their addresses as offsets into that buffer.
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glEnableClientState(GL_COLOR_ARRAY);
    f->glDisable(GL_TEXTURE_2D);
    s.blend->bind();
    s.setBlendUniforms(curves);
    // Quads multiply into the mask one after another, so where two edges meet in a corner both
    // ramps count. The caller must have GL_BLEND enabled.
    setMultiplyBlend(f);
    // The edge side of each quad (its first two points) is fully faded.
    static const GLfloat colours[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1};
    f->glColorPointer(4, GL_FLOAT, 0, colours);
    for (const QPolygonF &quad : quads) {
        if (quad.size() < 4)
            continue;
        GLfloat points[8];
        for (int i = 0; i < 4; ++i) {
            points[2 * i] = GLfloat(quad.at(i).x());
            points[2 * i + 1] = GLfloat(quad.at(i).y());
        }
        f->glVertexPointer(2, GL_FLOAT, 0, points);
        // The fan needs the four points in order around the quad. GL reads client arrays during
        // the call, so the local array may go out of scope afterwards.
        f->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }
    s.blend->release();
    f->glPopClientAttrib();
    // The blend function is server state, which glPopClientAttrib does not bring back, so it is
    // set explicitly.
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void BaseRender::renderImageMask(const MaskShaderData &mask)
{
    BaseRenderShared &s = BaseRenderShared::instance();
    KorboOpenGLFunctions *f = s.gl;
    if (!f || !s.imageMask || !s.imageMask->isLinked())
        return;
    // Serves as both positions and texture coordinates, so the texture's (0, 0) corner goes with
    // the slice's (0, 0) corner.
    static const GLfloat quad[8] = {1, 1, 1, 0, 0, 0, 0, 1};
    f->glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glClientActiveTexture(GL_TEXTURE0);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // glUniform calls act on the bound program, so the bind has to come before the transform and
    // the other mask values.
    s.imageMask->bind();
    if (s.imageMaskLoc.maskTransform >= 0)
        f->glUniformMatrix4fv(s.imageMaskLoc.maskTransform, 1, GL_FALSE, mask.transform);
    s.setImageMaskUniforms(mask);
    f->glActiveTexture(GL_TEXTURE0);
    f->glEnable(GL_TEXTURE_2D);
    f->glBindTexture(GL_TEXTURE_2D, mask.texture);
    f->glVertexPointer(2, GL_FLOAT, 0, quad);
    f->glTexCoordPointer(2, GL_FLOAT, 0, quad);
    f->glDrawArrays(GL_QUADS, 0, 4);
    s.imageMask->release();
    f->glDisable(GL_TEXTURE_2D);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glPopClientAttrib();
}

void BaseRender::renderMaskPolygons(const MaskPolygonBuffers &buffers, bool inputSide, bool alphaMode)
{
    BaseRenderShared &s = BaseRenderShared::instance();
    KorboOpenGLFunctions *f = s.gl;
    if (!f || !s.mask || !s.mask->isLinked())
        return;
    const GLuint buffer = inputSide ? buffers.inputBuffer : buffers.outputBuffer;
    const int bytes = inputSide ? buffers.inputBytes : buffers.outputBytes;
    f->glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    s.mask->bind();
    // The mask program is shared and keeps its uniforms, so smoothing and alpha mode are written
    // on every call, the 0 case included; otherwise the last caller's mode would carry over.
    s.mask->setUniformValue(s.maskLoc.smooth, buffers.smooth);
    f->glDisable(GL_TEXTURE_2D);
    // Stays enabled after the call, since the pop at the end covers client state only. Outside
    // alpha mode the blend function is the one the caller set.
    f->glEnable(GL_BLEND);
    if (alphaMode) {
        s.mask->setUniformValue(s.maskLoc.alphaMode, 1);
        setMultiplyBlend(f);
    } else {
        s.mask->setUniformValue(s.maskLoc.alphaMode, 0);
    }
    // Whole vertices only; GL_QUADS drops a trailing partial quad itself.
    const int vertices = bytes > 0 ? bytes / 12 : 0;
    // At 12 bytes a vertex, 100 bytes hold 8 whole vertices and give two quads, while 60 bytes
    // hold 5 and give one. An empty side draws nothing but still passes through the release and
    // pop below.
    if (buffer && vertices > 0) {
        f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        f->glVertexPointer(3, GL_FLOAT, 12, nullptr);
        f->glDrawArrays(GL_QUADS, 0, vertices);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    s.mask->release();
    f->glPopClientAttrib();
}

void BaseRender::renderMeshGrid(const MeshBufferInfo &mesh)
{
    KorboOpenGLFunctions *f = gl();
    // The lookup reads only the shared record and makes no GL call, so it may run before the check
    // of f. A level outside 0 to 2 gives buffer 0 and ends the call.
    const GLuint lines = gridLineBuffer(mesh.qualityLevel);
    const int count = gridLineIndexCount(mesh.qualityLevel);
    if (!f || !lines || !mesh.vertexBuffer)
        return;
    f->glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glDisable(GL_TEXTURE_2D);
    f->glEnable(GL_LINE_SMOOTH);
    f->glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    f->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    f->glLineWidth(1.5f);
    f->glColor4f(1, 1, 1, 1);
    f->glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
    // The lattice indexes the slice's own mesh points, so the lines follow any warp. Stride 16
    // steps over the texture coordinates, which are not used here. The index buffer must belong to
    // the same level as the vertices, or the indices would pick the wrong points.
    f->glVertexPointer(2, GL_FLOAT, 16, nullptr);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, lines);
    f->glDrawElements(GL_LINE_STRIP, count, GL_UNSIGNED_INT, nullptr);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    // These are server state, so they are put back by hand, to GL's defaults and not to what the
    // caller had. The white colour and the disabled texturing remain.
    f->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    f->glLineWidth(1.0f);
    f->glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
    f->glDisable(GL_LINE_SMOOTH);
    f->glPopClientAttrib();
}

void BaseRender::renderBlendPattern(const BlendQuads &quads, const BlendQuads &guides, bool flipped)
{
    KorboOpenGLFunctions *f = gl();
    if (!f)
        return;
    // Turns the pattern to suit each edge. Points 0 and 1 of a quad get t = 1 on edge 0, s = 1 on
    // edge 1, t = 0 on edge 2 and s = 0 on edge 3, so s runs along points 0 to 1 on edges 0 and 2,
    // and along points 1 to 2 on edges 1 and 3.
    static const GLfloat edgeTexCoords[4][8] = {
        {1, 1, 0, 1, 0, 0, 1, 0},
        {1, 0, 1, 1, 0, 1, 0, 0},
        {0, 0, 1, 0, 1, 1, 0, 1},
        {0, 1, 0, 0, 1, 0, 1, 1},
    };
    f->glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glClientActiveTexture(GL_TEXTURE0);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    f->glDisable(GL_BLEND);
    f->glActiveTexture(GL_TEXTURE0);
    f->glEnable(GL_TEXTURE_2D);
    // Shows the pattern's own colours; the default mode, put back after the loop, would multiply
    // them by the current colour.
    f->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const qreal w = m_size.width();
    const qreal h = m_size.height();
    for (int i = 0; i < 4; ++i) {
        const QPolygonF &quad = quads[i];
        if (quad.size() < 4)
            continue;
        GLfloat points[8];
        for (int j = 0; j < 4; ++j) {
            const qreal y = quad.at(j).y();
            points[2 * j] = GLfloat(quad.at(j).x());
            // Mirrors the drawn position only, so y = 0.25 becomes 0.75; the guide's lengths and
            // the texture coordinates stay the same.
            points[2 * j + 1] = GLfloat(flipped ? 1.0 - y : y);
        }
        const QPolygonF &guide = guides[i];
        // Picks the guide side that matches the texture's s direction as the length. Edges 0 and 2
        // measure points 0 to 1 for length and 1 to 2 for depth; edges 1 and 3 swap the two. At
        // 1920 x 1080, an edge 0 guide spanning the full width and a quarter of the height gives a
        // texture of 1920 x 270.
        const int side = (i == 1 || i == 3) ? 1 : 0;
        auto px = [w, h](const QPointF &p) { return QPointF(p.x() * w, p.y() * h); };
        int length = 0;
        int depth = 0;
        if (guide.size() >= 4) {
            length = int(QLineF(px(guide.at(side)), px(guide.at(side + 1))).length());
            depth = int(QLineF(px(guide.at(1 - side)), px(guide.at(2 - side))).length());
        }
        // Catches a missing guide and one under a pixel in either direction, which int() cuts to
        // 0.
        if (length <= 0 || depth <= 0)
            continue;
        const GLuint texture = blendPatternTexture(length, depth, i < 2, side == 1);
        f->glBindTexture(GL_TEXTURE_2D, texture);
        f->glVertexPointer(2, GL_FLOAT, 0, points);
        f->glTexCoordPointer(2, GL_FLOAT, 0, edgeTexCoords[i]);
        f->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        f->glBindTexture(GL_TEXTURE_2D, 0);
        // The texture is made for this one draw; GL finishes the draw issued before the deletion,
        // so it can go at once.
        f->glDeleteTextures(1, &texture);
    }
    f->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    f->glDisable(GL_TEXTURE_2D);
    f->glPopClientAttrib();
}

GLuint BaseRender::blendPatternTexture(int width, int height, bool phase, bool layout)
{
    KorboOpenGLFunctions *f = gl();
    // The caller gets 0 here, which names no texture and which glDeleteTextures ignores.
    if (!f || width <= 0 || height <= 0)
        return 0;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    TestPatterns::paintBlendAdjustingPattern(image, phase, layout);
    // RGBA8888 fixes the byte order as red, green, blue, alpha on every platform, as GL_RGBA with
    // GL_UNSIGNED_BYTE reads it; the 32-bit ARGB formats depend on the machine's byte order.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    GLuint texture = 0;
    f->glGenTextures(1, &texture);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Rows go up as they are stored: the image's top row lands at t = 0.
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.constBits());
    // Only level 0 is uploaded. GL's default minifying filter expects mipmaps, and without this
    // line the texture would be incomplete and could not be sampled.
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void BaseRender::drawTextureRect(GLuint texture, const QRectF &rect)
{
    KorboOpenGLFunctions *f = gl();
    if (!f)
        return;
    const GLfloat l = GLfloat(rect.left());
    const GLfloat r = GLfloat(rect.left() + rect.width());
    const GLfloat t = GLfloat(rect.top());
    const GLfloat b = GLfloat(rect.top() + rect.height());
    // Corners run left-top, right-top, right-bottom, left-bottom, paired with the coordinates
    // below: for a rectangle from (0, 0) to (1, 1), the point (0, 0) shows (0, 1) of the texture
    // and (1, 1) shows (1, 0).
    const GLfloat points[8] = {l, t, r, t, r, b, l, b};
    static const GLfloat coords[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    f->glActiveTexture(GL_TEXTURE0);
    f->glEnable(GL_TEXTURE_2D);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    // Replace mode stays set after the call, so a caller that wants the texture tinted by the
    // current colour must set its own mode.
    f->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glClientActiveTexture(GL_TEXTURE0);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    f->glVertexPointer(2, GL_FLOAT, 0, points);
    f->glTexCoordPointer(2, GL_FLOAT, 0, coords);
    f->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    // There is no push and pop here: both arrays end up off whatever the caller had. They must not
    // stay on, because their pointers lead to local memory that ends with this call.
    f->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    f->glDisableClientState(GL_VERTEX_ARRAY);
    f->glBindTexture(GL_TEXTURE_2D, 0);
}
