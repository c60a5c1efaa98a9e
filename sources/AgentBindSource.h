#pragma once

#include "render/agent/AgentDescription.h"
#include "sources/DefaultSource.h"

// Stands for what one host plug-in instance (an agent) feeds in. In the
// program it draws the placeholder; it carries the agent's identity so that
// the scene message tells each agent which slices are meant for it. Agent id
// -1 is unbound, 0 every agent (the default source in agent mode).
class AgentBindSource : public DefaultSource
{
    Q_OBJECT
public:
    AgentBindSource(SourceHost *host, const QString &path, const QString &id);
    // Made by the agents controller: path = agent key + position name.
    AgentBindSource(int agentId, SourceHost *host, const QString &positionName);
    ~AgentBindSource() override;

    int sourceType() const override { return 1; }
    QString caption() const override { return QStringLiteral("External FFGL source"); }
    QString typeName() const override { return QStringLiteral("External FFGL source"); }
    int agentNumber() const override { return m_agentId; }
    QList<Parameter *> parameters() override;

    int agentId() const { return m_agentId; }
    void setAgentId(int agentId) { m_agentId = agentId; }
    const AgentDescription &description() const { return m_description; }
    QString positionName() const;
    void setAgentSlot(const AgentDescription &description);
    SelectorParameter *positionSelector() const { return m_position; }

private:
    void init();
    void refreshPositions();
    void choosePosition(int index);

    int m_agentId = -1;
    AgentDescription m_description;
    SelectorParameter *m_position = nullptr;
};
