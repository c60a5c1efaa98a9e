// fuzz links: render
// The agents table that host plug-in instances fill in shared memory: the
// input is written into a real segment of the table's size, then read the
// way the program polls it.

#include "render/agent/AgentDescriptionClient.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QSharedMemory>

#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

struct Table
{
    QString key = QStringLiteral("fuzz%1").arg(getpid());
    QSharedMemory memory{AgentDescriptionClient::segmentName(key)};
    std::unique_ptr<AgentDescriptionClient> client;
    Table()
    {
        if (!memory.create(AgentsTable::segmentSize))
            memory.attach();
        client = std::make_unique<AgentDescriptionClient>(key);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    static Table table;
    if (!table.memory.isAttached())
        return 0;
    table.memory.lock();
    std::memset(table.memory.data(), 0, AgentsTable::segmentSize);
    std::memcpy(table.memory.data(), data, qMin<size_t>(size, AgentsTable::segmentSize));
    table.memory.unlock();
    const QHash<int, AgentDescription> agents = table.client->readAgents();
    QList<AgentDescription> ordered;
    for (const AgentDescription &d : agents) {
        AgentDescriptionClient::positionName(d);
        AgentDescriptionClient::viewportSize(d);
        ordered.append(d);
    }
    AgentDescriptionClient::largestViewport(ordered);
    return 0;
}
