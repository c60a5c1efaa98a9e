#pragma once

#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "model/Area.h"
#include "model/Project.h"

#include "tests/support/OscDatagram.h"

#include <QHostAddress>
#include <QUdpSocket>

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
