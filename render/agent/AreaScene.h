#pragma once

#include "render/agent/AgentSceneView.h"

class Area;
class MapPrimitive;

// How one slice of the project appears in the agent scene: the copies of its
// packed records that it keeps, the vertex and mask-quad bytes its last
// updates built, its input-map blend zones, its image masks with their
// pictures and its source's agent. GUI thread,
// like the slice's updates.
namespace AreaScene {

AgentSceneSlice sceneSlice(const Area &area, bool isCurrent);
// What a compositor reads of the slice: its frame records, blend and guide
// quads, flip, vector-mask presence and image-mask records of both sides.
// Mask caches and the group are left to the scene that keeps them (the
// agent's compositor only renders adjusting patterns and needs neither).
RenderSlice renderSlice(const Area &area);
// The shader records of an item's image masks of one side, in list order.
QVector<const MaskShaderData *> imageMaskRecords(const MapPrimitive &item, bool inputSide);

} // namespace AreaScene
