/*
 * Opens and closes one MIDI port and turns the bytes an input port delivers into parsed messages.
 * Bytes enter through deliver(), run through m_parser one at a time and leave as clockMessage or
 * messageReady; outgoing bytes pass through send() to the output port. setOpen() and send() go by
 * the atomic m_isOpen, which is set only after the port has opened and cleared before it is
 * closed.
 */
#include "control/midi/MidiDevice.h"

#include "app/LogCategory.h"
#include "platform/MidiPorts.h"

MidiDevice::MidiDevice(int id, const QString &name, Direction direction)
    : MidiDevice(id, name, direction, true)
{
}

MidiDevice *MidiDevice::detached(int id, const QString &name)
{
    return new MidiDevice(id, name, Input, false);
}

MidiDevice::MidiDevice(int id, const QString &name, Direction direction, bool withPort)
    : m_id(id)
    , m_direction(direction)
    , m_detached(!withPort)
    , m_alias(QStringLiteral("midi%1").arg(id + 1))
    , m_name(name)
{
    // Both clients stay null on a detached device; setOpen() succeeds without them only because
    // m_detached is set.
    if (!withPort)
        return;
    if (direction == Output)
        m_out = MidiOutputPort::create();
    else
        m_in = MidiInputPort::create([this](const unsigned char *bytes, std::size_t size) { deliver(bytes, size); });
}

MidiDevice::~MidiDevice()
{
    setOpen(false);
    // Closed: no callback runs any more when the clients go.
    m_in.reset();
    m_out.reset();
}

void MidiDevice::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged(name);
}

void MidiDevice::setAlias(const QString &alias)
{
    if (alias == m_alias)
        return;
    m_alias = alias;
    emit aliasChanged();
}

void MidiDevice::setOpen(bool open)
{
    if (m_isOpen.load() == open)
        return;
    if (open) {
        bool opened = true;
        if (m_out)
            opened = m_out->open(m_id);
        if (m_in)
            opened = opened && m_in->open(m_id);
        // With no client at all, a detached device counts as open, while one whose create() gave
        // null stays closed.
        if (!m_out && !m_in)
            opened = m_detached;
        if (!opened) {
            if (m_out)
                m_out->close();
            if (m_in)
                m_in->close();
            qCWarning(lcMsg).noquote() << QStringLiteral("Midi port '%1' cannot be opened.").arg(m_name);
            return;
        }
        qDebug().noquote() << QStringLiteral("Midi port '%1' is opened.").arg(m_name);
        m_isOpen.store(true);
    } else {
        m_isOpen.store(false);
        if (m_out)
            m_out->close();
        if (m_in)
            m_in->close();
        qDebug().noquote() << QStringLiteral("Midi port '%1' is closed.").arg(m_name);
    }
    emit isOpenChanged();
}

void MidiDevice::deliver(const unsigned char *bytes, std::size_t size)
{
    // Each delivery is one whole message: nothing pending carries over.
    m_parser.state = MIDIParser::Idle;
    MIDIMessage message;
    for (std::size_t i = 0; i < size; ++i) {
        if (!m_parser.parse(bytes[i], &message))
            continue;
        if (message.isClock()) {
            // Nothing clears this flag again: after the first clock byte it stays set, even when
            // the port is closed.
            m_clock.store(true);
            emit clockMessage();
        } else {
            emit messageReady(message);
        }
    }
}

bool MidiDevice::send(const QByteArray &message)
{
    return m_isOpen.load() && m_out && m_out->send(message);
}
