#pragma once

#include "control/OSCReader.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class OSCBundle;
class OSCListener;
class OSCMessage;
class OSCPacket;
class OperatedItem;
class QUdpSocket;

// One UDP socket in one of two roles. As a receiver its thread "OSC-reader"
// reads datagrams, parses them and offers each message to the listeners whose
// dispatch key is a prefix of the address. As a sender it writes each packet
// at once, or (bundling) gathers packets into one bundle that its thread
// "OSC-sender" sends every send interval.
//
// The object is moved to its own thread, so its slots run there. Threads stop
// cooperatively: stop() asks and waits.
class OSCPort : public QThread
{
    Q_OBJECT
public:
    // Largest datagram read or sent as one bundle. A longer datagram is
    // dropped whole: a cut datagram could still parse and run a prefix of
    // what the sender meant.
    static constexpr int ReadBufferSize = 4096;
    static constexpr int DefaultSendIntervalMs = 20;
    // A reader whose port could not be bound tries again this often.
    static constexpr int RebindIntervalMs = 2000;

    OSCPort(const QHostAddress &listenAddress, const QHostAddress &sendAddress, quint16 port);
    ~OSCPort() override;

    // Starts the reader thread once; nothing when already started. Returns
    // once the reader has tried to bind its port (at most FirstBindWaitMs),
    // so a port the program says is started already takes datagrams.
    void start();
    static constexpr int FirstBindWaitMs = 2000;
    // Asks the thread to end and waits for it. Safe to call more than once.
    // A reader routes what its socket received before it ends.
    void stop();

    quint16 port() const { return m_port.load(); }
    // A new port is bound at once by a running reader; emits portChanged().
    void setPort(quint16 port);

    // Received datagrams are read and thrown away while suspended (true at
    // construction).
    bool isSuspended() const { return m_suspended.load(); }
    void setSuspended(bool suspended) { m_suspended.store(suspended); }

    bool isBundling() const { return m_bundling.load(); }
    void setBundling(bool bundling) { m_bundling.store(bundling); }
    int sendIntervalMs() const { return m_sendIntervalMs.load(); }
    void setSendIntervalMs(int intervalMs) { m_sendIntervalMs.store(qMax(1, intervalMs)); }

    QHostAddress listenAddress() const { return m_listenAddress; }
    QHostAddress sendAddress() const { return m_sendAddress; }

    // Takes the packet over: bundled for the sender thread, or sent at once
    // as one datagram and deleted.
    void sendPacket(OSCPacket *packet);

    // Dispatch table: key (an address or an address prefix) -> listener.
    // Any thread; guarded by the control mutex, so once a removal returns no
    // routing reaches the removed listener any more.
    void registerDispatchKey(const QString &key, OSCListener *listener);
    void removeDispatchKey(const QString &key, OSCListener *listener);
    void removeOSCListener(OSCListener *listener);
    int dispatchKeyCount() const;
    // The item a message to address would reach now, as routing finds it
    // (control mutex taken); null when no listener holds the address.
    OperatedItem *itemFor(const QString &address) const;

    // Parses a received datagram, offers its messages to the listeners and
    // announces it (recievePacket). Reader thread, or tests and benchmarks in
    // place of the socket; a malformed datagram is dropped.
    void routeDatagram(const char *data, int size);
    // Offers a packet to the listeners (reader thread, or tests).
    void routeOSCPacket(OSCPacket *packet, const QDateTime &time = QDateTime());
    bool routeOSCMessage(OSCMessage *message, const QDateTime &time);

signals:
    // Emitted in the reader thread after routing; the packet belongs to the
    // port's reader, which reuses it for the next datagram once the emission
    // returns, so receivers connect directly and copy what they keep. A
    // receiver that may go while the port runs keeps what its slot touches
    // alive by shared ownership: disconnect() in another thread does not
    // wait for a slot the reader is running (sketches/OSCReciever's relay).
    void recievePacket(OSCPacket *packet);
    void portChanged();

public slots:
    void readyData();

protected:
    void run() override;

private:
    void runReader();
    void runSender();
    // False when the port could not be bound (logged once per kind of failure).
    bool bindSocket(QUdpSocket *socket);
    // Binds a new socket to the current port in place of the one in use.
    bool rebindSocket();
    void watchSocket(QUdpSocket *socket);
    // Reads and routes every datagram the socket holds.
    void readPending(QUdpSocket *socket);
    void onSocketError();
    void wakeThread();
    // Control mutex held.
    bool routeLocked(OSCMessage *message, const QDateTime &time);
    // Control mutex held: whether the address lies under the first part
    // ("/korbo/") of an address some listener serves, where a rebuild of a
    // module's addresses may still bring it.
    bool underServedRootLocked(const QString &address) const;

    // Written before the thread starts, read-only afterwards.
    QHostAddress m_listenAddress;
    QHostAddress m_sendAddress;

    // Written by any thread, read by the port's thread.
    std::atomic<bool> m_readerStarted{false};
    QSemaphore m_firstBindTried; // released by the reader after its first bind
    std::atomic<bool> m_senderStarted{false};
    std::atomic<bool> m_suspended{true};
    std::atomic<int> m_sendIntervalMs{DefaultSendIntervalMs};
    std::atomic<bool> m_bundling{false};
    std::atomic<quint16> m_port;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_rebind{false};

    // Guarded by m_pendingLock: the bundle being gathered, bundles already
    // full and waiting for the sender thread, and its wake-up.
    QMutex m_pendingLock;
    QWaitCondition m_senderWake;
    OSCBundle *m_pending = nullptr;
    int m_pendingSize = 0;
    QList<OSCBundle *> m_readyBundles;

    // Guarded by controlMutex().
    QHash<QString, OSCListener *> m_dispatch;
    // Addresses recently routed to the listener holding them exactly, with
    // the item it holds: one lookup per message instead of two. Void when
    // m_dispatch or any listener's table changed since (the versions).
    struct Route {
        OSCListener *listener = nullptr;
        OperatedItem *item = nullptr;
    };
    QHash<QString, Route> m_routes;
    // The same for the last addresses routed, found by the string itself
    // (its shared data) without hashing its text: the reader hands out one
    // shared string for an address it reads again. Void with m_routes.
    struct RecentRoute {
        QString address;
        Route route;
    };
    static constexpr int RecentRouteCount = 256;
    RecentRoute m_recentRoutes[RecentRouteCount];
    static int recentRouteSlot(const QString &address);
    quint64 m_routesDispatchVersion = 0;
    quint64 m_routesHandlerVersion = 0;
    quint64 m_dispatchVersion = 0;

    // Port thread only.
    QUdpSocket *m_socket = nullptr;
    OSCReader m_reader; // its packets are reused from datagram to datagram
    static constexpr int NoBindFailure = -2;
    int m_bindFailureLogged = NoBindFailure; // socket error kind last logged
    // Thread that sent first (direct sending without the port's thread).
    QUdpSocket *m_sendSocket = nullptr;
};
