#pragma once

#include "model/sync/SyncDeviceBase.h"

#include <QByteArray>
#include <QUuid>

// The bridge between one deck's sync device (its partner and QObject parent)
// and the network: on the network master it sends what its partner outputs
// to every attached slave; on a slave it takes the master's packets and feeds
// them to its partner. Nothing sets its channel, so on a slave it accepts
// the packets of every master deck and the packet's sub item decides which
// item applies them.
//
// GUI thread; the network's packets and state changes arrive queued.
class NetworkStubSyncDevice : public SyncDeviceBase
{
    Q_OBJECT
public:
    explicit NetworkStubSyncDevice(SyncDeviceBase *partner);

    SyncDeviceBase *partner() const { return m_partner; }

    bool mayTakeMaster() const override;
    bool yieldsMaster() const override;
    bool mayLoseMaster() const override { return false; }
    // Called when the partner outputs.
    void input(const SyncPacket &packet) override;

public slots:
    void initDevice();
    void readPacket(QUuid senderId, QByteArray data);
    void output(SyncPacket packet) override;

private:
    SyncDeviceBase *m_partner;
};
