#pragma once

#include "render/agent/AgentSceneView.h"

#include <QPointF>
#include <QPointer>
#include <QVector>

#include <functional>

class Project;
class WorkContext;

// The agent scene view over the open Project. The slices come from
// Project::areas (groups descended); their packed records are the copies the
// slices keep, their vertex and mask-quad bytes the ones their last updates
// built. The compositor's view (slices()) carries what the adjusting pattern
// needs (blend curves, blend zones, flip), not the mask caches: the agent's
// compositor draws nothing else.
//
// The agent-mode main window installs its canvas's answers (mouse position,
// corner points) where it makes this scene; without them (the headless load)
// the header takes the project's own polygons and no cursor. GUI thread only.
class ProjectAgentScene : public AgentSceneView
{
    Q_OBJECT
public:
    ProjectAgentScene(Project *project, WorkContext *context, QObject *parent = nullptr);

    RenderSceneState state() const override;
    QVector<RenderSlice> slices() const override;
    RenderCurrent currentElement() const override;
    QVector<RenderOverlayMark> overlayMarks() const override { return {}; }
    QVector<QPair<int, int>> hoverMarks() const override { return {}; }

    QVector<AgentSceneSlice> agentSlices() const override;
    bool hasCanvas() const override;
    QVector<QPointF> currentVertexPoints() const override;
    void setTargetSize(const QSize &size) override;

    // The canvas's last mouse position in map coordinates.
    std::function<QPointF()> canvasMousePosition;
    // The canvas's corners of the current primitive on the shown map, pending
    // offsets added; false when the canvas has no entry for it.
    std::function<bool(QVector<QPointF> *corners)> canvasCorners;

private:
    QPointer<Project> m_project;
    WorkContext *m_context; // not owned
};
