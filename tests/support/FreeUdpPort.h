#pragma once

#include <QHostAddress>
#include <QUdpSocket>

// A loopback UDP port that was free a moment ago, for tests that start their
// own OSC or network listeners beside other tests running at the same time.
inline quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(0));
    return probe.localPort();
}
