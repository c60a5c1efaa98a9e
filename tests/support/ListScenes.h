#pragma once

#include "render/RenderScene.h"
#include "render/agent/AgentSceneView.h"

#include <QPointF>
#include <QSize>
#include <QVector>

// Scenes whose state and slices are plain members, for tests and benchmarks
// that hand the compositor or the agent destination exactly what they draw.

class ListRenderScene : public RenderScene
{
public:
    RenderSceneState sceneState;
    QVector<RenderSlice> sliceList;

    RenderSceneState state() const override { return sceneState; }
    QVector<RenderSlice> slices() const override { return sliceList; }
    RenderCurrent currentElement() const override { return RenderCurrent(); }
    QVector<RenderOverlayMark> overlayMarks() const override { return {}; }
    QVector<QPair<int, int>> hoverMarks() const override { return {}; }
};

// The agent scene of a project that is only its members: a new target size
// is stored, counted and announced as the project announces it.
class ListAgentSceneView : public AgentSceneView
{
public:
    RenderSceneState sceneState;
    QVector<AgentSceneSlice> sceneSlices;
    bool canvas = false;
    QVector<QPointF> corners;
    int sizeChanges = 0;

    RenderSceneState state() const override { return sceneState; }
    QVector<RenderSlice> slices() const override { return {}; }
    RenderCurrent currentElement() const override { return RenderCurrent(); }
    QVector<RenderOverlayMark> overlayMarks() const override { return {}; }
    QVector<QPair<int, int>> hoverMarks() const override { return {}; }
    QVector<AgentSceneSlice> agentSlices() const override { return sceneSlices; }
    bool hasCanvas() const override { return canvas; }
    QVector<QPointF> currentVertexPoints() const override { return corners; }
    void setTargetSize(const QSize &size) override
    {
        sceneState.targetSize = size;
        ++sizeChanges;
        emit targetSizeChanged();
    }
};
