#pragma once

#include "model/AreaRenderBlock.h"
#include "model/EdgeBlendCurves.h"
#include "model/MaskBufferInfo.h"
#include "plugin/GLFunctionTable.h"
#include "plugin/SceneMaskRecord.h"

#include <QObject>
#include <QSize>

// The plug-in's copy of the program's slice renderer: the same programs and
// the same drawing of a slice, its masks and its wireframe, reached through
// the plug-in's own function table and program class. Beyond the program's it
// draws edge blends from the blend-quad buffers that RenderData builds, and
// depth-sensor masks (kind 2) with the kinectMask program.
//
// The first initializeGL of the process makes the shared state (table,
// programs, two 640 x 480 work framebuffers, wireframe index buffers) in the
// host's context; it lives until the process ends. Host thread only.
class PluginBaseRender : public QObject
{
    Q_OBJECT
public:
    static constexpr int workWidth = 640;
    static constexpr int workHeight = 480;

    explicit PluginBaseRender(QObject *parent = nullptr);
    ~PluginBaseRender() override;

    // With the host's context current: marks this renderer ready and runs the
    // shared set-up once per process.
    void initializeGL();
    bool isGLReady() const { return m_glReady; }

    void setSize(const QSize &size) { m_size = size; }
    QSize size() const { return m_size; }
    void setMultisample(bool on) { m_multisample = on; }
    bool multisample() const { return m_multisample; }

    // The area's mesh with the area program (inputs, masks, overlays, colour).
    void renderAreaWithShader(const AreaRenderBlock &block);
    void drawMesh(const MeshBufferInfo &mesh);
    // The edge quads of the area's blend-quad buffer (not the area quad that
    // starts it), multiplied into the bound mask target.
    void renderBlendEdges(const EdgeBlendCurves &block);
    void renderImageMask(const SceneMaskRecord &mask);
    // A depth-sensor mask; without a mesh the unit quad (sameOrientation false:
    // upside down).
    void renderKinectMask(bool grid, bool sameOrientation, const SceneMaskRecord &mask,
                          const MeshBufferInfo *mesh = nullptr);
    void renderMaskPolygons(const MaskBufferInfo &buffers, bool inputSide, bool alphaMode);
    void renderMeshWireframe(const AreaRenderBlock &block);

    // Work passes of depth-sensor masks; each returns the work texture that
    // holds the result.
    GLuint kinectMedianPasses(GLuint texture);
    GLuint kinectBlurPasses(GLuint texture, int count);

    // The renderer table, null before the first set-up.
    static GLFunctionTable *gl();
    // Whether the shared set-up ran and every program linked.
    static bool programsReady();

private:
    void kinectPass(GLuint source, int iteration, int target);

    QSize m_size = QSize(-1, -1);
    bool m_multisample = false;
    bool m_glReady = false;
};
