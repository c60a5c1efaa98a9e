/*
 * Keeps this node known on the local network and tracks the others: it broadcasts an announce,
 * collects those of other nodes in a peer table and drops nodes that fall silent. The object is
 * its own thread: setEnabled starts it, and run opens the sockets in init, serves events and
 * closes them in shutdown. Other threads change the announce under m_announceLock and hand the
 * work over by queued calls. Peers, saved slaves, the master's address and the same-id notes are
 * guarded by m_peerLock, which is taken before m_announceLock where both are held.
 */
#include "network/KorboNetworkController.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"
#include "network/NetworkCommand.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

#include <cstring>

using namespace NetworkWire;

namespace {

// Both readers read into one buffer; a longer datagram is cut to it.
constexpr int ReceiveBufferSize = 64536;
constexpr int AnnounceIntervalMs = 2500;
// Each further change restarts this delay, so a burst of changes ends in one signal.
constexpr int ChangeDelayMs = 1000;
// 24 announce intervals, so a few lost broadcasts do not remove a node.
constexpr qint64 PeerLifetimeMs = 60000;
// A node heard at one address within this time keeps its entry against
// announces of its id from another address (three announce intervals: one
// lost announce does not hand the entry to a twin).
constexpr qint64 TwinWindowMs = 3 * AnnounceIntervalMs;
// One try is spent per announce tick, so 12 tries cover about 30 seconds at the timer's pace.
constexpr int WakeOnLanTries = 12;
// A flood of made-up announces must not grow the table without bound.
constexpr int MaxPeers = 1024;

// Sharing lets several program instances on one machine listen on the same ports.
const QUdpSocket::BindMode sharedBind = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;

} // namespace

QString NetworkPeer::name() const
{
    return QString::fromLocal8Bit(readText(announce.nodeName, sizeof announce.nodeName));
}

QString NetworkSlave::displayText() const
{
    return connected ? name : name + QStringLiteral("(offline)");
}

KorboNetworkController *KorboNetworkController::instance()
{
    // Static teardown does not delete what the pointer refers to, so ending the thread in order is
    // left to a call of stop.
    static KorboNetworkController *controller = new KorboNetworkController; // lives until exit
    return controller;
}

QByteArray KorboNetworkController::takeOverPayload()
{
    return QByteArrayLiteral("\x01");
}

KorboNetworkController::KorboNetworkController()
    : m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    setProperty("log_thread_name", QStringLiteral("NetComm"));

    for (quint16 code : commandCodes())
        m_commands.insert(code, NetworkCommand::byCode(code));

    // NET_PACKET is the datagram size the network carries (28 bytes of IP and
    // UDP headers included). Values that leave no payload, or datagrams that
    // the receive buffer or the 16-bit chunk size cannot hold, are clamped.
    auto store = SettingsStore::instance();
    // The default 512 leaves 484 bytes per datagram, the lower bound 128 leaves 100, and the upper
    // bound leaves exactly ReceiveBufferSize.
    const int netPacket = qBound(128, store->value(QStringLiteral("NET_PACKET"), 512).toInt(), ReceiveBufferSize + 28);
    m_datagramBudget = netPacket - 28;
    m_packetsPerTick = qBound(1, store->value(QStringLiteral("NET_PACKETS_GROUP"), 16).toInt(), 4096);

    m_receiveBuffer.resize(ReceiveBufferSize);
    // Queued signals and calls can carry a QHostAddress only once the type is registered.
    qRegisterMetaType<QHostAddress>("QHostAddress");

    m_announce = emptyAnnounce();
    // The id is known before setIdentity: a project loaded first reads this
    // node's own property group by it.
    m_entityId = configuredEntityId();

    // The timers are children of this object, so moveToThread below takes them along and they fire
    // in the worker thread. They must not be started before that.
    m_announceTimer = new QTimer(this);
    m_announceTimer->setInterval(AnnounceIntervalMs);
    connect(m_announceTimer, &QTimer::timeout, this, &KorboNetworkController::announceTick);
    m_changeTimer = new QTimer(this);
    m_changeTimer->setSingleShot(true);
    m_changeTimer->setInterval(ChangeDelayMs);
    connect(m_changeTimer, &QTimer::timeout, this, &KorboNetworkController::networkChanged);
    m_inputTimer = new QTimer(this);
    m_inputTimer->setSingleShot(true);
    m_inputTimer->setInterval(20);
    connect(m_inputTimer, &QTimer::timeout, this, &KorboNetworkController::inputAssamblesTick);
    m_sendTimer = new QTimer(this);
    m_sendTimer->setInterval(20);
    connect(m_sendTimer, &QTimer::timeout, this, &KorboNetworkController::processSendTick);

    retrieveNetworksInfo();
    if (!interfaces().isEmpty())
        selectInterface(0);

    // Queued calls and timers run in "NetComm" once it runs.
    moveToThread(this);
}

KorboNetworkController::~KorboNetworkController()
{
    stop();
}

// Must be called from another thread, as a thread cannot wait for itself.
void KorboNetworkController::stop()
{
    if (!isRunning())
        return;
    // quit ends the event loop in run, which then goes on to shutdown; wait returns only when the
    // sockets are closed.
    quit();
    wait();
}

void KorboNetworkController::setClock(std::function<qint64()> clock)
{
    // Taken without a lock, so the clock has to be set before the thread runs.
    m_clock = std::move(clock);
}

bool KorboNetworkController::isMaster() const
{
    QMutexLocker lock(&m_announceLock);
    return m_announce.roles & RoleMaster;
}

bool KorboNetworkController::isSlave() const
{
    QMutexLocker lock(&m_announceLock);
    return m_announce.roles & RoleSlave;
}

QUuid KorboNetworkController::entityId() const
{
    QMutexLocker lock(&m_announceLock);
    return m_entityId;
}

QUuid KorboNetworkController::masterId() const
{
    QMutexLocker lock(&m_announceLock);
    return readUuid(m_announce.masterId);
}

QHostAddress KorboNetworkController::localAddress() const
{
    QMutexLocker lock(&m_announceLock);
    return QHostAddress(m_announce.ipv4);
}

QList<NetworkInterfaceInfo> KorboNetworkController::interfaces() const
{
    QMutexLocker lock(&m_announceLock);
    return m_interfaces;
}

QHash<QUuid, NetworkPeer> KorboNetworkController::peers() const
{
    QMutexLocker lock(&m_peerLock);
    QHash<QUuid, NetworkPeer> copy = m_peers;
    // Writing to the copy detaches it from the shared table, so the table keeps its half-received
    // messages while callers get entries without them.
    for (NetworkPeer &peer : copy)
        peer.inputs.clear();
    return copy;
}

QString KorboNetworkController::peerName(const QUuid &id) const
{
    QMutexLocker lock(&m_peerLock);
    const auto it = m_peers.constFind(id);
    return it == m_peers.constEnd() ? QStringLiteral("Not found") : it->name();
}

QByteArray KorboNetworkController::announceBytes() const
{
    QMutexLocker lock(&m_announceLock);
    return m_announceBytes;
}

void KorboNetworkController::setEnabled(bool on)
{
    if (on == m_enabled.load())
        return;
    m_enabled.store(on);
    // Switching off leaves the thread running with its timers stopped, so a later switch on finds
    // it running and skips the start and the wait.
    if (on && !isRunning()) {
        start(QThread::LowPriority);
        // init() binds the sockets first thing; it cannot block, but a thread
        // that never comes up must not hang the GUI for good.
        QElapsedTimer waited;
        waited.start();
        // Returns with the sockets set up, so a caller can use them at once; after 10 seconds it
        // goes on without them.
        while (!m_initialised.load() && waited.elapsed() < 10000)
            QThread::msleep(5);
    }
    if (!on) {
        {
            QMutexLocker lock(&m_peerLock);
            m_masterAddress = 0;
            m_forgedMasterAddress = 0;
        }
        // Clears the master in the struct only; updateAnnounce then renews the bytes. The tick it
        // queues sends nothing while the node is off, so the masterless announce first goes out
        // after the next switch on.
        setAnnouncedMaster(QUuid());
        updateAnnounce();
    }
    // Timers can be started and stopped only in their own thread, hence the queued call.
    QMetaObject::invokeMethod(this, &KorboNetworkController::changeStateInternal, Qt::QueuedConnection);
    emit networkChanged();
}

void KorboNetworkController::run()
{
    qCDebug(lcMsg) << "Network communication is started";
    // The sockets are created and deleted inside run because they belong to the thread whose event
    // loop serves them.
    init();
    exec();
    shutdown();
    qCDebug(lcMsg) << "Network communication is finished";
}

void KorboNetworkController::shutdown()
{
    // Has to come first, while the data socket still exists.
    if (m_dataSender)
        send(QUuid(), command(CMD_OFFLINE), QByteArray());
    m_announceTimer->stop();
    m_sendTimer->stop();
    m_inputTimer->stop();
    m_changeTimer->stop();
    // The pointers are nulled as well, because announceTick and readAnnounce test them before use.
    for (QUdpSocket **socket : {&m_announceSender, &m_announceReceiver, &m_dataSender, &m_dataReceiver}) {
        delete *socket;
        *socket = nullptr;
    }
    m_initialised.store(false);
}

void KorboNetworkController::init()
{
    // init runs again when the interface changes. The senders are bound to the old address then,
    // so all four sockets are replaced.
    for (QUdpSocket **socket : {&m_announceSender, &m_announceReceiver, &m_dataSender, &m_dataReceiver}) {
        if (*socket) {
            (*socket)->close();
            delete *socket;
            *socket = nullptr;
        }
    }
    qDebug() << "KorboNetworkController ports initializing";
    const QHostAddress local = localAddress();
    m_announceSender = new QUdpSocket(this);
    m_dataSender = new QUdpSocket(this);
    connect(m_announceSender, &QUdpSocket::errorOccurred, this, &KorboNetworkController::dataSocketError);
    connect(m_dataSender, &QUdpSocket::errorOccurred, this, &KorboNetworkController::dataSocketError);
    // Port 0 lets the system pick a free port, which later tells this node's own broadcasts from
    // those of another instance.
    qDebug() << "_announce->bind result:" << m_announceSender->bind(local, 0, sharedBind);
    // Ports of earlier senders stay in the list: an announce sent before a rebind may still arrive
    // and must be known as this node's own.
    if (!m_ownAnnouncePorts.contains(m_announceSender->localPort()))
        m_ownAnnouncePorts.append(m_announceSender->localPort());
    qDebug() << "_dataPort->bind result:" << m_dataSender->bind(local, 0, sharedBind);

    qDebug() << "KorboNetworkController create announce listinning";
    m_announceReceiver = new QUdpSocket(this);
    // A failed bind is only logged; the node can still send, but hears no announces.
    if (!m_announceReceiver->bind(QHostAddress::Any, AnnouncePort, sharedBind))
        qWarning() << "Cannot listen for announces:" << m_announceReceiver->errorString();
    connect(m_announceReceiver, &QUdpSocket::readyRead, this, &KorboNetworkController::readAnnounce);

    quint16 dataPort;
    {
        // The port is copied out so that the lock is not held while the socket is bound.
        QMutexLocker lock(&m_announceLock);
        dataPort = m_announce.dataPort;
    }
    m_dataReceiver = new QUdpSocket(this);
    if (!m_dataReceiver->bind(QHostAddress::Any, dataPort, sharedBind))
        qWarning() << "Cannot listen for data:" << m_dataReceiver->errorString();
    // A first wave arrives in bursts; room for several keeps them whole.
    m_dataReceiver->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
    connect(m_dataReceiver, &QUdpSocket::readyRead, this, &KorboNetworkController::readData);

    updateAnnounce();
    // Set last, because setEnabled waits for it as the sign that the sockets are there, and
    // selectInterface then knows that they need a rebind.
    m_initialised.store(true);
}

void KorboNetworkController::changeStateInternal()
{
    // Goes by the flag as it is now, not as it was when the call was queued: after a quick on and
    // off, both queued calls may find it off and take the stop branch.
    if (m_enabled.load()) {
        m_announceTimer->start();
        m_inputTimer->start();
        m_sendTimer->start();
        emit networkEnabled();
    } else {
        m_announceTimer->stop();
        m_inputTimer->stop();
        m_sendTimer->stop();
        cancelTransfers();
        emit networkDisabled();
    }
}

// announceTick sends the bytes stored here and not the struct, so a change to m_announce has to be
// followed by this call. The setters release m_announceLock first, as it is taken again here.
void KorboNetworkController::updateAnnounce()
{
    {
        QMutexLocker lock(&m_announceLock);
        m_announceBytes = QByteArray(reinterpret_cast<const char *>(&m_announce), AnnounceSize);
    }
    // Sends the change without waiting for the next interval, and from the thread that owns the
    // socket.
    QMetaObject::invokeMethod(this, &KorboNetworkController::announceTick, Qt::QueuedConnection);
}

// Leaves the stored bytes as they are; the caller follows up with updateAnnounce.
void KorboNetworkController::setAnnouncedMaster(const QUuid &master)
{
    QMutexLocker lock(&m_announceLock);
    writeUuid(m_announce.masterId, master);
}

void KorboNetworkController::announceTick()
{
    if (m_enabled.load()) {
        // Looking on every tick is what notices a lost or new interface while the node runs.
        retrieveNetworksInfo();
        {
            QMutexLocker lock(&m_announceLock);
            // Null until init has run.
            if (m_announceSender)
                m_announceSender->writeDatagram(m_announceBytes, QHostAddress::Broadcast, AnnouncePort);
        }
        if (isMaster() && m_autoWakeOnLan.load() && m_wakeOnLanTries.load() > 0) {
            // A try is spent even when no saved slave is offline, so waking stops after the set
            // number of ticks and not after a number of packets.
            m_wakeOnLanTries.fetch_sub(1);
            // Works on a copy, so the loop over the slaves does not depend on the live table.
            const QHash<QUuid, NetworkSlave> saved = slaves();
            for (const NetworkSlave &slave : saved) {
                if (!slave.connected)
                    wakeOnLan(slave.macText, QHostAddress::Broadcast);
            }
        }
    }
    cleanupTick();
}

void KorboNetworkController::startChangeTimer()
{
    // A timer must be started in its own thread. Each start begins the delay anew: changes at 0
    // and 400 ms give one networkChanged at about 1400 ms.
    if (QThread::currentThread() == this)
        m_changeTimer->start();
    else
        QMetaObject::invokeMethod(m_changeTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void KorboNetworkController::cleanupTick()
{
    const qint64 now = nowMs();
    bool removed = false;
    QMutexLocker lock(&m_peerLock);
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        // A node last seen exactly 60000 ms ago still stays; one millisecond more and it goes.
        if (now - it->lastSeenMs <= PeerLifetimeMs) {
            ++it;
            continue;
        }
        const QUuid id = it.key();
        it = m_peers.erase(it);
        // The slave keeps its saved entry and is only marked offline, which lets readAnnounce
        // attach it again when it returns.
        if (m_slaves.contains(id))
            m_slaves[id].connected = false;
        qDebug() << "Removed network entity:" << id.toString();
        removed = true;
        if (id == masterId() && m_masterAddress != 0) {
            // A silent master lets its slave go; its announce, once it is
            // back, shows no master and so brings a fresh attach.
            qDebug() << "The master fell silent:" << id.toString();
            releaseMasterLocked();
        }
    }
    if (removed)
        startChangeTimer();
}

void KorboNetworkController::readAnnounce()
{
    // Drains the socket, because readyRead is not emitted again for datagrams that were already
    // waiting.
    while (m_announceReceiver && m_announceReceiver->hasPendingDatagrams()) {
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 n =
            m_announceReceiver->readDatagram(m_receiveBuffer.data(), m_receiveBuffer.size(), &from, &fromPort);
        // While the node is off, datagrams are still read and dropped; left in the socket they
        // would hold back further readyRead signals.
        if (n <= 0 || !m_enabled.load())
            continue;
        NetworkAnnounce announce;
        // fromRawData wraps the receive buffer without a copy, so the bytes are good only until
        // the next read; the parsed announce is what is used from here on.
        if (!NetworkWire::readAnnounce(QByteArray::fromRawData(m_receiveBuffer.constData(), int(n)), &announce))
            continue;
        bool v4 = false;
        const quint32 address = from.toIPv4Address(&v4);
        if (!v4)
            continue;
        const QUuid id = readUuid(announce.entityId);
        const QString from4 = QHostAddress(address).toString();
        // This node's own broadcast passes this test and enters the peer table like that of any
        // other node.
        if (id == entityId() && !isOwnAnnounceSource(address, fromPort)) {
            // Another instance with this one's id: it must not take this
            // node's place in the peer table.
            noteSameId(id, address, sameIdNote(from4));
            continue;
        }
        // An address noted for one id that announces another and has not
        // announced the noted one for a while: that instance was given a
        // new id (a second instance at the address still using the noted id
        // keeps the note).
        const qint64 now = nowMs();
        clearSameIdNotes([&](const SameIdNote &note) {
            return note.address == address && note.id != id && now - note.lastHeardMs > TwinWindowMs;
        });

        // Held to the end of this pass. noteSameId and clearSameIdNotes lock it again below, so
        // the mutex has to be recursive, and a slot connected directly to their signals may run
        // with it held.
        QMutexLocker lock(&m_peerLock);
        if (m_masterAddress != 0 && address != m_masterAddress && id == masterId()) {
            // Another node speaks with the master's id: it changes neither
            // the master's address nor its liveness.
            if (m_forgedMasterAddress != address) {
                // Remembers the last refused address, so a steady stream from one address is
                // logged once and not with every announce.
                m_forgedMasterAddress = address;
                qWarning().noquote() << "Announce of the master" << id.toString() << "from"
                                     << QHostAddress(address).toString() << "ignored: the master is at"
                                     << QHostAddress(m_masterAddress).toString();
            }
            continue;
        }
        auto it = m_peers.find(id);
        if (it != m_peers.end() && it->address != address) {
            // A node last heard at 10 s keeps its address against a twin at 15 s (5000 ms). At 18
            // s (8000 ms, over 7500) the other address is taken as a move. A refused announce does
            // not renew lastSeenMs, so the twin cannot keep a silent node alive.
            if (nowMs() - it->lastSeenMs <= TwinWindowMs) {
                // Two instances announce one id: the node keeps the address
                // it was first heard from, or its entry (and with it where
                // data goes, whom a master attaches and sends its project
                // to) would change with every announce. A master, which
                // attaches nodes by their ids, tells its operator.
                if (isMaster())
                    noteSameId(id, address, twinIdNote(id, QHostAddress(it->address).toString(), from4));
                continue;
            }
            // The node fell silent at its old address and speaks from this
            // one: it moved, and any twin noted here is gone.
            clearSameIdNotes([&](const SameIdNote &note) { return note.id == id && note.address == address; });
        }
        if (it == m_peers.end() || !sameAnnounce(it->announce, announce)) {
            // A full table refuses new ids only; nodes already in it can still change their
            // announce.
            if (it == m_peers.end() && m_peers.size() >= MaxPeers)
                continue;
            NetworkPeer peer;
            peer.announce = announce;
            peer.address = address;
            // Replaces the entry as a whole, so messages half received under the old one are
            // dropped with it. lastSeenMs is filled in at the end of the pass.
            it = m_peers.insert(id, peer);
            qDebug().noquote() << "Read announce from " + it->name() + QLatin1Char(' ') + id.toString()
                    << " network size:" << m_peers.size() << " master:" << it->masterId();
            startChangeTimer();
        }
        // Only a master takes its saved slaves back (a node set to slave
        // keeps the table it had, but attaches nobody).
        const auto saved = m_slaves.constFind(id);
        // A slave that still counts as connected but announces no master has lost its attachment,
        // for instance by a restart, and is attached again.
        if (saved != m_slaves.constEnd() && (!saved->connected || readUuid(announce.masterId).isNull())
            && isMaster()) {
            qDebug() << "Attach slave:" << id;
            attachSlave(id);
        }
        // Looked up again, since attachSlave may have changed the table and left the iterator
        // invalid.
        it = m_peers.find(id);
        if (it != m_peers.end())
            it->lastSeenMs = nowMs();
    }
}

bool KorboNetworkController::isOwnAnnounceSource(quint32 address, quint16 port) const
{
    // The address alone is not enough: another instance on this machine shares it, but sends from
    // a different port.
    if (!m_ownAnnouncePorts.contains(port))
        return false;
    if (QHostAddress(address).isLoopback())
        return true;
    QMutexLocker lock(&m_announceLock);
    if (m_announce.ipv4 == address)
        return true;
    // Any interface of this machine counts, because an announce sent before a change of interface
    // still carries the former address.
    for (const NetworkInterfaceInfo &info : m_interfaces) {
        if (info.ip.toIPv4Address() == address)
            return true;
    }
    return false;
}

QString KorboNetworkController::sameIdNote(const QString &source)
{
    return QStringLiteral("Another program instance at %1 uses this instance's network id, so the two drop "
                          "each other's messages. Give one of them a new id with the network panel's "
                          "\"Instance's ID\" button.")
        .arg(source);
}

QString KorboNetworkController::twinIdNote(const QUuid &id, const QString &first, const QString &second)
{
    // The first address goes in twice, as the node that is heard; the three arguments are filled
    // in by one call, so a percent sign in one of them is not taken for a place marker.
    return QStringLiteral("Program instances at %1 and %2 both use the network id %3, so only the one at %1 is "
                          "heard. Give one of them a new id with its network panel's \"Instance's ID\" button.")
        .arg(first, second, id.toString(QUuid::WithoutBraces));
}

// Counts every such announce, but logs and signals only the first for each pair of id and address.
// Repeats just renew the time that readAnnounce compares with TwinWindowMs.
void KorboNetworkController::noteSameId(const QUuid &id, quint32 address, const QString &text)
{
    m_sameIdAnnounces.fetch_add(1);
    {
        QMutexLocker lock(&m_peerLock);
        for (SameIdNote &note : m_sameIdNotes) {
            if (note.id == id && note.address == address) {
                note.lastHeardMs = nowMs();
                return;
            }
        }
        m_sameIdNotes.append({id, address, text, nowMs()});
    }
    qWarning().noquote() << text;
    emit sameIdHeard(QHostAddress(address).toString());
}

// The test runs for each note with m_peerLock held, so it should stay short. One signal follows
// however many notes went, and none when nothing matched.
void KorboNetworkController::clearSameIdNotes(const std::function<bool(const SameIdNote &)> &which)
{
    bool cleared = false;
    {
        QMutexLocker lock(&m_peerLock);
        for (auto it = m_sameIdNotes.begin(); it != m_sameIdNotes.end();) {
            if (which(*it)) {
                qDebug().noquote() << "The same-id note is cleared:" << QHostAddress(it->address).toString()
                                   << it->id.toString();
                it = m_sameIdNotes.erase(it);
                cleared = true;
            } else {
                ++it;
            }
        }
    }
    if (cleared)
        emit sameIdCleared();
}

QStringList KorboNetworkController::sameIdSources() const
{
    // Read before m_peerLock is taken, so the two locks are not nested here.
    const QUuid self = entityId();
    QMutexLocker lock(&m_peerLock);
    QStringList sources;
    for (const SameIdNote &note : m_sameIdNotes) {
        // Notes about twins of other nodes are left out; sameIdNotes returns the texts of both
        // kinds.
        if (note.id == self)
            sources << QHostAddress(note.address).toString();
    }
    return sources;
}

QStringList KorboNetworkController::sameIdNotes() const
{
    QMutexLocker lock(&m_peerLock);
    QStringList texts;
    for (const SameIdNote &note : m_sameIdNotes)
        texts << note.text;
    return texts;
}

void KorboNetworkController::retrieveNetworksInfo()
{
    QList<NetworkInterfaceInfo> list;
    QString signature;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : all) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            // Loopback, IPv6 and entries without a usable netmask are passed over, as announces go
            // out by IPv4 broadcast.
            if (ip.isLoopback() || ip.protocol() != QAbstractSocket::IPv4Protocol || entry.netmask().isNull()
                || entry.netmask() == QHostAddress(QHostAddress::AnyIPv4))
                continue;
            list.append({iface.hardwareAddress(), ip});
            // Hardware addresses and IPs in listing order make one string, so a changed address, a
            // new interface or a lost one all show up as a difference.
            signature += iface.hardwareAddress() + ip.toString();
        }
    }
    QHostAddress local;
    {
        // Released before selectInterface is called, which takes the same lock.
        QMutexLocker lock(&m_announceLock);
        m_interfaces = list;
        // The usual case on a tick: nothing changed, so nothing is chosen anew and no signal is
        // sent.
        if (signature == m_interfaceSignature)
            return;
        m_interfaceSignature = signature;
        local = QHostAddress(m_announce.ipv4);
    }
    qCDebug(lcMsg) << "Check the network interfaces";
    const bool chosen = local.toIPv4Address() != 0;
    if (chosen) {
        for (const NetworkInterfaceInfo &info : list) {
            // The address in use is still there, so the sockets stay and only the changed list is
            // announced.
            if (info.ip == local) {
                emit availableNetworksChanged();
                return;
            }
        }
        qWarning().noquote() << "The used ethernet interface [" + local.toString() + "] has been lost.";
    }
    // With no interface left, the old address stays in the announce; if it comes back later, the
    // check above finds it and keeps it.
    if (list.isEmpty())
        qWarning() << "Not found network interfaces";
    else
        selectInterface(0);
    emit availableNetworksChanged();
}

void KorboNetworkController::selectInterface(int index)
{
    NetworkInterfaceInfo info;
    {
        QMutexLocker lock(&m_announceLock);
        if (index < 0 || index >= m_interfaces.size())
            return;
        info = m_interfaces.at(index);
        // Choosing the address already in use does nothing, which spares the sockets a needless
        // rebind.
        if (info.ip.toIPv4Address() == m_announce.ipv4)
            return;
        m_announce.ipv4 = info.ip.toIPv4Address();
        const QByteArray mac = parseMacAddress(info.hardwareAddress);
        // Copies six bytes whatever the text was, so it relies on parseMacAddress returning at
        // least that many.
        std::memcpy(m_announce.mac, mac.constData(), 6);
    }
    qDebug().noquote() << "Set new local interface MAC:" << info.hardwareAddress << " IP:" << info.ip.toString();
    // Before the first init there is nothing to rebind, as init reads the chosen address itself.
    // Afterwards it has to run again, which also renews the announce bytes.
    if (m_initialised.load())
        QMetaObject::invokeMethod(this, &KorboNetworkController::init, Qt::QueuedConnection);
}

void KorboNetworkController::setMaster(bool on)
{
    {
        QMutexLocker lock(&m_announceLock);
        // Only the master bit is compared, so turning master off on a node with neither role
        // changes nothing.
        if (bool(m_announce.roles & RoleMaster) == on)
            return;
        // Clears both role bits before setting one, so a node is never master and slave at once;
        // the other bits are kept.
        m_announce.roles = (m_announce.roles & ~(RoleMaster | RoleSlave)) | (on ? RoleMaster : RoleSlave);
    }
    updateAnnounce();
    emit networkChanged();
}

void KorboNetworkController::setNodeName(const QString &name)
{
    {
        QMutexLocker lock(&m_announceLock);
        // Written in the local 8-bit encoding and read back the same way by NetworkPeer::name, so
        // names beyond ASCII come out right only between machines with the same encoding.
        writeText(m_announce.nodeName, sizeof m_announce.nodeName, name.toLocal8Bit());
    }
    updateAnnounce();
}

void KorboNetworkController::setOscPort(quint16 port)
{
    {
        QMutexLocker lock(&m_announceLock);
        // An unchanged port returns early and so causes no extra broadcast.
        if (m_announce.oscPort == port)
            return;
        m_announce.oscPort = port;
    }
    updateAnnounce();
}

void KorboNetworkController::dataSocketError()
{
    // init connects the errors of both sending sockets here, not those of the receivers.
    m_socketErrors.fetch_add(1);
}

void KorboNetworkController::resetIntl()
{
    {
        QMutexLocker lock(&m_peerLock);
        m_peers.clear();
        m_slaves.clear();
        m_masterAddress = 0;
        m_forgedMasterAddress = 0;
        // Taken inside m_peerLock; code that needs both locks must keep this order or risk a
        // deadlock.
        QMutexLocker sendLock(&m_sendLock);
        m_transfers.clear();
    }
    m_initialised.store(false);
    // Gives the node a full set of wake tries for the next time it is switched on.
    m_wakeOnLanTries.store(WakeOnLanTries);
    {
        QMutexLocker lock(&m_announceLock);
        std::memset(m_announce.masterId, 0, 16);
        std::memset(m_announce.projectId, 0, 16);
    }
    // Works once per connection: having run on networkDisabled, it detaches itself, so a later
    // switch off keeps the peers and saved slaves.
    disconnect(this, &KorboNetworkController::networkDisabled, this, &KorboNetworkController::resetIntl);
}
