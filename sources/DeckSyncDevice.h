#pragma once

#include "model/sync/SyncDeviceBase.h"

// The sync device of one deck: it groups the deck's own item (sub item -1)
// and one item per child (sub item = the child's index). A deck device may
// lead its channel while the network is off or this machine is the network
// master, and always yields the lead to another deck that asks for it.
//
// GUI thread.
class DeckSyncDevice : public SyncDeviceBase
{
    Q_OBJECT
public:
    explicit DeckSyncDevice(QObject *parent = nullptr) : SyncDeviceBase(parent) {}

    bool mayTakeMaster() const override;
    bool yieldsMaster() const override { return true; }
    bool mayLoseMaster() const override { return true; }
};
