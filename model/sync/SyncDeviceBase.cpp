/*
 * Passes packets between its items, linked peers and the controller. An item's outputPacket runs
 * output, which feeds the peers and, for an enabled master with a channel, SyncController::route;
 * input goes the other way, to the items with the packet's sub item. Items are told through
 * deviceModeChanged when the device is enabled, disabled or changes mastership.
 */
#include "model/sync/SyncDeviceBase.h"

#include "app/LogCategory.h"
#include "model/sync/SyncController.h"
#include "model/sync/SyncItemBase.h"

SyncDeviceBase::SyncDeviceBase(QObject *parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
{
}

SyncDeviceBase::~SyncDeviceBase()
{
    SyncController::instance()->removeDevice(this);
    // Links are mutual, so each peer must drop its pointer or its next output would call a
    // destroyed device.
    for (SyncDeviceBase *peer : std::as_const(m_peers))
        peer->m_peers.removeAll(this);
    m_peers.clear();
    // The items are children and go with the device; they must not call
    // back into a half-destroyed device.
    const QList<SyncItemBase *> items = m_items;
    m_items.clear();
    for (SyncItemBase *item : items) {
        disconnect(item, &SyncItemBase::outputPacket, this, nullptr);
        item->m_device = nullptr;
    }
}

void SyncDeviceBase::setChannel(int channel)
{
    if (channel == m_channel)
        return;
    m_channel = channel;
    SyncController::instance()->refresh();
    emit channelChanged();
}

// No recount here: the controller's counts do not depend on the enabled state.
void SyncDeviceBase::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    const QList<SyncItemBase *> items = m_items;
    for (SyncItemBase *item : items)
        item->deviceModeChanged();
}

void SyncDeviceBase::setMaster(bool master)
{
    if (master == m_master)
        return;
    m_master = master;
    const QList<SyncItemBase *> items = m_items;
    for (SyncItemBase *item : items)
        item->deviceModeChanged();
    // Directly connected slots run before the recount and still read the old counts.
    emit masterChanged();
    SyncController::instance()->refresh();
}

void SyncDeviceBase::addItem(SyncItemBase *item)
{
    if (!item || m_items.contains(item))
        return;
    m_items.append(item);
    // output is virtual, so a subclass's override receives the packets. The contains check above
    // prevents a second connection, which would send each packet twice.
    connect(item, &SyncItemBase::outputPacket, this, &SyncDeviceBase::output, Qt::DirectConnection);
    item->deviceModeChanged();
}

void SyncDeviceBase::removeItem(SyncItemBase *item)
{
    m_items.removeAll(item);
}

void SyncDeviceBase::linkDevices(SyncDeviceBase *a, SyncDeviceBase *b)
{
    if (!a || !b || a == b)
        return;
    if (!a->m_peers.contains(b))
        a->m_peers.append(b);
    if (!b->m_peers.contains(a))
        b->m_peers.append(a);
}

void SyncDeviceBase::registerDevice()
{
    SyncController::instance()->addDevice(this);
}

void SyncDeviceBase::unregisterDevice()
{
    SyncController::instance()->removeDevice(this);
}

// The channel is not checked here: route has matched it, and peers are fed whatever theirs is.
void SyncDeviceBase::input(const SyncPacket &packet)
{
    if (packet.command != SyncCommand::Timestamp)
        qCDebug(lcMsg) << "Input packet for:" << m_name << " sync items:" << m_items.size()
                       << " packet ch:" << packet.channel << " sub item:" << packet.subItem;
    const QList<SyncItemBase *> items = m_items;
    for (SyncItemBase *item : items) {
        if (item->subItem() == packet.subItem && m_items.contains(item))
            item->apply(packet);
    }
}

void SyncDeviceBase::publish(int channel, const SyncPacket &packet)
{
    SyncPacket copy = packet;
    // route compares this with each receiver's channel.
    copy.channel = qint16(channel);
    SyncController::instance()->route(this, copy);
}

// Peers get the packet even when this device is disabled or not master; channel 0 only keeps it
// from the controller.
void SyncDeviceBase::output(SyncPacket packet)
{
    const QList<SyncDeviceBase *> peers = m_peers;
    for (SyncDeviceBase *peer : peers)
        peer->input(packet);
    if (m_master && m_enabled && m_channel != 0)
        publish(m_channel, packet);
}
