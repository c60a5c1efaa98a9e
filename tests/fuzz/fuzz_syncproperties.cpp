// fuzz links: network widgets editor sources render model control app platform
// The project entries the sync reads from a project file: the first byte
// picks the saved slave list ("NETWORK_SLAVES2"), its older form
// ("NETWORK_SLAVES") or the media replacement pairs ("MEDIASREPLACE"); the
// rest is the entry.

#include "network/ProjectSyncPayloads.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    if (size < 1)
        return 0;
    const QByteArray entry = FuzzSupport::bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        QList<NetworkSlave> slaves;
        if (ProjectSyncPayloads::readSlaves(entry, slaves))
            ProjectSyncPayloads::writeSlaves(slaves);
        break;
    }
    case 1: {
        QList<QUuid> ids;
        ProjectSyncPayloads::readSlaveIds(entry, ids);
        break;
    }
    default: {
        QList<ProjectSyncPayloads::ReplacePair> pairs;
        if (ProjectSyncPayloads::readReplacePairs(entry, pairs))
            ProjectSyncPayloads::writeReplacePairs(pairs);
        break;
    }
    }
    return 0;
}
