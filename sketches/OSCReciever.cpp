/*
 * Connects a sketch item to a port, either the application's main input or one it opens itself,
 * and turns each packet into OSCMsg signals. openPort makes the choice, at construction and after
 * each port change. Packets then run through a relay lambda into recievePacket, in the reading
 * thread.
 */
#include "sketches/OSCReciever.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "control/OSCBundle.h"
#include "control/OSCMessage.h"
#include "control/OSCPort.h"
#include "sketches/QMLRenderThread.h"

#include <QHostAddress>

// Shared by the item and its connections, so the lock still exists for a packet that arrives while
// the item is being destroyed.
struct OSCReciever::Relay {
    QMutex lock;
    OSCReciever *item = nullptr; // cleared when the item goes
};

namespace {

OSCPort *mainInputPort()
{
    QMLRenderThread *thread = QMLRenderThread::instance();
    WorkContext *context = thread ? thread->workContext() : nullptr;
    return context ? context->oscInputPort() : nullptr;
}

} // namespace

OSCReciever::OSCReciever(QQuickItem *parent)
    : QQuickItem(parent)
    , m_relay(std::make_shared<Relay>())
{
    // Set before the port opens, as packets may arrive from then on.
    m_relay->item = this;
    openPort();
}

OSCReciever::~OSCReciever()
{
    {
        // Waits for a packet being delivered to finish; later ones find null and do nothing. The
        // lock is released before the port is torn down.
        QMutexLocker locker(&m_relay->lock);
        m_relay->item = nullptr;
    }
    disconnectRelay();
    m_ownPort.reset();
}

void OSCReciever::disconnectRelay()
{
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        QObject::disconnect(c);
    m_connections.clear();
}

void OSCReciever::openPort()
{
    // Only the port asked for delivers: a receiver moved off the main input
    // stops hearing it.
    disconnectRelay();
    m_ownPort.reset();
    auto connectTo = [this](OSCPort *port) {
        std::shared_ptr<Relay> relay = m_relay;
        // Runs in the reading thread; the lock keeps the item alive meanwhile.
        m_connections << QObject::connect(
            port, &OSCPort::recievePacket, port, [relay](OSCPacket *packet) {
                QMutexLocker locker(&relay->lock);
                if (relay->item)
                    relay->item->recievePacket(packet);
            },
            Qt::DirectConnection);
    };
    OSCPort *main = mainInputPort();
    // Sharing avoids binding the same port twice.
    if (main && int(main->port()) == m_port) {
        connectTo(main);
        return;
    }
    m_ownPort = std::make_unique<OSCPort>(QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHost),
                                          quint16(m_port));
    // Connected before the start, so the first packet is not missed.
    connectTo(m_ownPort.get());
    m_ownPort->start();
    m_ownPort->setSuspended(false);
}

void OSCReciever::setPort(int port)
{
    if (port == m_port)
        return;
    // Checked before the cast to 16 bits in openPort, where 65536 would turn into 0.
    if (port < 1 || port > 65535) {
        qCWarning(lcMsg) << "OSCReciever: port out of range, kept" << m_port << "- asked:" << port;
        return;
    }
    m_port = port;
    openPort();
    emit portChanged(port);
}

void OSCReciever::recievePacket(OSCPacket *msg)
{
    if (!msg)
        return;
    if (msg->isBundle()) {
        // isBundle decides which cast is valid, for the packet and for each element in it.
        const auto *bundle = static_cast<OSCBundle *>(msg);
        for (OSCPacket *element : bundle->packets()) {
            if (element && !element->isBundle()) {
                const auto *message = static_cast<OSCMessage *>(element);
                emit recieveMessage(OSCMsg(message->address(), message->arguments()));
            }
        }
        return;
    }
    const auto *message = static_cast<OSCMessage *>(msg);
    emit recieveMessage(OSCMsg(message->address(), message->arguments()));
}

void OSCReciever::suspend()
{
    // Acts on the item's own port only; the shared main input keeps running for its other
    // listeners.
    if (m_ownPort)
        m_ownPort->setSuspended(true);
}

void OSCReciever::resume()
{
    if (m_ownPort)
        m_ownPort->setSuspended(false);
}
