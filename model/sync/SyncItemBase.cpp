/*
 * Connects a playing source to its sync device. The constructor joins the device and stamps its id
 * into the packet; sendCommand then fills that one reused packet and emits it, and ready answers
 * from the controller's counts for the device's channel. Joining, leaving and changing the sub
 * item each end in a controller refresh, because those counts depend on them.
 */
#include "model/sync/SyncItemBase.h"

#include "app/LogCategory.h"
#include "model/sync/SyncController.h"
#include "model/sync/SyncDeviceBase.h"
#include "model/sync/SyncNetwork.h"

SyncItemBase::SyncItemBase(SyncDeviceBase *device)
    : QObject(device)
    , m_device(device)
{
    if (m_device) {
        m_packet.setDevice(m_device->id());
        m_device->addItem(this);
    }
    SyncController::instance()->refresh();
}

SyncItemBase::~SyncItemBase()
{
    emit aboutToBeDestroyed(this);
    // Null once the device has gone first, since SyncDeviceBase clears the pointer; then there is
    // nothing left to leave.
    if (m_device) {
        disconnect(this, &SyncItemBase::outputPacket, m_device, nullptr);
        m_device->removeItem(this);
    }
    SyncController::instance()->refresh();
}

void SyncItemBase::setSubItem(int subItem)
{
    if (subItem == m_subItem)
        return;
    m_subItem = subItem;
    m_packet.subItem = qint16(subItem);
    SyncController::instance()->refresh();
}

void SyncItemBase::setNewFrame(bool ready, qint64)
{
    m_newFrame = ready;
}

bool SyncItemBase::isNetworkedMaster() const
{
    const SyncNetwork *network = SyncNetwork::instance();
    return network->isEnabled() && network->isMaster();
}

bool SyncItemBase::ready() const
{
    const int channel = m_device ? m_device->channel() : 0;
    // An item without a device gets channel 0 here and so never waits for others.
    if (channel < 1 || channel > SyncController::Channels || m_subItem < 0
        || m_subItem >= SyncController::SubItems)
        return true;
    const SyncController::CountEntry entry = SyncController::instance()->countEntry(channel, m_subItem);
    // Not ready while two or more items of the channel play this sub item at
    // the master's rate (the second counter stays below them).
    return entry.matching < 2 || entry.second >= entry.matching;
}

void SyncItemBase::sendCommand(int command, qint64 value, qint64 positionMs)
{
    // Clock positions are sent too, but stay out of the log.
    if (command != SyncCommand::Timestamp)
        qCDebug(lcMsg) << "Send command:" << command << " ch:" << m_packet.channel;
    m_packet.command = command;
    m_packet.position = positionMs;
    m_packet.value = value;
    emit outputPacket(m_packet);
}
