#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>

// Stands in for the system MIDI ports of the original (its multimedia
// driver): RtMidi over the ALSA sequencer. One object per port and direction,
// each an ALSA client of its own. A machine without the sequencer
// (/dev/snd/seq) simply has no ports; nothing here throws, and a port that
// cannot be opened stays closed with a logged reason. Not here: JACK and
// other RtMidi back ends.
namespace MidiPorts {

// Whether the ALSA sequencer device exists (checked before RtMidi is asked,
// which would print to the terminal and throw).
bool sequencerAvailable();
// The names of the MIDI back ends compiled into RtMidi ("Linux ALSA", ...).
QStringList compiledApis();
// The names of the ports a new input (or output) client sees, in port order.
QStringList inputPortNames();
QStringList outputPortNames();

} // namespace MidiPorts

class MidiInputPort
{
public:
    // One delivered message, called in RtMidi's input thread.
    using Callback = std::function<void(const unsigned char *bytes, std::size_t size)>;

    // A client named "RtMidi Input Client" (queue of 100 messages) that
    // passes timing bytes and drops system exclusive and active sensing.
    // Null when there is no sequencer or the client cannot be made.
    static std::unique_ptr<MidiInputPort> create(Callback callback);
    ~MidiInputPort(); // closes the port first

    // Connects to port number (as listed) under the name "RtMidi Input".
    bool open(int port);
    // A port of our own that other clients can write to (tests).
    bool openVirtual(const QString &name);
    // Returns once no callback runs any more.
    void close();
    bool isOpen() const;

    struct Impl;

private:
    explicit MidiInputPort(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

class MidiOutputPort
{
public:
    // A client named "RtMidi Output Client"; null without a sequencer.
    static std::unique_ptr<MidiOutputPort> create();
    ~MidiOutputPort();

    // Connects to port number (as listed) under the name "RtMidi Output".
    bool open(int port);
    // A port of our own that other clients can read from (tests).
    bool openVirtual(const QString &name);
    void close();
    bool isOpen() const;
    // One complete MIDI message; false when it could not be sent.
    bool send(const QByteArray &message);

    struct Impl;

private:
    explicit MidiOutputPort(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};
