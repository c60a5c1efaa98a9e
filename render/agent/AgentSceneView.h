#pragma once

#include "render/RenderScene.h"
#include "render/agent/SceneMessage.h"

#include <QPointF>
#include <QSize>
#include <QVector>

// One slice as the agent scene needs it: what the message carries of it, and
// the compositor's view of it, from which its adjusting pattern is rendered.
// The destination fills scene.patternKey itself.
struct AgentSceneSlice
{
    SceneSlice scene;
    RenderSlice render;
};

// What the agent destination reads of the open project besides what its
// compositor reads: the program installs one over its Project (the headless
// load too), tests their own. GUI thread only; the pointers inside `render`
// stay valid until the project next changes in that thread.
class AgentSceneView : public RenderScene
{
    Q_OBJECT
public:
    using RenderScene::RenderScene;

    // Slices in drawing order, groups descended: the order of slices(). Each
    // carries its source's agent id in scene.shaderData.agentId and marks
    // whether it is the project's current primitive in scene.isCurrent.
    virtual QVector<AgentSceneSlice> agentSlices() const = 0;
    // False without an editor canvas (the headless load): the header's flags,
    // cursor and corner points then stay 0.
    virtual bool hasCanvas() const = 0;
    // The corners of the current primitive on the map the canvas shows, as
    // the canvas has them (absolute, pending offsets added); empty when the
    // canvas has no entry for it.
    virtual QVector<QPointF> currentVertexPoints() const = 0;
    // Sets the project's target (output) size; the project announces it with
    // targetSizeChanged.
    virtual void setTargetSize(const QSize &size) = 0;
};
