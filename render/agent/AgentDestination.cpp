#include "render/agent/AgentDestination.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "render/MasterRender.h"
#include "render/agent/AgentDescriptionClient.h"
#include "render/agent/AgentSceneView.h"
#include "render/agent/AgentsController.h"
#include "render/agent/DataStreamSupport.h"

#include <QOpenGLContext>
#include <QOpenGLWidget>

AgentDestination::AgentDestination(WorkContext *context, AgentSceneView *view, AgentBindings *bindings,
                                   QObject *parent)
    : AreaDestination(Agent, context, parent)
    , m_view(view)
    , m_bindings(bindings)
    , m_master(std::make_unique<MasterRender>(view))
    , m_controller(std::make_unique<AgentsController>(context->agentKey(), bindings, context->agentLoadOnce()))
    , m_stream(std::make_unique<DataStreamSupport>(context->agentKey()))
    , m_table(std::make_unique<AgentDescriptionClient>(context->agentKey()))
{
}

AgentDestination::~AgentDestination()
{
    m_controller->stop();
    m_controller.reset();
    m_stream.reset();
    m_master.reset();
    qCDebug(lcMsg) << "AgentDestination is destroyed";
}

void AgentDestination::initializeGL(QOpenGLContext *canvasContext)
{
    if (!m_sizeConnected) {
        connect(m_view, &RenderScene::targetSizeChanged, this, &AgentDestination::updateMasterSize);
        m_sizeConnected = true;
    }
    if (canvasContext) {
        context()->toCanvasGLContext();
        m_master->initializeGL(canvasContext, MasterRender::OpenGLWidget, context()->canvasGLWidget());
    }
    resizeMaster();
}

QSize AgentDestination::outputSize()
{
    return m_view->state().targetSize;
}

void AgentDestination::updateMasterSize()
{
    if (context()->canvasGLContext())
        context()->toCanvasGLContext();
    resizeMaster();
}

void AgentDestination::resizeMaster()
{
    // Without GL the compositor keeps no size of its own; the header still
    // reports the size it would have.
    m_rendererSize = m_view->state().targetSize;
    m_master->resize(m_rendererSize);
}

void AgentDestination::startCommunication()
{
    qCDebug(lcMsg) << "Communication with agents is starting...";
    m_controller->start();
    m_stream->startSending();
    m_started = true;
}

bool AgentDestination::stopCommunication()
{
    m_controller->stop();
    return !m_controller->isRunning();
}

bool AgentDestination::hasAgents()
{
    return m_table->hasAgents();
}

AgentDestination::SceneChanges AgentDestination::takeSceneChanges()
{
    // Taken, not read and cleared later: a change made while the scene is
    // built stays waiting for the next one.
    SceneChanges c;
    c.order = context()->orderChanged().exchange(false);
    c.blend = context()->blendChanged().exchange(false);
    c.third = context()->thirdSceneChange().exchange(false);
    return c;
}

void AgentDestination::giveBackSceneChanges(const SceneChanges &changes)
{
    if (changes.order)
        context()->orderChanged().store(true);
    if (changes.blend)
        context()->blendChanged().store(true);
    if (changes.third)
        context()->thirdSceneChange().store(true);
}

bool AgentDestination::sendScene(const SceneChanges &changes)
{
    // No agent to describe: nothing goes out (the reader would ignore an
    // empty message anyway). A sender still busy with an earlier message
    // drops this one; either way the changes wait for a scene that goes out,
    // or the plug-in would keep an old order or blend.
    const QByteArray scene = buildScene(changes);
    if (!scene.isEmpty() && m_stream->send(scene))
        return true;
    giveBackSceneChanges(changes);
    return false;
}

void AgentDestination::renderFrame()
{
    if (!m_started || !hasAgents())
        return;
    sendScene(takeSceneChanges());
}

bool AgentDestination::sendSceneAndWait()
{
    if (!m_started || !hasAgents())
        return false;
    // An empty scene reaches nobody: not a success, the caller tries again.
    if (!sendScene(takeSceneChanges()))
        return false;
    return m_stream->waitSenderIdle();
}

QSizeF AgentDestination::relativeSize(const AgentDescription &d)
{
    // A plug-in that has not measured its hardware yet reports 0: scale 1
    // rather than a division by zero.
    const float w = d.HardwareWidth > 0 ? float(d.Width) / float(d.HardwareWidth) : 1.0f;
    const float h = d.HardwareHeight > 0 ? float(d.Height) / float(d.HardwareHeight) : 1.0f;
    return QSizeF(w, h);
}

namespace {

// The slice the scene is built for: the current one, else the first.
const AgentSceneSlice *sceneSliceFor(const QVector<AgentSceneSlice> &slices)
{
    for (const AgentSceneSlice &s : slices) {
        if (s.scene.isCurrent)
            return &s;
    }
    return slices.isEmpty() ? nullptr : &slices.first();
}

bool boundToOneAgent(int agentId)
{
    return agentId != 0 && agentId != -1;
}

} // namespace

bool AgentDestination::currentAgentDescription(AgentDescription *description)
{
    return describeAgent(m_view->agentSlices(), description);
}

bool AgentDestination::describeAgent(const QVector<AgentSceneSlice> &slices, AgentDescription *description)
{
    const AgentSceneSlice *slice = sceneSliceFor(slices);
    if (!slice)
        return false;
    // A deck reports the agent of its current item; the description is then
    // that item's, found through the agent it is bound to.
    const int sliceAgent = slice->scene.shaderData.agentId;
    if (boundToOneAgent(sliceAgent) && m_bindings->agentDescription(sliceAgent, description))
        return true;
    const QList<int> bound = m_bindings->boundAgentIds();
    return !bound.isEmpty() && m_bindings->agentDescription(bound.first(), description);
}

QByteArray AgentDestination::buildScene()
{
    SceneChanges waiting;
    waiting.order = context()->orderChanged().load();
    waiting.blend = context()->blendChanged().load();
    waiting.third = context()->thirdSceneChange().load();
    return buildScene(waiting);
}

QByteArray AgentDestination::buildScene(const SceneChanges &changes)
{
    QVector<AgentSceneSlice> slices = m_view->agentSlices();
    AgentDescription description;
    if (!describeAgent(slices, &description))
        return QByteArray();

    const QSizeF relative = relativeSize(description);
    const RenderSceneState state = m_view->state();
    SceneMessageWriter writer;
    writer.setTargetSize(state.targetSize);
    writer.setRendererSize(m_rendererSize);
    writer.setChanges(changes.blend, changes.order);
    if (m_view->hasCanvas()) {
        int flags = 0;
        if (state.highlightSlice && !state.live)
            flags |= Scene::FlagHighlight;
        if (state.inputMode)
            flags |= Scene::FlagInputMode;
        if (state.showMouse) {
            flags |= Scene::FlagShowMouse;
            writer.setCursor(state.mousePosition);
        }
        if (state.showGrid)
            flags |= Scene::FlagShowGrid;
        if (state.showVertices) {
            const QVector<QPointF> corners = m_view->currentVertexPoints();
            if (!corners.isEmpty()) {
                flags |= Scene::FlagShowVertices;
                writer.setVertexPoints(corners);
            }
        }
        writer.setFlags(flags);
    }
    MasterRender *master = m_master.get();
    for (AgentSceneSlice &s : slices) {
        s.scene.patternKey = master->blendPatternKey(s.render, relative);
        // The read-back follows the key's rendering of this very slice.
        writer.addSlice(s.scene, [master](quint64) { return master->readBackPattern(); });
    }
    return writer.finish();
}
