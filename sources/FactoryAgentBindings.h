#pragma once

#include "render/agent/AgentsController.h"

class AgentSceneView;
class SourcesFactory;
class WorkContext;

// The program's answers to the agents controller: agent-bind sources from the
// source factory, the target size from the project's scene view, GL readiness
// from the hub. Made by whoever makes the agent destination (the main window
// in agent mode, the headless load). GUI thread only.
class FactoryAgentBindings : public AgentBindings
{
public:
    FactoryAgentBindings(SourcesFactory *factory, WorkContext *context, AgentSceneView *view);

    QList<int> boundAgentIds() override;
    void refreshAgent(int agentId, const AgentDescription &description) override;
    void newAgent(int agentId, const AgentDescription &description) override;
    void removeBind(int agentId) override;
    bool agentDescription(int agentId, AgentDescription *description) override;
    QSize targetSize() override;
    void setTargetSize(QSize size) override;
    bool glReady() override;

private:
    SourcesFactory *m_factory; // not owned
    WorkContext *m_context;    // not owned
    AgentSceneView *m_view;    // not owned
};
