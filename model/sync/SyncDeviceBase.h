#pragma once

#include "model/sync/SyncPacket.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

class SyncItemBase;

// A group of sync items with an id, a name and a channel. What a device
// outputs goes to its peers and, when it is the enabled master of a channel
// (1 and up), to the other devices of that channel through the controller.
//
// GUI thread.
class SyncDeviceBase : public QObject
{
    Q_OBJECT
public:
    explicit SyncDeviceBase(QObject *parent = nullptr);
    ~SyncDeviceBase() override;

    QUuid id() const { return m_id; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    bool isMaster() const { return m_master; }
    bool isEnabled() const { return m_enabled; }
    int channel() const { return m_channel; }
    const QList<SyncItemBase *> &items() const { return m_items; }
    const QList<SyncDeviceBase *> &peers() const { return m_peers; }

    void setChannel(int channel);
    void setEnabled(bool enabled);
    void setMaster(bool master);
    void addItem(SyncItemBase *item);
    void removeItem(SyncItemBase *item);
    static void linkDevices(SyncDeviceBase *a, SyncDeviceBase *b);

    virtual bool mayTakeMaster() const { return false; }
    virtual bool yieldsMaster() const { return false; }
    virtual bool mayLoseMaster() const { return false; }
    virtual void registerDevice();
    virtual void unregisterDevice();
    // A packet for this device's items: those with the packet's sub item apply it.
    virtual void input(const SyncPacket &packet);
    // Hands a copy stamped with the channel to the controller.
    virtual void publish(int channel, const SyncPacket &packet);

public slots:
    // What an item of this device (or a peer feeding it) sends.
    virtual void output(SyncPacket packet);

signals:
    void masterChanged();
    void channelChanged();

private:
    QUuid m_id;
    QString m_name;
    bool m_master = false;
    bool m_enabled = false;
    int m_channel = 0;
    QList<SyncItemBase *> m_items;
    QList<SyncDeviceBase *> m_peers;
};
