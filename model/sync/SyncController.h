#pragma once

#include "model/sync/SyncPacket.h"

#include <QList>
#include <QObject>
#include <QRecursiveMutex>

#include <array>

class SyncDeviceBase;

// The process-wide router of playback sync packets: it knows the registered
// devices, hands a channel master's packets to the other devices of its
// channel and decides who may become a channel's master. It also counts, per
// channel 1..4 and sub item 0..255, the items that play at the master's frame
// rate (ready()).
//
// Devices live in the GUI thread; m_mutex guards the device list and the count
// table. route holds it while the receiving devices apply (they may route
// again on the same thread).
class SyncController : public QObject
{
    Q_OBJECT
public:
    static constexpr int Channels = 4;
    static constexpr int SubItems = 256;

    struct CountEntry
    {
        int matching = 0; // items of that channel and sub item at the master's rate
        int second = 0;   // kept at 0
    };

    static SyncController *instance();

    void addDevice(SyncDeviceBase *device);
    void removeDevice(SyncDeviceBase *device);
    bool isRegistered(SyncDeviceBase *device) const;
    QList<SyncDeviceBase *> devices() const;

    void route(SyncDeviceBase *sender, const SyncPacket &packet);
    bool takeMaster(SyncDeviceBase *device);
    void refresh();
    // The entry of a channel 1..4 and sub item 0..255 (zeros outside).
    CountEntry countEntry(int channel, int subItem) const;

private:
    SyncController();
    int matchingItems(int channel, int subItem) const;

    mutable QRecursiveMutex m_mutex;
    QList<SyncDeviceBase *> m_devices;
    std::array<std::array<CountEntry, SubItems>, Channels> m_counts{};
};
