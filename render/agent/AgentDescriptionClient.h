#pragma once

#include "render/agent/AgentDescription.h"

#include <QHash>
#include <QObject>
#include <QSharedMemory>
#include <QSize>
#include <QString>

#include <memory>

// Reading side of the agents table that host plug-in instances fill. Attaches
// read-only on first use; a table that is missing, too small or locked counts
// as empty.
class AgentDescriptionClient : public QObject
{
    Q_OBJECT
public:
    explicit AgentDescriptionClient(const QString &agentKey, QObject *parent = nullptr);
    ~AgentDescriptionClient() override;

    static QString segmentName(const QString &agentKey);

    // Used slots, keyed by agent id.
    QHash<int, AgentDescription> readAgents();
    bool hasAgents();

    // Viewport size of a description (inclusive corners); an uninitialised
    // viewport gives 0 x 0.
    static QSize viewportSize(const AgentDescription &d);
    // Position name, read up to the first NUL within the 128 bytes.
    static QString positionName(const AgentDescription &d);
    // The largest viewport by area; the first of equal areas wins.
    static QSize largestViewport(const QList<AgentDescription> &descriptionsInOrder);

private:
    bool attachAndLock();

    QString m_agentKey;
    std::unique_ptr<QSharedMemory> m_table; // made on first use
};
