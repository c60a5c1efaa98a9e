/*
 * Matches running agents to agent-bind sources. newAgent builds a registry key from the agent key
 * and the position name, then takes over the free source found there or registers a new one. The
 * two lookups give the sources tied to an agent, the hash being filled from the ordered list, and
 * removeBind starts the removal of one. Ids -1 and 0 both mean unbound throughout.
 */
#include "sources/SourcesFactory.h"

#include "app/LogCategory.h"
#include "render/agent/AgentDescriptionClient.h"
#include "sources/AgentBindSource.h"
#include "sources/SourceKinds.h"

namespace {

bool boundToOneAgent(int agentId)
{
    return agentId != -1 && agentId != 0;
}

} // namespace

QList<AgentBindSource *> SourcesFactory::boundAgentSourcesInOrder() const
{
    QList<AgentBindSource *> out;
    for (AreaSource *s : sourcesOfType(SourceKinds::AgentBind)) {
        auto *bind = qobject_cast<AgentBindSource *>(s);
        if (bind && boundToOneAgent(bind->agentId()))
            out.append(bind);
    }
    return out;
}

QHash<int, AgentBindSource *> SourcesFactory::boundAgentSources() const
{
    QHash<int, AgentBindSource *> out;
    for (AgentBindSource *bind : boundAgentSourcesInOrder()) {
        // When two sources carry the same agent id, the first in registration order wins.
        if (!out.contains(bind->agentId()))
            out.insert(bind->agentId(), bind);
    }
    return out;
}

AgentBindSource *SourcesFactory::newAgent(int agentId, const AgentDescription &description)
{
    // The name comes from another process: read within its 128 bytes.
    const QString position = AgentDescriptionClient::positionName(description);
    const QString key = (agentKey ? agentKey() : QString()) + position;
    AgentBindSource *bind = nullptr;
    if (AreaSource *existing = sourceById(key)) {
        bind = qobject_cast<AgentBindSource *>(existing);
        // A source of another kind under that key, or one bound to another
        // agent: this agent gets nothing; it asks again at the next poll.
        if (!bind || boundToOneAgent(bind->agentId()))
            return nullptr;
        // Only an unbound source gets here, so taking the new id cannot cut off another agent.
        bind->setAgentId(agentId);
        qCDebug(lcMsg).noquote().nospace() << "    Already exists binding source with key: '" << agentId << "'";
    } else {
        bind = new AgentBindSource(agentId, this, position);
        registerSource(bind);
        qCDebug(lcMsg).noquote().nospace() << "    Create new binding source with key: '" << agentId << "'";
    }
    bind->setAgentSlot(description);
    if (toolsFocusChanged)
        toolsFocusChanged();
    if (updateCanvas)
        updateCanvas();
    return bind;
}

void SourcesFactory::removeBind(AgentBindSource *source)
{
    if (!source || !boundToOneAgent(source->agentId()))
        return;
    qCDebug(lcMsg) << "Remove bind:" << source->agentId();
    // The id is logged before this call, and source is not used again after it.
    source->emitSelfRemove();
    if (toolsFocusChanged)
        toolsFocusChanged();
}
