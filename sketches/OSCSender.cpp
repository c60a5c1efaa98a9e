/*
 * Turns send calls into OSC messages on a port object built from the current address, port and
 * bundle settings. The setters of those three store the value, call rebuildPort() and then signal,
 * while a new frequency goes straight to the live port. The send methods all end in sendMessage(),
 * which drops the message when there is no port.
 */
#include "sketches/OSCSender.h"

#include "app/LogCategory.h"
#include "control/OSCMessage.h"
#include "control/OSCPort.h"

#include <cmath>

OSCSender::OSCSender(QQuickItem *parent)
    : QQuickItem(parent)
{
    rebuildPort();
}

// Defined here because the header only forward-declares OSCPort, and unique_ptr needs the complete
// type to delete it.
OSCSender::~OSCSender() = default;

int OSCSender::intervalMs(double frequency)
{
    // NaN fails every ordered comparison, so it needs its own test.
    if (std::isnan(frequency) || frequency <= 0.0)
        return int(1000.0 / DefaultFrequency);
    // The bounds are tested on the double, since converting an out-of-range double to int is
    // undefined. 30 gives 33, 2000 gives 0.5, truncated to 0 and raised to 1, and 0.001 gives
    // 1000000, cut to 60000.
    const double ms = std::trunc(1000.0 / frequency);
    if (ms < 1.0)
        return 1;
    if (ms > MaxIntervalMs)
        return MaxIntervalMs;
    return int(ms);
}

void OSCSender::rebuildPort()
{
    if (m_address.isEmpty())
        return;
    if (m_oscPort) {
        qCDebug(lcMsg) << "Close port - " << m_oscPort->port();
        m_oscPort.reset();
    }
    m_oscPort = std::make_unique<OSCPort>(m_localAddress, QHostAddress(m_address), quint16(m_port));
    m_oscPort->setBundling(m_bundle);
    m_oscPort->setSendIntervalMs(intervalMs(m_frequency));
    qCDebug(lcMsg).noquote() << "Opened osc port - " + m_address + ":" + QString::number(m_port);
}

void OSCSender::setPort(int port)
{
    if (port == m_port)
        return;
    // This range keeps the quint16 cast in rebuildPort() lossless. A refused port emits no signal.
    if (port < 1 || port > 65535) {
        qCWarning(lcMsg) << "OSCSender: port out of range, kept" << m_port << "- asked:" << port;
        return;
    }
    m_port = port;
    rebuildPort();
    emit portChanged(port);
}

void OSCSender::setAddress(QString address)
{
    if (address == m_address)
        return;
    m_address = address;
    rebuildPort();
    emit addressChanged(address);
}

void OSCSender::setBundle(bool bundle)
{
    if (bundle == m_bundle)
        return;
    m_bundle = bundle;
    rebuildPort();
    emit bundleChanged(bundle);
}

void OSCSender::setFrequency(double frequency)
{
    if (frequency == m_frequency)
        return;
    m_frequency = frequency;
    if (m_oscPort)
        m_oscPort->setSendIntervalMs(intervalMs(frequency));
    emit frequencyChanged(frequency);
}

void OSCSender::sendMessage(const QString &cmd, const QVariantList &arguments)
{
    if (!m_oscPort)
        return;
    m_oscPort->sendPacket(new OSCMessage(cmd, arguments));
}

void OSCSender::send(QString cmd)
{
    sendMessage(cmd, {});
}

void OSCSender::sendP1(QString cmd, QVariant p1)
{
    sendMessage(cmd, {p1});
}

void OSCSender::sendP2(QString cmd, QVariant p1, QVariant p2)
{
    sendMessage(cmd, {p1, p2});
}

void OSCSender::sendP3(QString cmd, QVariant p1, QVariant p2, QVariant p3)
{
    sendMessage(cmd, {p1, p2, p3});
}

void OSCSender::sendP4(QString cmd, QVariant p1, QVariant p2, QVariant p3, QVariant p4)
{
    sendMessage(cmd, {p1, p2, p3, p4});
}
