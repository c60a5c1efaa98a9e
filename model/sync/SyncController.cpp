/*
 * Routes packets between registered devices, switches a channel's master and keeps a table of
 * matching items. A device's output arrives in route, which calls input on the enabled followers
 * of the packet's channel. The table is a snapshot: refresh rebuilds it when devices are added,
 * removed or change channel or mastership, and countEntry only reads it. Device list and table
 * share one mutex, which must be recursive because addDevice and removeDevice call refresh while
 * holding it.
 */
#include "model/sync/SyncController.h"

#include "model/sync/SyncDeviceBase.h"
#include "model/sync/SyncItemBase.h"

#include <QMutexLocker>

SyncController::SyncController()
{
    qRegisterMetaType<SyncPacket>("SyncPacket");
}

SyncController *SyncController::instance()
{
    // Never deleted, so a device destroyed late can still call removeDevice.
    static SyncController *controller = new SyncController; // kept until exit
    return controller;
}

void SyncController::addDevice(SyncDeviceBase *device)
{
    QMutexLocker lock(&m_mutex);
    if (!device || m_devices.contains(device))
        return;
    m_devices.append(device);
    refresh();
}

void SyncController::removeDevice(SyncDeviceBase *device)
{
    QMutexLocker lock(&m_mutex);
    if (m_devices.removeAll(device) > 0)
        refresh();
}

bool SyncController::isRegistered(SyncDeviceBase *device) const
{
    QMutexLocker lock(&m_mutex);
    return m_devices.contains(device);
}

QList<SyncDeviceBase *> SyncController::devices() const
{
    QMutexLocker lock(&m_mutex);
    return m_devices;
}

void SyncController::route(SyncDeviceBase *sender, const SyncPacket &packet)
{
    QMutexLocker lock(&m_mutex);
    // Iterates over a copy, since a receiver may add or remove devices; one added meanwhile waits
    // for the next packet.
    const QList<SyncDeviceBase *> devices = m_devices;
    for (SyncDeviceBase *d : devices) {
        // A device that an earlier receiver removed is skipped.
        if (d == sender || !m_devices.contains(d))
            continue;
        if (!d->isMaster() && d->isEnabled() && d->channel() == packet.channel)
            d->input(packet);
    }
}

bool SyncController::takeMaster(SyncDeviceBase *device)
{
    if (!device || !device->mayTakeMaster())
        return false;
    const QList<SyncDeviceBase *> all = devices();
    if (!all.contains(device))
        return false;
    const int channel = device->channel();
    // Asks the whole channel before changing anything, so a refusal leaves the master flags as
    // they were.
    for (SyncDeviceBase *d : all) {
        if (d == device || d->channel() != channel)
            continue;
        if (!d->yieldsMaster())
            return false;
        if (d->isMaster() && !d->mayLoseMaster())
            return false;
    }
    for (SyncDeviceBase *d : all) {
        if (d->channel() == channel)
            d->setMaster(d == device);
    }
    return true;
}

// The caller holds m_mutex. The channel's first master sets the rate and its own item counts too:
// a master item at 25 with followers' items at 25 and 30 gives 2. Rates are compared exactly, and
// 0 stands for no master item.
int SyncController::matchingItems(int channel, int subItem) const
{
    double masterRate = 0.0;
    for (SyncDeviceBase *d : m_devices) {
        if (d->channel() != channel || !d->isMaster())
            continue;
        for (SyncItemBase *item : d->items()) {
            if (item->subItem() == subItem) {
                masterRate = item->frameRate();
                break;
            }
        }
        break;
    }
    if (masterRate == 0.0)
        return 0;
    int count = 0;
    for (SyncDeviceBase *d : m_devices) {
        if (d->channel() != channel)
            continue;
        for (SyncItemBase *item : d->items()) {
            if (item->subItem() == subItem && item->frameRate() == masterRate)
                ++count;
        }
    }
    return count;
}

void SyncController::refresh()
{
    QMutexLocker lock(&m_mutex);
    // Clearing first returns entries whose items are gone to 0.
    for (auto &row : m_counts)
        row.fill(CountEntry());
    for (SyncDeviceBase *d : std::as_const(m_devices)) {
        const int channel = d->channel();
        if (channel < 1 || channel > Channels)
            continue;
        for (SyncItemBase *item : d->items()) {
            const int sub = item->subItem();
            if (sub < 0 || sub >= SubItems)
                continue;
            m_counts[channel - 1][sub].matching = matchingItems(channel, sub);
        }
    }
}

SyncController::CountEntry SyncController::countEntry(int channel, int subItem) const
{
    QMutexLocker lock(&m_mutex);
    if (channel < 1 || channel > Channels || subItem < 0 || subItem >= SubItems)
        return CountEntry();
    return m_counts[channel - 1][subItem];
}
