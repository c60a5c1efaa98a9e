/*
 * Answers the agent's questions about the scene by reading the open project afresh on each call,
 * so no copy here can go stale. The project is held through a QPointer, which turns null when the
 * project is destroyed; the readers then return empty results and the setter does nothing. Canvas
 * answers come in through two optional callbacks.
 */
#include "render/agent/ProjectAgentScene.h"

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/Project.h"
#include "render/agent/AreaScene.h"

ProjectAgentScene::ProjectAgentScene(Project *project, WorkContext *context, QObject *parent)
    : AgentSceneView(parent)
    , m_project(project)
    , m_context(context)
{
    // Signal to signal: a size change in the project is passed on as this scene's own signal.
    connect(project, &Project::targetSizeChanged, this, &RenderScene::targetSizeChanged);
}

RenderSceneState ProjectAgentScene::state() const
{
    RenderSceneState s;
    if (!m_project)
        return s;
    s.targetSize = m_project->targetSize();
    s.live = m_project->option(Project::LiveMode);
    s.inputMode = m_project->inputMode();
    s.patternNumber = m_project->adjustmentPattern();
    s.highlightSlice = m_project->option(Project::HighlightSlices);
    s.showMouse = m_project->option(Project::ShowMouse);
    s.showVertices = m_project->option(Project::ShowVertices);
    s.showGrid = m_project->option(Project::ShowGrid);
    s.canvasShown = hasCanvas();
    // Calling an empty std::function throws, so without a callback the default position stays.
    if (canvasMousePosition)
        s.mousePosition = canvasMousePosition();
    return s;
}

QVector<RenderSlice> ProjectAgentScene::slices() const
{
    QVector<RenderSlice> out;
    if (!m_project)
        return out;
    for (const Area *area : m_project->areas(false))
        out.append(AreaScene::renderSlice(*area));
    return out;
}

RenderCurrent ProjectAgentScene::currentElement() const
{
    RenderCurrent c;
    MapPrimitive *current = m_project ? m_project->currentPrimitive() : nullptr;
    if (!current)
        return c;
    c.id = current->id();
    c.isPrimitive = true;
    c.isSlice = current->hasFlags(Element::SliceFlag);
    c.locked = current->isLocked();
    c.renderable = current->isRenderable();
    c.outputPolygon = current->absoluteOutputPolygon();
    return c;
}

QVector<AgentSceneSlice> ProjectAgentScene::agentSlices() const
{
    QVector<AgentSceneSlice> out;
    if (!m_project)
        return out;
    const MapPrimitive *current = m_project->currentPrimitive();
    // The current element is matched by id; with none current, no slice is marked.
    for (const Area *area : m_project->areas(false))
        out.append(AreaScene::sceneSlice(*area, current && current->id() == area->id()));
    return out;
}

bool ProjectAgentScene::hasCanvas() const
{
    return m_context && m_context->canvas();
}

QVector<QPointF> ProjectAgentScene::currentVertexPoints() const
{
    QVector<QPointF> corners;
    // An installed callback has the last word: when it returns false the list is emptied,
    // including anything it had written, and the project's polygons are not used instead.
    if (canvasCorners) {
        if (!canvasCorners(&corners))
            corners.clear();
        return corners;
    }
    const MapPrimitive *current = m_project ? m_project->currentPrimitive() : nullptr;
    if (!current)
        return corners;
    // Input mode decides which map the corners belong to.
    return m_project->inputMode() ? current->absoluteInputPolygon() : current->absoluteOutputPolygon();
}

void ProjectAgentScene::setTargetSize(const QSize &size)
{
    if (m_project)
        m_project->setTargetSize(size);
}
