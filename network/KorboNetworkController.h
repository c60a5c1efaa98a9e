#pragma once

#include "network/InputAssembly.h"
#include "network/NetworkWire.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <functional>

class NetworkCommand;
class QTimer;
class QUdpSocket;

// One node heard on the network.
struct NetworkPeer
{
    NetworkWire::NetworkAnnounce announce{};
    qint64 lastSeenMs = 0;
    // Source address of the announce that made or last changed the entry:
    // data and replies for the node go there, and data from the node must
    // come from there.
    quint32 address = 0;
    // Chunked messages from this node being received, by transfer id. Not
    // part of the copies that peers() hands out.
    QMap<quint32, InputAssembly> inputs;

    QUuid id() const { return NetworkWire::readUuid(announce.entityId); }
    QUuid masterId() const { return NetworkWire::readUuid(announce.masterId); }
    QString name() const;
};

// A node this master attached (the saved-slave table).
struct NetworkSlave
{
    QString name = QStringLiteral("N/A");
    QString macText;
    QUuid id;
    QHostAddress address;
    QByteArray mac;
    bool connected = false;

    // The name, followed by "(offline)" while not connected.
    QString displayText() const;
};

struct NetworkInterfaceInfo
{
    QString hardwareAddress;
    QHostAddress ip;
};

// The network endpoint of a program instance: announces this node, keeps the
// table of nodes heard (peers), the slaves this master attached, and sends
// and receives messages as single datagrams or acknowledged chunked transfers.
//
// Threads: the controller is a QThread moved into itself; its event loop,
// "NetComm", owns the four sockets and the timers and runs the whole receive
// path and every write. The public setters are called from the GUI thread;
// send() from any thread. The thread starts with the first setEnabled(true)
// and runs until stop() (called when the application quits) or destruction;
// its end broadcasts CMD_OFFLINE.
//
// Locks, always taken in this order: m_peerLock (recursive; peers and saved
// slaves), then m_announceLock (the announce record and bytes) or m_sendLock
// (outgoing transfers).
//
// Everything read from a datagram goes through the NetworkWire readers. On
// top of the wire rules: data from a node must come from the address of its
// announce; a node that is not master acts on commands only from the master
// it is attached to, and only from the address that master attached it from
// (announces of the master's id from anywhere else are ignored), and takes a
// new master only while it has none or when the new master's operator
// explicitly takes it over; it lets its master go when the master detaches
// it, goes offline or falls silent; codes the program does not know are
// dropped; incoming transfers are limited in size and number. A transfer that
// cannot go on because the node was disabled ends as failed.
class KorboNetworkController : public QThread
{
    Q_OBJECT
public:
    // The process's controller, made on the first call (GUI thread).
    static KorboNetworkController *instance();

    // A controller of its own; the program uses instance(). Reads NET_PACKET
    // and NET_PACKETS_GROUP from the default settings store.
    explicit KorboNetworkController();
    ~KorboNetworkController() override;

    // Ends the network thread (broadcasting CMD_OFFLINE) and waits for it.
    void stop();

    // Largest message received as a chunked transfer, and how many a node may
    // have in flight at once; the bytes of all transfers being received are
    // limited too. A transfer beyond these is dropped chunk by chunk.
    static constexpr quint32 MaxIncomingTransferBytes = 128u << 20;
    static constexpr int MaxAssembliesPerPeer = 8;
    static constexpr qint64 MaxAssemblingBytes = qint64(256) << 20;
    // Payload of CMD_ATTACH when the operator takes a slave over from the
    // master it follows; an automatic (re-)attach carries none.
    static QByteArray takeOverPayload();

    // The clock of every time-out and of peer ageing (ms since the epoch).
    void setClock(std::function<qint64()> clock);
    qint64 nowMs() const { return m_clock(); }

    bool isEnabled() const { return m_enabled.load(); }
    bool isInitialised() const { return m_initialised.load(); }
    bool isMaster() const;
    bool isSlave() const;
    QUuid entityId() const;
    QUuid masterId() const;
    QHostAddress localAddress() const;
    QList<NetworkInterfaceInfo> interfaces() const;
    // A copy of the peer table (without the transfers being received).
    QHash<QUuid, NetworkPeer> peers() const;
    // The node name of a peer, or "Not found".
    QString peerName(const QUuid &id) const;
    // The 184 bytes this node broadcasts.
    QByteArray announceBytes() const;
    int datagramBudget() const { return m_datagramBudget; }
    int chunkPayload() const { return m_datagramBudget - NetworkWire::HeaderSize; }

    void setEnabled(bool on);
    void setMaster(bool on);
    void setNodeName(const QString &name);
    void setOscPort(quint16 port);
    void selectInterface(int index);
    void setAutoWakeOnLan(bool on) { m_autoWakeOnLan.store(on); }
    void setIdentity(const QString &name, const QUuid &projectId, quint32 roles, quint16 oscPort);

    // The command object of a known code (null for others).
    NetworkCommand *command(quint16 code) const { return m_commands.value(code); }

    // Sends command with payload to target, or to every program instance when
    // target is null. Returns the transfer id of a chunked transfer, else 0.
    quint32 send(const QUuid &target, NetworkCommand *command, const QByteArray &payload, bool forceChunked = false);
    void sendToSlaves(NetworkCommand *command, const QByteArray &payload, bool forceChunked = false);

    enum class AttachMode { Automatic, TakeOver };
    void attachSlave(const QUuid &id, AttachMode mode = AttachMode::Automatic);
    void detachSlave(const QUuid &id);
    void setSlaves(const QList<NetworkSlave> &slaves);
    QHash<QUuid, NetworkSlave> slaves() const;
    void removeSlave(const QUuid &id);
    void wakeOnLan(const QString &macText, const QHostAddress &address);

    // Transfers still being sent (for tests and the transfer log).
    int outgoingTransferCount() const;

    // Addresses of other program instances heard announcing this instance's
    // own id (two instances given one id, as two on one machine are by
    // default, drop each other's datagrams), in the order first heard; and
    // how many announces of an id heard from a second address (this
    // instance's or another node's, see sameIdNotes) arrived. Each address
    // is logged and signalled once.
    QStringList sameIdSources() const;
    int sameIdAnnounceCount() const { return m_sameIdAnnounces.load(); }
    // The note the log and the network panel give for such an address.
    static QString sameIdNote(const QString &source);
    // The note a master gives for another node's id heard from a second
    // address while the node is alive at the first: the table keeps the
    // first (on every node), and a master logs and signals the second once.
    static QString twinIdNote(const QUuid &id, const QString &first, const QString &second);
    // Every note of both kinds, in the order first heard. A note goes once
    // its address announces another id, or once this instance's own id
    // changes (sameIdCleared).
    QStringList sameIdNotes() const;
    // The id this instance takes: the stored one, else the one derived from
    // the machine. Known from construction on, so that a project loaded
    // before the network is set up finds this node's own property group.
    static QUuid configuredEntityId();

    // Lets a test lose data-port datagrams as a network would: the filter
    // sees each datagram as received and returns false to drop it. Set
    // before the network is first enabled; called on the network thread.
    // The program sets none.
    using ReceiveFilter = std::function<bool(const QByteArray &datagram)>;
    void setReceiveFilter(ReceiveFilter filter) { m_receiveFilter = std::move(filter); }

signals:
    void networkChanged();
    void networkEnabled();
    void networkDisabled();
    void availableNetworksChanged();
    void slaveAttached(QUuid slaveId);
    void sendFinished(uint cmd, int result);
    // Another instance at source announces this instance's id (sent once
    // per address, from the network thread).
    void sameIdHeard(const QString &source);
    // Notes of sameIdNotes() were dropped.
    void sameIdCleared();

public slots:
    void processSendTick();
    void processReplyTick();
    void announceTick();
    void cleanupTick();
    void inputAssamblesTick();
    void readAnnounce();
    void readData();
    void dataSocketError();
    void init();
    void writeData(const QByteArray &datagram, const QHostAddress &host, quint16 port);
    void changeStateInternal();
    void retrieveNetworksInfo();
    void resetIntl();

protected:
    void run() override;

private:
    struct OutgoingTransfer;

    void shutdown();
    void updateAnnounce();
    void dispatch(NetworkPeer &peer, quint16 command, const QByteArray &data);
    void handleMessage(NetworkPeer &peer, const NetworkWire::Message &message);
    void handleReply(const NetworkPeer &peer, const NetworkWire::NetworkReply &reply);
    void sendReply(const NetworkPeer &peer, InputAssembly &assembly);
    bool mayAssemble(const NetworkPeer &peer, quint32 totalSize) const;
    quint32 startTransfer(const NetworkWire::NetworkMessageHeader &header, const QByteArray &payload,
                          const QUuid &target, const QHostAddress &destination, quint16 port);
    void sendPacket(OutgoingTransfer &transfer, quint32 k);
    void finishTransfer(quint32 transferId, int result);
    void cancelTransfers();
    void releaseMasterLocked();
    void startChangeTimer();
    bool masterPresentLocked(const QUuid &master) const;
    void setAnnouncedMaster(const QUuid &master);
    // Whether an announce from address:port is this instance's own.
    bool isOwnAnnounceSource(quint32 address, quint16 port) const;
    struct SameIdNote
    {
        QUuid id;
        quint32 address = 0;
        QString text;
        qint64 lastHeardMs = 0;
    };
    void noteSameId(const QUuid &id, quint32 address, const QString &text);
    void clearSameIdNotes(const std::function<bool(const SameIdNote &)> &which);

    std::function<qint64()> m_clock;
    ReceiveFilter m_receiveFilter;

    QHash<quint16, NetworkCommand *> m_commands;

    // Network thread only.
    QUdpSocket *m_announceSender = nullptr;
    QUdpSocket *m_announceReceiver = nullptr;
    QUdpSocket *m_dataSender = nullptr;
    QUdpSocket *m_dataReceiver = nullptr;
    QTimer *m_announceTimer = nullptr;
    QTimer *m_sendTimer = nullptr;
    QTimer *m_inputTimer = nullptr;
    QTimer *m_changeTimer = nullptr;
    QByteArray m_receiveBuffer;
    QString m_interfaceSignature;
    // Every port this instance's announces were sent from: one still queued
    // from a socket made again is no stranger's.
    QList<quint16> m_ownAnnouncePorts;

    // Guarded by m_announceLock.
    mutable QMutex m_announceLock;
    QByteArray m_announceBytes;
    NetworkWire::NetworkAnnounce m_announce{};
    QUuid m_entityId;
    QList<NetworkInterfaceInfo> m_interfaces;

    // Guarded by m_peerLock.
    mutable QRecursiveMutex m_peerLock;
    QHash<QUuid, NetworkPeer> m_peers;
    QHash<QUuid, NetworkSlave> m_slaves;
    // Slave side: the IPv4 address the master attached this node from (0
    // while it has none). Kept until the master detaches, goes offline or
    // silent, or another master's operator takes the node over.
    quint32 m_masterAddress = 0;
    // The last address a forged announce of the master came from, so that a
    // flood of them is logged once.
    quint32 m_forgedMasterAddress = 0;
    QList<SameIdNote> m_sameIdNotes;

    // Guarded by m_sendLock.
    mutable QMutex m_sendLock;
    QHash<quint32, QSharedPointer<OutgoingTransfer>> m_transfers;

    int m_datagramBudget = 512 - 28;
    int m_packetsPerTick = 16;
    int m_writeRetryDelayMs = 2;
    int m_firstWaveIntervalMs = 1;

    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_autoWakeOnLan{true};
    std::atomic<int> m_wakeOnLanTries{12};
    std::atomic<int> m_socketErrors{0};
    std::atomic<int> m_sameIdAnnounces{0};
    std::atomic<quint16> m_transferCounter{0};
};
