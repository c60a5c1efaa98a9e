#include "render/agent/AreaScene.h"

#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/MaskBase.h"

namespace AreaScene {

RenderSlice renderSlice(const Area &area)
{
    RenderSlice r;
    r.id = area.id();
    r.meshValid = area.isMeshValid();
    r.sourceVFlipped = area.sourceVFlipped();
    r.block = area.frameRenderBlock();
    r.maskBuffers = area.frameMaskBufferInfo();
    r.blendCurves = area.frameBlendCurves();
    for (size_t k = 0; k < 4; ++k)
        r.blendQuads[k] = area.inputBlendZones()[k];
    r.hasInputVectorMasks = !area.inputMasks().isEmpty();
    r.hasOutputVectorMasks = !area.outputMasks().isEmpty();
    return r;
}

AgentSceneSlice sceneSlice(const Area &area, bool isCurrent)
{
    AgentSceneSlice s;
    SceneSlice &scene = s.scene;
    scene.gridPoints = area.subdivisions() + 1;
    scene.geometryChanged = area.geometryChanged();
    scene.isCurrent = isCurrent;
    scene.inputPolygon = area.absoluteInputPolygon();
    scene.shaderData = area.renderBlockCopy();
    // The agent the slice is meant for is its source's (0: every agent).
    scene.shaderData.agentId = area.source() ? area.source()->agentNumber() : 0;
    scene.maskPolygons = area.maskBufferInfoCopy();
    scene.edgeBlend = area.blendCurvesCopy();
    scene.vertexData = area.vertexData();
    scene.outputMaskQuads = area.outputMaskVertices();
    scene.inputMaskQuads = area.inputMaskVertices();
    for (size_t k = 0; k < 4; ++k)
        scene.blendPolygons[k] = area.inputBlendZones()[k];
    for (const MaskBase *mask : area.imageMasks()) {
        SceneSlice::ImageMask image;
        image.data = mask->shaderDataCopy();
        image.image = mask->imageData();
        scene.imageMasks.append(image);
    }
    s.render = renderSlice(area);
    return s;
}

} // namespace AreaScene
