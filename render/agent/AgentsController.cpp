/*
 * Polls the agents table in a thread of its own and turns each non-empty reading into binding
 * changes in the GUI thread. PollThread::run reads and sorts, then queues applyPoll, so the
 * bindings and m_dropped need no lock. Otherwise the threads share PollThread's atomics: GL
 * readiness goes in, the read count comes out, and either side clears the running flag.
 */
#include "render/agent/AgentsController.h"

#include "app/LogCategory.h"
#include "render/agent/AgentDescriptionClient.h"

#include <QMetaObject>
#include <QSet>

#include <algorithm>

class AgentsController::PollThread : public QThread
{
public:
    PollThread(AgentsController *owner)
        : m_owner(owner)
    {
    }

    std::atomic<bool> running{false};
    std::atomic<bool> glReady{false}; // mirrored from the GUI thread
    std::atomic<quint64> reads{0};    // written by this thread, read by any

protected:
    void run() override
    {
        setProperty("log_thread_name", QStringLiteral("AgntCtrl"));
        AgentDescriptionClient client(m_owner->m_agentKey);
        while (running.load()) {
            if (!glReady.load()) {
                // The answer is stored once the GUI event loop reaches the queued call, so a later
                // pass picks it up.
                refreshGlReady();
                QThread::msleep(100);
                continue;
            }
            const QHash<int, AgentDescription> agents = client.readAgents();
            reads.fetch_add(1);
            if (!agents.isEmpty()) {
                // Keys in ascending order: a fixed order for ties and for the log.
                QList<int> ids = agents.keys();
                std::sort(ids.begin(), ids.end());
                QList<QPair<int, AgentDescription>> ordered;
                for (int id : ids)
                    ordered.append({id, agents.value(id)});
                // The list is captured by value because the thread goes on before the call runs;
                // with the owner as context, Qt discards calls still queued when it is destroyed.
                QMetaObject::invokeMethod(m_owner, [owner = m_owner, ordered] { owner->applyPoll(ordered); },
                                          Qt::QueuedConnection);
                if (m_owner->m_oneShot)
                    break;
            }
            QThread::msleep(50);
        }
        running.store(false);
    }

private:
    void refreshGlReady()
    {
        QMetaObject::invokeMethod(
            m_owner, [this, owner = m_owner] { glReady.store(owner->m_bindings->glReady()); },
            Qt::QueuedConnection);
    }

    AgentsController *m_owner;
};

AgentsController::AgentsController(const QString &agentKey, AgentBindings *bindings, bool oneShot,
                                   QObject *parent)
    : QObject(parent)
    , m_agentKey(agentKey)
    , m_bindings(bindings)
    , m_oneShot(oneShot)
{
}

AgentsController::~AgentsController()
{
    stop();
    delete m_thread;
}

void AgentsController::start()
{
    if (m_thread && m_thread->isRunning())
        return;
    delete m_thread;
    m_thread = new PollThread(this);
    // Seeded before the thread starts, so with GL already up the first read comes without the 100
    // ms wait.
    m_thread->glReady.store(m_bindings->glReady());
    // Must come before start: run tests the flag first and would end at once on false.
    m_thread->running.store(true);
    m_thread->start(QThread::NormalPriority);
}

void AgentsController::stop()
{
    if (!m_thread)
        return;
    m_thread->running.store(false);
    m_thread->wait(2000);
}

bool AgentsController::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

quint64 AgentsController::tableReads() const
{
    return m_thread ? m_thread->reads.load() : 0;
}

void AgentsController::applyPoll(const QList<QPair<int, AgentDescription>> &agents)
{
    if (agents.isEmpty()) {
        // No agents: bindings stay until some agent is seen again.
        emit polled(0);
        return;
    }
    const QList<int> bound = m_bindings->boundAgentIds();
    // Starts as the bound ids and loses those the poll names; what remains has left the table.
    // With 3 and 5 bound and 5 and 8 polled, 5 is refreshed, 8 is new and 3 is removed.
    QSet<int> stale(bound.begin(), bound.end());
    QSize largest(0, 0);
    qint64 largestArea = 0;
    for (const auto &agent : agents) {
        const QSize size = AgentDescriptionClient::viewportSize(agent.second);
        // Widened to 64 bits before multiplying, so large sides cannot overflow int. Equal areas
        // keep the earlier agent: 1920x1080 and 1080x1920 both give 2073600, and the lower id
        // wins.
        const qint64 area = qint64(size.width()) * size.height();
        if (area > largestArea) {
            largestArea = area;
            largest = size;
        }
        // An agent seen again can be dropped anew the next time it leaves.
        m_dropped.remove(agent.first);
        if (stale.contains(agent.first)) {
            m_bindings->refreshAgent(agent.first, agent.second);
            stale.remove(agent.first);
        } else {
            qCDebug(lcMsg).nospace() << "New agent request for: " << quint32(agent.first) << " name: '"
                                     << AgentDescriptionClient::positionName(agent.second) << "'";
            m_bindings->newAgent(agent.first, agent.second);
        }
    }
    QList<int> gone = stale.values();
    std::sort(gone.begin(), gone.end());
    for (int id : gone) {
        if (id == -1 || id == 0 || m_dropped.contains(id))
            continue;
        m_dropped.insert(id);
        m_bindings->removeBind(id);
    }
    // Skipped when no viewport has an area, and when the size is unchanged, since this runs on
    // each poll that finds agents.
    if (!largest.isEmpty() && largest != m_bindings->targetSize())
        m_bindings->setTargetSize(largest);
    emit polled(agents.size());
}
