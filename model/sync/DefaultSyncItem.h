#pragma once

#include "model/sync/SyncItemBase.h"

class AreaSource;

// The sync item of every source without one of its own: it follows START,
// STOP and TOBEGIN.
class DefaultSyncItem : public SyncItemBase
{
    Q_OBJECT
public:
    DefaultSyncItem(SyncDeviceBase *device, AreaSource *source);

    AreaSource *source() const { return m_source; }
    void apply(const SyncPacket &packet) override { execute(packet); }
    void execute(const SyncPacket &packet);

private:
    AreaSource *m_source;
};
