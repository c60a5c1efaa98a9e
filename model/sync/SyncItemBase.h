#pragma once

#include "model/sync/SyncPacket.h"

#include <QObject>

#include <atomic>

class SyncDeviceBase;

// The playback-sync side of one playing source: it sends what the source does
// as packets (through its device) and applies the packets its device hands it.
// Its QObject parent is its device.
//
// GUI thread, except setNewFrame, which the source's producer thread calls
// under the source's frame mutex.
class SyncItemBase : public QObject
{
    Q_OBJECT
public:
    explicit SyncItemBase(SyncDeviceBase *device);
    ~SyncItemBase() override;

    SyncDeviceBase *device() const { return m_device; }
    int subItem() const { return m_subItem; }
    void setSubItem(int subItem);
    const SyncPacket &packet() const { return m_packet; }

    // Last started (1) or stopped (0) state recorded by movie and audio items.
    quint8 running() const { return m_running.load(); }
    void setRunning(quint8 running) { m_running = running; }
    // A published frame waits for the render thread.
    bool hasNewFrame() const { return m_newFrame.load(); }
    void setNewFrame(bool ready, qint64 stampMs);

    // This machine sends to other machines and is not a slave.
    bool isNetworkedMaster() const;

    virtual bool ready() const;
    virtual void apply(const SyncPacket &packet) = 0;
    // The device's enabled or master flag changed (or the item joined it).
    virtual void deviceModeChanged() {}
    // Logs (unless the command is Timestamp), fills the packet and emits it.
    virtual void sendCommand(int command, qint64 value, qint64 positionMs);
    virtual double frameRate() const { return 0.0; }
    virtual qint64 lengthMs() const { return -1; }

signals:
    void outputPacket(SyncPacket packet);
    // Emitted first thing in the destructor, while the item is still whole,
    // so that a source that reaches it from another thread lets it go first.
    void aboutToBeDestroyed(SyncItemBase *item);

protected:
    // Emits outputPacket with the item's packet as it stands.
    void emitPacket() { emit outputPacket(m_packet); }
    SyncPacket &packetRef() { return m_packet; }

private:
    friend class SyncDeviceBase; // clears m_device when it goes first
    SyncDeviceBase *m_device;
    SyncPacket m_packet;
    int m_subItem = 0;
    std::atomic<quint8> m_running{0};
    std::atomic<bool> m_newFrame{false};
};
