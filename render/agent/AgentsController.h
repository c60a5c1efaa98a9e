#pragma once

#include "render/agent/AgentDescription.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class AgentDescriptionClient;

// What the agents controller asks of the program, always in the GUI thread:
// the agent-bind sources and the project's target size. The source factory and
// the project implement it (the headless load and tests with their own).
class AgentBindings
{
public:
    virtual ~AgentBindings() = default;
    // Ids of the agents that agent-bind sources are bound to (not -1 or 0), in
    // the order the sources were registered.
    virtual QList<int> boundAgentIds() = 0;
    // A bound agent seen again: pass it its current description.
    virtual void refreshAgent(int agentId, const AgentDescription &description) = 0;
    // An agent without a source: find or make its agent-bind source.
    virtual void newAgent(int agentId, const AgentDescription &description) = 0;
    // A bound agent no longer in the table: its slices drop the source.
    virtual void removeBind(int agentId) = 0;
    // The description stored by the source bound to that agent; false when no
    // source is bound to it.
    virtual bool agentDescription(int agentId, AgentDescription *description) = 0;
    virtual QSize targetSize() = 0;
    virtual void setTargetSize(QSize size) = 0;
    // False until the canvas's GL context exists; polls wait for it.
    virtual bool glReady() = 0;
};

// Watches the agents table that host plug-in instances fill. Its "AgntCtrl"
// thread only reads the table (every 50 ms, every 100 ms until GL is ready);
// each poll that finds agents is handed to the GUI thread, where bindings are
// refreshed, made or dropped in the order the poll produced them. With oneShot
// (the headless load) the thread ends after the first poll that found agents.
class AgentsController : public QObject
{
    Q_OBJECT
public:
    AgentsController(const QString &agentKey, AgentBindings *bindings, bool oneShot,
                     QObject *parent = nullptr);
    ~AgentsController() override;

    void start();
    // Clears the running flag and waits up to 2000 ms for the thread.
    void stop();
    bool isRunning() const;
    // How often the poll thread has read the table since start(), polls of
    // an empty table included (which hand nothing on). Any thread.
    quint64 tableReads() const;

    // One poll's decisions, in the GUI thread (public for the poll thread's
    // queued call and for tests).
    void applyPoll(const QList<QPair<int, AgentDescription>> &agents);

signals:
    void polled(int agentCount);

private:
    class PollThread;

    QString m_agentKey;
    AgentBindings *m_bindings; // not owned; GUI thread only
    bool m_oneShot;
    PollThread *m_thread = nullptr;
    // Agents whose binding was already dropped while they stay away: a source
    // nobody shows keeps its agent id, and without this every poll would drop
    // it again and flood the log. GUI thread only.
    QSet<int> m_dropped;
};
