#pragma once

#include "render/AreaDestination.h"
#include "render/agent/AgentDescription.h"

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <QVector>

#include <memory>

class AgentBindings;
class AgentDescriptionClient;
class AgentSceneView;
class AgentsController;
struct AgentSceneSlice;
class DataStreamSupport;
class MasterRender;

// The output that feeds the host plug-in instances (agents) instead of a
// window. Each canvas render pass it describes the project in one scene
// message and hands it to the channel's sender thread, which drops it while an
// earlier message is still in flight. Its AgentsController binds agent-bind
// sources to the agents it finds and sizes the project to the largest agent
// viewport.
//
// GUI thread only: the sender and the controller's poll run in threads of
// their own and reach this object through the channel and queued calls.
class AgentDestination : public AreaDestination
{
    Q_OBJECT
public:
    // The channel and the agents table are named by the context's agent key;
    // with the context's agent-load-once flag the controller stops after its
    // first poll that found agents. view and bindings are not owned.
    AgentDestination(WorkContext *context, AgentSceneView *view, AgentBindings *bindings,
                     QObject *parent = nullptr);
    ~AgentDestination() override;

    // Connects the project's size to the compositor; with the canvas context,
    // sets the compositor up in it. In every case takes the target size.
    void initializeGL(QOpenGLContext *canvasContext) override;
    QSize outputSize() override;
    // Does nothing before startCommunication or while no agent slot is used.
    void renderFrame() override;

    void startCommunication();
    // Stops the controller, waiting up to 2000 ms; true when its thread ended.
    bool stopCommunication();
    // The headless load's send: false when not started, without agents, when
    // there is no agent to describe yet or the sender is busy; otherwise sends
    // the scene and waits up to 2000 ms for the sender to go idle.
    bool sendSceneAndWait();

    // The scene message for the current project, with the scene changes
    // waiting now (left waiting); empty when there is no agent to describe
    // (no slice, or no source bound to an agent).
    QByteArray buildScene();
    // The agent the scene is built for: the one the current (else the first)
    // slice's source is bound to, else the first bound agent.
    bool currentAgentDescription(AgentDescription *description);

    bool isStarted() const { return m_started; }
    // The compositor's size as the header reports it.
    QSize rendererSize() const { return m_rendererSize; }
    AgentsController *controller() const { return m_controller.get(); }
    DataStreamSupport *stream() const { return m_stream.get(); }
    MasterRender *masterRender() const { return m_master.get(); }

    // Width / HardwareWidth and Height / HardwareHeight of a description as
    // float divisions; 1 for a side whose hardware size is not positive.
    static QSizeF relativeSize(const AgentDescription &description);

public slots:
    void updateMasterSize();

private:
    bool hasAgents();
    bool describeAgent(const QVector<AgentSceneSlice> &slices, AgentDescription *description);
    // The changes (order, blend, third) a scene message reports. A frame takes
    // them before it builds its scene and gives them back when the scene does
    // not go out, so the next scene that does reports them.
    struct SceneChanges
    {
        bool blend = false;
        bool order = false;
        bool third = false;
    };
    SceneChanges takeSceneChanges();
    void giveBackSceneChanges(const SceneChanges &changes);
    QByteArray buildScene(const SceneChanges &changes);
    bool sendScene(const SceneChanges &changes);
    void resizeMaster();

    AgentSceneView *m_view;      // not owned
    AgentBindings *m_bindings;   // not owned
    std::unique_ptr<MasterRender> m_master;
    std::unique_ptr<AgentsController> m_controller;
    std::unique_ptr<DataStreamSupport> m_stream;
    std::unique_ptr<AgentDescriptionClient> m_table; // the GUI thread's reader of the agents table
    QSize m_rendererSize;
    bool m_started = false;
    bool m_sizeConnected = false;
};
