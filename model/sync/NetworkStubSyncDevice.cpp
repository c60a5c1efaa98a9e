/*
 * Links a device to the network through two one-way paths. On the network master, the partner's
 * output reaches input() over the peer link and goes out to the slaves; on a slave, readPacket
 * filters what arrives and output() hands it to the partner. initDevice sets the role again
 * whenever the network state or the stub's channel changes.
 */
#include "model/sync/NetworkStubSyncDevice.h"

#include "app/LogCategory.h"
#include "model/sync/SyncNetwork.h"

NetworkStubSyncDevice::NetworkStubSyncDevice(SyncDeviceBase *partner)
    : SyncDeviceBase(partner)
    , m_partner(partner)
{
    initDevice();
    SyncNetwork *network = SyncNetwork::instance();
    connect(network, &SyncNetwork::networkChanged, this, &NetworkStubSyncDevice::initDevice,
            Qt::QueuedConnection);
    connect(network, &SyncNetwork::packetReceived, this, &NetworkStubSyncDevice::readPacket,
            Qt::UniqueConnection);
    connect(this, &SyncDeviceBase::channelChanged, this, &NetworkStubSyncDevice::initDevice);
}

bool NetworkStubSyncDevice::mayTakeMaster() const
{
    return !SyncNetwork::instance()->isMaster();
}

// On a slave, a registered stub thus makes SyncController::takeMaster fail for the other devices
// of its channel.
bool NetworkStubSyncDevice::yieldsMaster() const
{
    return SyncNetwork::instance()->isMaster();
}

void NetworkStubSyncDevice::initDevice()
{
    const SyncNetwork *network = SyncNetwork::instance();
    if (!network->isEnabled()) {
        setEnabled(false);
        return;
    }
    if (m_partner) {
        m_partner->setEnabled(true);
        linkDevices(m_partner, this);
    }
    setEnabled(true);
    // The flag is the reverse of the network role: on a slave the stub leads its partner, on the
    // network master it follows.
    setMaster(!network->isMaster());
}

void NetworkStubSyncDevice::input(const SyncPacket &packet)
{
    SyncNetwork *network = SyncNetwork::instance();
    // Nothing goes from a slave back to the network.
    if (!network->isEnabled() || !network->isMaster())
        return;
    SyncPacket copy = packet;
    // Stamped with the stub's own channel, because readPacket on the slave compares it with the
    // channel of the stub there.
    copy.channel = qint16(channel());
    if (packet.command != SyncCommand::Timestamp)
        qCDebug(lcMsg) << "NetworkStubSyncDevice::input ch:" << channel() << " cmd:" << packet.command;
    network->sendToSlaves(copy.toBytes(), packet.command != SyncCommand::Timestamp);
}

void NetworkStubSyncDevice::readPacket(QUuid senderId, QByteArray data)
{
    const SyncNetwork *network = SyncNetwork::instance();
    if (!network->isEnabled() || network->isMaster())
        return;
    // A slave obeys only the master it is attached to.
    const QUuid master = network->attachedMasterId();
    if (master.isNull() || senderId != master)
        return;
    SyncPacket packet;
    if (!packet.fromBytes(data)) {
        qCWarning(lcMsg) << "Wrong sync data size";
        return;
    }
    if (packet.channel == channel())
        output(packet);
}

void NetworkStubSyncDevice::output(SyncPacket packet)
{
    if (packet.command != SyncCommand::Timestamp)
        qCDebug(lcMsg) << "NetworkStubSyncDevice::output ch:" << channel() << " cmd:" << packet.command;
    SyncDeviceBase::output(packet);
}
