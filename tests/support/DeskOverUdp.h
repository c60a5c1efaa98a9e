#pragma once

#include "app/WorkContext.h"
#include "control/ControlWorkQueue.h"
#include "control/OSCPacket.h"
#include "control/OSCPort.h"
#include "model/Area.h"
#include "model/Project.h"

#include "tests/support/OscDatagram.h"

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

#include <atomic>
#include <memory>

// The operator's control desk as the window under test hears it: OSC
// messages over UDP to the window's own input port, and the addresses
// under which the desk names a slice.
class DeskOverUdp
{
public:
    void send(const WorkContext &context, const QByteArray &address, const QVariant &value = QVariant())
    {
        m_socket.writeDatagram(OscDatagram::oscMessage(address, value), QHostAddress::LocalHost,
                               context.oscInputPort()->port());
    }
    void sendInt(const WorkContext &context, const QByteArray &address, qint32 value)
    {
        m_socket.writeDatagram(OscDatagram::oscIntMessage(address, value), QHostAddress::LocalHost,
                               context.oscInputPort()->port());
    }
    // The address of a slice's opacity: the control addresses number the
    // slices in the project's order.
    static QByteArray opacityAddress(const Project *project, int id)
    {
        int number = 0;
        for (MapPrimitive *item : project->orderedPrimitives(false)) {
            if (item->flags() & Element::SliceFlag) {
                ++number;
                if (item->id() == id)
                    break;
            }
        }
        return "/korbo/project/slice" + QByteArray::number(number) + "/opacity";
    }
    static Area *sliceById(const Project *project, int id) { return qobject_cast<Area *>(project->primitiveById(id)); }

private:
    QUdpSocket m_socket;
};

// The proof that a message sent to the window's input port has arrived:
// the datagrams its reader has routed into the work queue (counted in the
// reader thread, as each is queued), from construction on. What a message
// is to bring about may hold before it arrives (the snapshot that is on
// already, a value the slice has): wait for its arrival, then for the queue
// to have run it, then for the state.
class OscArrivals
{
public:
    explicit OscArrivals(OSCPort *port)
    {
        if (port)
            m_connection = QObject::connect(
                port, &OSCPort::recievePacket, port, [count = m_count](OSCPacket *) { ++*count; },
                Qt::DirectConnection);
    }
    ~OscArrivals() { QObject::disconnect(m_connection); }
    OscArrivals(const OscArrivals &) = delete;
    OscArrivals &operator=(const OscArrivals &) = delete;

    int count() const { return m_count->load(); }
    // More than `before` have arrived, and the queue holds nothing more
    // to run.
    bool ranAfter(int before) const { return count() > before && ControlWorkQueue::waitingCount() == 0; }

private:
    std::shared_ptr<std::atomic<int>> m_count = std::make_shared<std::atomic<int>>(0);
    QMetaObject::Connection m_connection;
};
