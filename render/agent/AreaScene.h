#pragma once

#include "render/agent/AgentSceneView.h"

class Area;

// How one slice of the project appears in the agent scene: the copies of its
// packed records that it keeps, the vertex and mask-quad bytes its last
// updates built, its input-map blend zones, its image masks with their
// pictures and its source's agent. GUI thread,
// like the slice's updates.
namespace AreaScene {

AgentSceneSlice sceneSlice(const Area &area, bool isCurrent);
// What the agent's compositor reads of the slice to render its adjusting
// pattern (blend curves, blend zones, flip); the agent's compositor draws
// nothing else, so no mask caches are offered.
RenderSlice renderSlice(const Area &area);

} // namespace AreaScene
