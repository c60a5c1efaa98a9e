/*
 * Builds a slice's two views from one Area: sceneSlice gathers the data for the scene message,
 * then calls renderSlice for the compositor's view. The message side takes the record copies,
 * while the render side takes the frame records and, through imageMaskRecords, pointers to mask
 * records. Nothing is cached here, so each call reflects the slice as it is at that moment.
 */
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
    // The pattern of each blend zone is sized by the zone on the output map.
    for (size_t k = 0; k < 4; ++k) {
        r.blendQuads[k] = area.inputBlendZones()[k];
        r.guideQuads[k] = area.outputBlendZones()[k];
    }
    r.hasInputVectorMasks = !area.inputMasks().isEmpty();
    r.hasOutputVectorMasks = !area.outputMasks().isEmpty();
    // The two calls split one mask list by side, so each mask lands in exactly one of the two
    // lists.
    r.inputImageMasks = imageMaskRecords(area, true);
    r.outputImageMasks = imageMaskRecords(area, false);
    return r;
}

QVector<const MaskShaderData *> imageMaskRecords(const MapPrimitive &item, bool inputSide)
{
    // Holds pointers, not copies, so the result must not be kept past the next change of the
    // project.
    QVector<const MaskShaderData *> out;
    for (const MaskBase *mask : item.imageMasks()) {
        if (mask->isInputSide() == inputSide)
            out.append(mask->shaderData());
    }
    return out;
}

AgentSceneSlice sceneSlice(const Area &area, bool isCurrent)
{
    AgentSceneSlice s;
    SceneSlice &scene = s.scene;
    // One more point than subdivisions: 4 subdivisions give 5 grid points.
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
    // Unlike renderSlice, this keeps the masks of both sides in one list, in the item's order,
    // each record paired with its picture.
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
