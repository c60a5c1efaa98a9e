#pragma once

#include "render/AreaShaderData.h"
#include "render/KorboOpenGLFunctions.h"
#include "render/agent/AreaProgram.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QVector>

class GLShader;

// Base of every renderer that draws slices (the output compositor, the editor
// canvas, the item icons). The first renderer initialised in the process
// creates the state all renderers share: the function table, the four GLSL
// programs with their uniform locations, and the grid-line index buffers.
// Shared objects live until the process ends.
//
// Drawing happens in the slice's normalised space (0..1, y up); projection,
// model-view, viewport, target and (unless stated) blend state are the
// caller's. Every call needs a current context of the share group, on the
// thread that owns it.
class BaseRender : public QObject
{
    Q_OBJECT
public:
    explicit BaseRender(QObject *parent = nullptr);
    ~BaseRender() override;

    void setSize(const QSize &size) { m_size = size; }
    QSize size() const { return m_size; }

    bool smoothMasks() const { return m_smoothMasks; }
    void setSmoothMasks(bool smooth) { m_smoothMasks = smooth; }

    // Where the area program reads an output-space mask: at place x scale +
    // offset, with place the fragment's place in the viewport (0..1, y up).
    // Scale 1 and offset 0 (the default) read it at the fragment's place, for
    // a renderer that draws the target's whole unit square into the viewport;
    // a view that shows the unit square scaled and moved (the editor canvas)
    // sets its own so that it reads the mask it was given as it is.
    void setOutMaskPlace(const QPointF &scale, const QPointF &offset);
    void resetOutMaskPlace() { setOutMaskPlace(QPointF(1, 1), QPointF(0, 0)); }
    // Where the next area draws find their masks in textures that hold the
    // masks of many slices side by side: each mask moved by this much (unit
    // square of the mask texture, y up) from where it would lie alone. Zero
    // (the default) reads every mask where it lies alone.
    void setMaskOffsets(const QPointF &outOffset, const QPointF &inOffset);

    bool isGLReady() const { return m_glReady; }
    // With a context current: marks this renderer ready and runs the shared
    // set-up once per process.
    void initializeGL();

    // The slice through the area program: layers, masks, overlays, colour.
    void renderAreaWithShader(const AreaShaderData &data);
    // Area draws of a run of slices into one target: the same as one
    // renderAreaWithShader per slice, but what consecutive slices share (the
    // program copy, client arrays, texture bindings) is set only when it
    // changes, and the end state is restored once, by endAreaRun. Nothing but
    // drawAreaInRun may touch GL state between the two calls.
    void beginAreaRun();
    void drawAreaInRun(const AreaShaderData &data);
    void endAreaRun();
    // The slice's mesh as textured triangles (positions and texture coordinates).
    void drawMesh(const MeshBufferInfo &mesh);
    // Multiplies the blend ramps of the quads that have points into the bound
    // mask target; leaves the blend function at source alpha, one minus source alpha.
    void renderBlendEdges(const BlendQuads &quads, const EdgeBlendCurves &curves);
    // One image mask through the image-mask program; the blend state is the caller's.
    void renderImageMask(const MaskShaderData &mask);
    // The vector-mask quads of one side. Alpha mode multiplies into the target.
    void renderMaskPolygons(const MaskPolygonBuffers &buffers, bool inputSide, bool alphaMode);
    // The grid lattice of the mesh's level as one white line strip.
    void renderMeshGrid(const MeshBufferInfo &mesh);
    // The blend adjusting pattern on every edge that blends; leaves blending off.
    void renderBlendPattern(const BlendQuads &quads, const BlendQuads &guides, bool flipped);
    // The blend adjusting pattern painted at that size as a new texture (top
    // row at t = 0); the caller deletes it.
    GLuint blendPatternTexture(int width, int height, bool phase, bool layout);
    // One whole 2-D texture into the rectangle with the fixed-function pipeline:
    // the rectangle's top edge (y) shows t = 1. Texturing stays on.
    void drawTextureRect(GLuint texture, const QRectF &rect);

    // The process-wide table, null before the first initializeGL.
    static KorboOpenGLFunctions *gl();
    // True once the process-wide set-up has run.
    static bool isSharedSetUp();
    // The programs, for the canvas and tests; null before the set-up.
    static GLShader *areaProgram();
    // The copy of the area program that draws this block (its layer, mask,
    // overlay and gamma switches compiled in), made on first use; the program
    // above when no copy builds. Needs a current context of the share group.
    static GLShader *areaProgramFor(const AreaShaderData &data, bool smoothMasks);
    static GLShader *imageMaskProgram();
    static GLShader *maskProgram();
    static GLShader *blendProgram();

    // The grid-line lattice of a mesh with `cells` cells per side, tracing every
    // `step`-th row and column as one line strip (point index = row x (cells + 1)
    // + column, row 0 at the bottom).
    static QVector<quint32> gridLineIndices(int cells, int step);
    // The shared index buffer of mesh level 0, 1 or 2 and its index count.
    static GLuint gridLineBuffer(int level);
    static int gridLineIndexCount(int level);

private:
    // What an open run of area draws has bound (see beginAreaRun).
    struct AreaRun
    {
        bool open = false;
        GLShader *program = nullptr; // bound since the run began
        int variantKey = -2;         // the copy last looked up, with its locations
        GLShader *variant = nullptr;
        AreaLocations locations;
        GLenum layerTarget[4] = {0, 0, 0, 0}; // 0: nothing bound or enabled on that unit
        GLuint layerTexture[4] = {0, 0, 0, 0};
        GLuint extraTexture[4] = {0, 0, 0, 0};
        int activeUnit = -1; // -1: the caller's
        bool drew = false;
        int pendingIndices = 0; // drawn since the last flush
    };
    void setActiveUnit(int unit);

    AreaRun m_run;
    QSize m_size = QSize(-1, -1);
    bool m_smoothMasks = true;
    bool m_glReady = false;
    float m_outMaskShift[4] = {0, 0, 0, 0}; // the program's form of the place above
    float m_maskOffsets[4] = {0, 0, 0, 0};  // output x, y, input x, y
};
