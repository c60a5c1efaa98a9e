#pragma once

#include "control/midi/MIDIMessage.h"
#include "control/midi/MIDIParser.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>

class MidiInputPort;
class MidiOutputPort;

// One MIDI port in one direction, with its own RtMidi client. An input device
// parses what its port delivers and reports each message with messageReady
// (clock bytes with clockMessage), in RtMidi's input thread.
//
// Threads: made, opened, closed and deleted under the controller's device
// lock (the "MIDI-dev" thread or the GUI thread); the input callback runs in
// RtMidi's thread and touches only the parser and the clock flag. The port is
// always closed before the device is gone, so no callback outlives it.
class MidiDevice : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int id READ id CONSTANT)
    Q_PROPERTY(QString alias READ alias WRITE setAlias NOTIFY aliasChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool isOpen READ isOpen WRITE setOpen NOTIFY isOpenChanged)
    Q_PROPERTY(bool clock READ clock)
public:
    enum Direction { Input, Output };

    // Makes the device's RtMidi client (none when the machine has no MIDI
    // sequencer: the device then never opens). The alias is "midi<id + 1>".
    MidiDevice(int id, const QString &name, Direction direction);
    // A device without a port, fed by deliver() (tests): opening it always
    // succeeds, as there is no port to connect.
    static MidiDevice *detached(int id, const QString &name);
    ~MidiDevice() override;

    int id() const { return m_id; }
    QString alias() const { return m_alias; }
    QString name() const { return m_name; }
    Direction direction() const { return m_direction; }
    bool isOpen() const { return m_isOpen.load(); }
    bool clock() const { return m_clock.load(); }

    // One message as the port delivered it; RtMidi's input thread.
    void deliver(const unsigned char *bytes, std::size_t size);
    // Output devices: sends one message; false when closed or failed.
    bool send(const QByteArray &message);

public slots:
    void setName(const QString &name);
    void setAlias(const QString &alias);
    // Opens or closes the port. When the port cannot be opened the device
    // stays closed (logged).
    void setOpen(bool open);

signals:
    void nameChanged(QString name);
    void isOpenChanged();
    void aliasChanged();
    void messageReady(MIDIMessage message);
    void clockMessage();

private:
    MidiDevice(int id, const QString &name, Direction direction, bool withPort);

    const int m_id;
    const Direction m_direction;
    const bool m_detached;
    QString m_alias;
    QString m_name;
    std::unique_ptr<MidiOutputPort> m_out;
    std::unique_ptr<MidiInputPort> m_in;
    std::atomic<bool> m_isOpen{false};
    std::atomic<bool> m_clock{false};
    // RtMidi's input thread only.
    MIDIParser m_parser;
};
