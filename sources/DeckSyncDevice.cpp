/*
 * Grants the lead except on a machine following an enabled network.
 */
#include "sources/DeckSyncDevice.h"

#include "model/sync/SyncNetwork.h"

bool DeckSyncDevice::mayTakeMaster() const
{
    const SyncNetwork *network = SyncNetwork::instance();
    return !network->isEnabled() || network->isMaster();
}
