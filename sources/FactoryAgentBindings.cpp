/*
 * Answers the agents controller by passing each question on to the source factory, the scene view
 * or the work context. It keeps no agent data itself, so each answer reflects their state at the
 * time of the call.
 */
#include "sources/FactoryAgentBindings.h"

#include "app/WorkContext.h"
#include "render/agent/AgentSceneView.h"
#include "sources/AgentBindSource.h"
#include "sources/SourcesFactory.h"

#include <cstring>

FactoryAgentBindings::FactoryAgentBindings(SourcesFactory *factory, WorkContext *context,
                                           AgentSceneView *view)
    : m_factory(factory)
    , m_context(context)
    , m_view(view)
{
}

QList<int> FactoryAgentBindings::boundAgentIds()
{
    QList<int> ids;
    for (AgentBindSource *bind : m_factory->boundAgentSourcesInOrder()) {
        // Several bind sources may share an agent; its id is listed once, at its first place in
        // the factory's order.
        if (!ids.contains(bind->agentId()))
            ids.append(bind->agentId());
    }
    return ids;
}

void FactoryAgentBindings::refreshAgent(int agentId, const AgentDescription &description)
{
    // An agent without a bind source is passed over silently.
    if (AgentBindSource *bind = m_factory->boundAgentSources().value(agentId))
        bind->setAgentSlot(description);
}

void FactoryAgentBindings::newAgent(int agentId, const AgentDescription &description)
{
    m_factory->newAgent(agentId, description);
}

void FactoryAgentBindings::removeBind(int agentId)
{
    m_factory->removeBind(m_factory->boundAgentSources().value(agentId));
}

bool FactoryAgentBindings::agentDescription(int agentId, AgentDescription *description)
{
    AgentBindSource *bind = m_factory->boundAgentSources().value(agentId);
    if (!bind)
        return false;
    // Copies the whole structure into the caller's memory, which must be valid. When false is
    // returned it stays untouched.
    std::memcpy(description, &bind->description(), sizeof *description);
    return true;
}

QSize FactoryAgentBindings::targetSize()
{
    return m_view->state().targetSize;
}

void FactoryAgentBindings::setTargetSize(QSize size)
{
    m_view->setTargetSize(size);
}

bool FactoryAgentBindings::glReady()
{
    return m_context->isGlReady();
}
