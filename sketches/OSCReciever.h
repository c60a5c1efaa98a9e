#pragma once

#include "sketches/OSCMsg.h"

#include <QMutex>
#include <QQuickItem>

#include <memory>

class OSCPacket;
class OSCPort;

// Hands every OSC message received on a UDP port to the sketch
// (recieveMessage). On the port of the application's main OSC input it
// listens to that input instead of opening a second socket.
//
// The item lives in the GUI thread; messages arrive in the reading port's
// thread and reach the sketch's handlers as queued copies. The reading thread
// reaches the item only through a relay that the item clears, under the
// relay's lock, before it goes, so a reload during traffic never touches a
// deleted item.
class OSCReciever : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(int port READ port WRITE setPort NOTIFY portChanged)
public:
    static constexpr int DefaultPort = 7556;

    explicit OSCReciever(QQuickItem *parent = nullptr);
    ~OSCReciever() override;

    int port() const { return m_port; }
    // The port this item opened itself; null while it shares the main input.
    OSCPort *ownPort() const { return m_ownPort.get(); }

    Q_INVOKABLE void suspend();
    Q_INVOKABLE void resume();

    struct Relay;

signals:
    void recieveMessage(OSCMsg msg);
    void portChanged(int port);

public slots:
    void setPort(int port);
    // Reading thread: one recieveMessage per message of the packet.
    void recievePacket(OSCPacket *msg);

private:
    void openPort();
    void disconnectRelay();

    std::unique_ptr<OSCPort> m_ownPort;
    int m_port = DefaultPort;
    std::shared_ptr<Relay> m_relay;
    QList<QMetaObject::Connection> m_connections;
};
