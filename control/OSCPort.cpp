#include "control/OSCPort.h"

#include "control/ControlWorkQueue.h"

#include "app/LogCategory.h"
#include "control/ControlMutex.h"
#include "control/OSCBundle.h"
#include "control/OSCListener.h"
#include "control/OSCMessage.h"
#include "control/OSCReader.h"

#include <QDebug>
#include <QEventLoop>
#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

namespace {
constexpr int BundleHeaderSize = 16; // "#bundle\0" and the time tag
constexpr int ThreadEndWaitMs = 5000;
const QAbstractSocket::BindMode BindMode = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;

void tellDeclinedWhileLoading(const QString &address)
{
    qCWarning(lcMsg).noquote() << QStringLiteral("%1: not run, a project is loading.").arg(address);
}

// The address of every message of a packet, bundles walked in order.
template <typename Each>
void forEachMessage(OSCPacket *packet, const Each &each)
{
    if (!packet->isBundle()) {
        each(static_cast<OSCMessage *>(packet)->address());
        return;
    }
    for (OSCPacket *element : static_cast<OSCBundle *>(packet)->packets())
        forEachMessage(element, each);
}
} // namespace

OSCPort::OSCPort(const QHostAddress &listenAddress, const QHostAddress &sendAddress, quint16 port)
    : m_listenAddress(listenAddress)
    , m_sendAddress(sendAddress)
    , m_port(port)
{
    qRegisterMetaType<OSCPacket *>("OSCPacket*");
    m_pending = new OSCBundle;
    m_pendingSize = BundleHeaderSize;
    moveToThread(this);
}

OSCPort::~OSCPort()
{
    stop();
    {
        QMutexLocker locker(controlMutex());
        m_dispatch.clear();
        m_routes.clear();
        for (RecentRoute &recent : m_recentRoutes)
            recent = RecentRoute();
    }
    delete m_pending;
    qDeleteAll(m_readyBundles);
    if (m_sendSocket) {
        // The direct socket belongs to the thread that sent first.
        if (m_sendSocket->thread() == QThread::currentThread())
            delete m_sendSocket;
        else
            m_sendSocket->deleteLater();
    }
}

void OSCPort::start()
{
    if (m_readerStarted.load())
        return;
    m_readerStarted.store(true);
    m_stopRequested.store(false);
    m_firstBindTried.tryAcquire(m_firstBindTried.available()); // left by an earlier run
    QThread::start(QThread::InheritPriority);
    // The socket is bound in the reader's thread: a datagram that a control
    // desk sends the moment the start is complete would otherwise meet no
    // socket at all and be lost.
    m_firstBindTried.tryAcquire(1, FirstBindWaitMs);
}

void OSCPort::stop()
{
    if (m_stopRequested.load())
        return;
    qDebug() << "Stopping OSC port";
    m_stopRequested.store(true);
    m_readerStarted.store(false);
    m_senderStarted.store(false);
    wakeThread();
    if (!wait(ThreadEndWaitMs)) {
        // Never terminated: a thread killed while holding a lock or inside the
        // socket layer leaves the process broken. Keep waiting for it instead.
        qWarning() << "Thread deadlock detected, bad things may happen !!!";
        wait();
    }
}

void OSCPort::wakeThread()
{
    // A queued call to this object runs in its thread, which wakes the
    // reader's event loop; the sender sleeps on a wait condition.
    QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
    QMutexLocker locker(&m_pendingLock);
    m_senderWake.wakeAll();
}

void OSCPort::setPort(quint16 port)
{
    if (port == m_port.load())
        return;
    m_port.store(port);
    m_rebind.store(true);
    if (m_readerStarted.load())
        wakeThread();
    emit portChanged();
}

void OSCPort::sendPacket(OSCPacket *packet)
{
    if (!packet)
        return;
    if (m_bundling.load()) {
        if (!m_senderStarted.load() && !m_readerStarted.load()) {
            m_senderStarted.store(true);
            m_stopRequested.store(false);
            QThread::start(QThread::InheritPriority);
        }
        const int elementSize = 4 + packet->toByteArray().size();
        QMutexLocker locker(&m_pendingLock);
        // A receiver drops a datagram longer than its buffer, so a bundle that
        // would outgrow it is closed first and sent on the next pass.
        if (!m_pending->isEmpty() && m_pendingSize + elementSize > ReadBufferSize) {
            m_readyBundles.append(m_pending);
            m_pending = new OSCBundle;
            m_pendingSize = BundleHeaderSize;
        }
        m_pending->addPacket(packet);
        m_pendingSize += elementSize;
        return;
    }

    if (!m_sendSocket)
        m_sendSocket = new QUdpSocket;
    const QByteArray bytes = packet->toByteArray();
    m_sendSocket->writeDatagram(bytes, m_sendAddress, m_port.load());
    delete packet;
}

void OSCPort::registerDispatchKey(const QString &key, OSCListener *listener)
{
    if (!listener)
        return;
    QMutexLocker locker(controlMutex());
    m_dispatch.insert(key, listener);
    ++m_dispatchVersion;
}

void OSCPort::removeDispatchKey(const QString &key, OSCListener *listener)
{
    QMutexLocker locker(controlMutex());
    auto it = m_dispatch.find(key);
    if (it != m_dispatch.end() && it.value() == listener) {
        m_dispatch.erase(it);
        ++m_dispatchVersion;
    }
}

void OSCPort::removeOSCListener(OSCListener *listener)
{
    QMutexLocker locker(controlMutex());
    for (auto it = m_dispatch.begin(); it != m_dispatch.end();) {
        if (it.value() == listener)
            it = m_dispatch.erase(it);
        else
            ++it;
    }
    ++m_dispatchVersion;
}

int OSCPort::dispatchKeyCount() const
{
    QMutexLocker locker(controlMutex());
    return m_dispatch.size();
}

void OSCPort::routeOSCPacket(OSCPacket *packet, const QDateTime &time)
{
    if (!packet)
        return;
    // One lock for the whole datagram; listeners take it again (recursive).
    // Found once: the reader takes it for every datagram.
    static QRecursiveMutex *const mutex = controlMutex();
    QMutexLocker locker(mutex);
    if (!packet->isBundle()) {
        routeLocked(static_cast<OSCMessage *>(packet), time);
        return;
    }
    // A bundle's messages join the queue of control work together, under
    // the control mutex that keeps their items.
    const ControlWorkQueue::PortBatch batch;
    auto *bundle = static_cast<OSCBundle *>(packet);
    const QDateTime bundleTime = bundle->time();
    for (OSCPacket *element : bundle->packets()) {
        if (element->isBundle())
            routeOSCPacket(element, bundleTime);
        else
            routeLocked(static_cast<OSCMessage *>(element), bundleTime);
    }
}

bool OSCPort::routeOSCMessage(OSCMessage *message, const QDateTime &time)
{
    QMutexLocker locker(controlMutex());
    return routeLocked(message, time);
}

bool OSCPort::routeLocked(OSCMessage *message, const QDateTime &time)
{
    Q_UNUSED(time) // delivery is immediate
    const QString &address = message->address();
    // The walk's order is not defined, so asking the holder of the exact
    // address first is one valid order, and the common case costs one lookup.
    const quint64 handlerVersion = OSCListener::handlerTablesVersion();
    if (m_routesDispatchVersion != m_dispatchVersion || m_routesHandlerVersion != handlerVersion) {
        m_routes.clear();
        for (RecentRoute &recent : m_recentRoutes)
            recent = RecentRoute();
        m_routesDispatchVersion = m_dispatchVersion;
        m_routesHandlerVersion = handlerVersion;
    }
    OSCListener *first = nullptr;
    OperatedItem *item = nullptr;
    RecentRoute &recent = m_recentRoutes[recentRouteSlot(address)];
    if (recent.route.item && recent.address.isSharedWith(address)) {
        first = recent.route.listener;
        item = recent.route.item;
    } else {
        const auto known = m_routes.constFind(address);
        if (known != m_routes.constEnd()) {
            first = known->listener;
            item = known->item;
        } else if ((first = m_dispatch.value(address))) {
            item = first->exactHandler(address);
            // Only addresses that reach an item are kept, so datagrams to
            // arbitrary addresses cannot grow the table beyond the items.
            if (item)
                m_routes.insert(address, Route{first, item});
        }
        if (item) {
            recent.address = address;
            recent.route = Route{first, item};
        }
    }
    if (first && first->deliverLocked(item, message))
        return true;
    for (auto it = m_dispatch.cbegin(); it != m_dispatch.cend(); ++it) {
        if (it.value() != first && address.startsWith(it.key()) && it.value()->handleLocked(message))
            return true;
    }
    // No listener holds the address now. One outside every root the
    // listeners serve (a desk's own heartbeat) no rebuild brings: it is
    // dropped at once, without a word, as ever. While a project loads every
    // listener declines, and the log says what was not run. Otherwise the
    // rebuild of a module's addresses may bring it (a slice an undo brought
    // back, the start project's slices): the queue of control work keeps it
    // for that, or, when nothing can bring it, says in the log that it does
    // not exist. No listener took it, all the same.
    if (m_dispatch.isEmpty() || !underServedRootLocked(address))
        return false;
    if (m_dispatch.cbegin().value()->declinesAll()) {
        tellDeclinedWhileLoading(address);
        return false;
    }
    ControlWorkQueue::askUnknown(this, address, message->argumentVector());
    return false;
}

int OSCPort::recentRouteSlot(const QString &address)
{
    // The string's data is allocated and aligned: its low bits say little,
    // so the slot comes from the top bits of a multiplicative hash.
    static_assert(RecentRouteCount == 256, "eight bits of the hash pick the slot");
    const auto at = quint64(quintptr(address.constData()));
    return int((at * 0x9e3779b97f4a7c15ull) >> 56);
}

bool OSCPort::underServedRootLocked(const QString &address) const
{
    // The root is the first part of the address with its slashes ("/korbo/").
    const int rootEnd = address.indexOf(QLatin1Char('/'), 1);
    if (rootEnd < 0)
        return false;
    const QStringRef root = address.leftRef(rootEnd + 1);
    for (auto it = m_dispatch.cbegin(); it != m_dispatch.cend(); ++it) {
        if (it.key().startsWith(root))
            return true;
    }
    return false;
}

OperatedItem *OSCPort::itemFor(const QString &address) const
{
    QMutexLocker locker(controlMutex());
    if (OSCListener *holder = m_dispatch.value(address)) {
        if (OperatedItem *item = holder->exactHandler(address))
            return item;
    }
    for (auto it = m_dispatch.cbegin(); it != m_dispatch.cend(); ++it) {
        if (address.startsWith(it.key())) {
            if (OperatedItem *item = it.value()->exactHandler(address))
                return item;
        }
    }
    return nullptr;
}

void OSCPort::readyData()
{
    readPending(m_socket);
}

void OSCPort::readPending(QUdpSocket *socket)
{
    char buffer[ReadBufferSize + 1];
    while (socket && socket->hasPendingDatagrams()) {
        // One byte more than the buffer tells a datagram that was cut.
        const qint64 size = socket->readDatagram(buffer, sizeof buffer);
        if (size < 0)
            break;
        if (size > ReadBufferSize) {
            qDebug() << "OSC datagram longer than" << ReadBufferSize << "bytes dropped";
            continue;
        }
        if (m_suspended.load()) {
            // The window suspends the port while a project loads: what it
            // throws away meanwhile is said, message by message (save what
            // lies under no root of the program's addresses, a desk's own
            // heartbeat).
            if (OSCPacket *packet = m_reader.read(buffer, int(size))) {
                QMutexLocker locker(controlMutex());
                forEachMessage(packet, [this](const QString &address) {
                    if (underServedRootLocked(address))
                        tellDeclinedWhileLoading(address);
                });
            }
            continue;
        }
        routeDatagram(buffer, int(size));
    }
}

void OSCPort::routeDatagram(const char *data, int size)
{
    OSCPacket *packet = m_reader.read(data, size);
    if (!packet)
        return;
    // Delivery is immediate: no time, and none made per datagram.
    static const QDateTime noTime;
    routeOSCPacket(packet, noTime);
    emit recievePacket(packet);
}

void OSCPort::onSocketError()
{
    // A failed bind is logged by bindSocket and retried by the reader's timer.
    if (!m_socket || m_socket->state() != QAbstractSocket::BoundState)
        return;
    qCWarning(lcMsg) << "OSC Socket error:" << m_socket->errorString();
    m_rebind.store(true);
}

bool OSCPort::bindSocket(QUdpSocket *socket)
{
    const quint16 port = m_port.load();
    if (socket->bind(m_listenAddress, port, BindMode)) {
        if (m_bindFailureLogged != NoBindFailure)
            qCInfo(lcMsg) << "OSC port" << port << "is bound now";
        m_bindFailureLogged = NoBindFailure;
        return true;
    }
    // Once per kind of failure, not on every retry.
    const int kind = int(socket->error());
    if (kind != m_bindFailureLogged) {
        qCWarning(lcMsg).noquote() << QStringLiteral("OSC port %1 cannot be bound (%2); trying again every %3 s")
                                          .arg(port)
                                          .arg(socket->errorString())
                                          .arg(RebindIntervalMs / 1000);
        m_bindFailureLogged = kind;
    }
    return false;
}

void OSCPort::watchSocket(QUdpSocket *socket)
{
    connect(socket, &QUdpSocket::readyRead, this, &OSCPort::readyData);
    connect(socket, &QUdpSocket::disconnected, this, [this] { m_rebind.store(true); });
    connect(socket, &QUdpSocket::errorOccurred, this, &OSCPort::onSocketError);
}

bool OSCPort::rebindSocket()
{
    // The new socket is bound before the old one lets go, and what the old
    // one still holds is read first: no datagram is lost to a rebind. The
    // old socket's own closing must not ask for yet another rebind (a UDP
    // socket announces disconnected() when it is closed), or every datagram
    // after a port change would close and bind the socket again.
    auto *fresh = new QUdpSocket(this);
    if (!bindSocket(fresh)) {
        delete fresh;
        // A new port that cannot be bound yet: the old one is given up, as
        // the operator asked; the same port stays with the socket it has.
        if (m_socket && m_socket->state() == QAbstractSocket::BoundState && m_socket->localPort() != m_port.load()) {
            readPending(m_socket);
            disconnect(m_socket, nullptr, this, nullptr);
            m_socket->close();
        }
        return false;
    }
    QUdpSocket *old = m_socket;
    m_socket = fresh;
    watchSocket(fresh);
    if (old) {
        readPending(old);
        disconnect(old, nullptr, this, nullptr);
        old->close();
        delete old;
    }
    // Datagrams that came in while the old one was read wait on the new one.
    readPending(fresh);
    return true;
}

void OSCPort::run()
{
    m_socket = new QUdpSocket(this);
    if (m_readerStarted.load())
        runReader();
    else if (m_senderStarted.load())
        runSender();
    m_socket->close();
    delete m_socket;
    m_socket = nullptr;
}

void OSCPort::runReader()
{
    setProperty("log_thread_name", QStringLiteral("OSC-reader"));
    watchSocket(m_socket);
    // A port that another program holds (or an address not up yet) is tried
    // again on this timer until it binds.
    QTimer retry;
    retry.setInterval(RebindIntervalMs);
    connect(&retry, &QTimer::timeout, this, [this] { m_rebind.store(true); });
    m_rebind.store(false);
    m_bindFailureLogged = NoBindFailure;
    if (!bindSocket(m_socket))
        retry.start();
    qCDebug(lcMsg) << "OSC listining is started on " << m_port.load() << " port";
    m_firstBindTried.release();

    QEventLoop loop;
    while (!m_stopRequested.load()) {
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
        if (m_rebind.exchange(false) && !m_stopRequested.load()) {
            if (rebindSocket()) {
                retry.stop();
                qCDebug(lcMsg) << "OSC listining now on " << m_port.load() << " port";
            } else if (!retry.isActive()) {
                retry.start();
            }
        }
    }
    // What the socket received before the stop is the desk's work asked
    // before the end that stops the port: it is routed, not dropped.
    readPending(m_socket);
    qCDebug(lcMsg) << "OSC listining is stopped";
}

void OSCPort::runSender()
{
    setProperty("log_thread_name", QStringLiteral("OSC-sender"));
    qCDebug(lcMsg) << "OSC sending is started on " << m_port.load() << " port";

    // Each pass first waits one interval, so packets sent together right
    // after the thread started still leave as one bundle.
    QList<OSCBundle *> toSend;
    while (!m_stopRequested.load()) {
        {
            QMutexLocker locker(&m_pendingLock);
            if (!m_stopRequested.load())
                m_senderWake.wait(&m_pendingLock, QDeadlineTimer(m_sendIntervalMs.load()));
            if (m_stopRequested.load())
                break;
            toSend.swap(m_readyBundles);
            if (!m_pending->isEmpty()) {
                toSend.append(m_pending);
                m_pending = new OSCBundle;
                m_pendingSize = BundleHeaderSize;
            }
        }
        for (OSCBundle *bundle : qAsConst(toSend)) {
            bundle->setTime(QDateTime::currentDateTimeUtc());
            m_socket->writeDatagram(bundle->toByteArray(), m_sendAddress, m_port.load());
            delete bundle;
        }
        toSend.clear();
    }
    qCDebug(lcMsg) << "OSC sending is stopped";
}
