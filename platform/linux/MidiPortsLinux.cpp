/*
 * Lists, opens and feeds MIDI ports through RtMidi on the ALSA sequencer. Port listing and both
 * port classes obtain their client from makeClient(), which yields null when the sequencer is
 * missing or refuses, and the create() functions pass that null on. Opening goes through
 * openWith(), which turns exceptions into log lines and a bool. Input arrives by callback from
 * RtMidi and is handed to the owner's function; output is sent straight from the caller's thread.
 */
#include "platform/MidiPorts.h"

#include <QDebug>
#include <QFileInfo>

#include <RtMidi.h>

#include <vector>

namespace {

constexpr unsigned int InputQueueSize = 100;
const char *const InputClientName = "RtMidi Input Client";
const char *const OutputClientName = "RtMidi Output Client";

// RtMidi reports through this instead of throwing once an object exists;
// warnings (a port that vanished, a full queue) are logged the same way.
void logRtMidiError(RtMidiError::Type, const std::string &text, void *)
{
    qWarning().noquote() << "MIDI:" << QString::fromStdString(text).trimmed();
}

// Construction can still throw because the error callback is not installed yet, hence the catch
// around it. queueSize matters for input clients and is ignored for output.
template <class Client>
std::unique_ptr<Client> makeClient(const char *clientName, unsigned int queueSize = 0)
{
    if (!MidiPorts::sequencerAvailable())
        return nullptr;
    try {
        std::unique_ptr<Client> client;
        // The two constructors take different arguments, so the branch must be chosen at compile
        // time; an ordinary if would have to compile both for either type.
        if constexpr (std::is_same_v<Client, RtMidiIn>)
            client = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, clientName, queueSize);
        else
            client = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, clientName);
        client->setErrorCallback(&logRtMidiError, nullptr);
        return client;
    } catch (const RtMidiError &error) {
        qWarning().noquote() << "MIDI: the ALSA sequencer cannot be used:"
                             << QString::fromStdString(error.getMessage()).trimmed();
        return nullptr;
    }
}

template <class Client>
QStringList portNames(const char *clientName)
{
    // A temporary client is enough to list ports; it is released on return and opens none of them.
    std::unique_ptr<Client> client = makeClient<Client>(clientName, InputQueueSize);
    QStringList names;
    if (!client)
        return names;
    try {
        const unsigned int count = client->getPortCount();
        for (unsigned int i = 0; i < count; ++i)
            names.append(QString::fromStdString(client->getPortName(i)));
    } catch (const RtMidiError &error) {
        qWarning().noquote() << "MIDI: ports cannot be listed:" << QString::fromStdString(error.getMessage());
    }
    // If ports change during the loop and a call throws, the names gathered so far are still
    // returned.
    return names;
}

// Opens a numbered or a virtual port; RtMidi's own errors are logged by the
// callback above, anything thrown is caught here.
template <class Client, class Open>
bool openWith(Client *client, Open open)
{
    if (!client)
        return false;
    try {
        // RtMidi does not open a second connection on a client that already has one, so the old
        // port is closed first.
        if (client->isPortOpen())
            client->closePort();
        open();
    } catch (const RtMidiError &error) {
        qWarning().noquote() << "MIDI: the port cannot be opened:" << QString::fromStdString(error.getMessage());
    }
    // Errors sent to the callback do not throw, so the client's state is asked instead of taking a
    // quiet return for success.
    return client->isPortOpen();
}

} // namespace

namespace MidiPorts {

// Tests that the device node exists, not that it may be opened; a refusal for lack of rights shows
// up as the exception caught in makeClient().
bool sequencerAvailable()
{
    return QFileInfo::exists(QStringLiteral("/dev/snd/seq"));
}

// These are the interfaces built into RtMidi, whether or not they work on this machine.
QStringList compiledApis()
{
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    QStringList names;
    for (RtMidi::Api api : apis)
        names.append(QString::fromStdString(RtMidi::getApiDisplayName(api)));
    return names;
}

QStringList inputPortNames()
{
    return portNames<RtMidiIn>(InputClientName);
}

QStringList outputPortNames()
{
    return portNames<RtMidiOut>(OutputClientName);
}

} // namespace MidiPorts

struct MidiInputPort::Impl
{
    std::unique_ptr<RtMidiIn> client;
    Callback callback;

    // Runs on RtMidi's input thread, so the callback must cope with being called there. The bytes
    // belong to RtMidi and must be copied if they are needed after the call. The time stamp is
    // dropped.
    static void deliver(double, std::vector<unsigned char> *message, void *self)
    {
        auto *impl = static_cast<Impl *>(self);
        if (message && !message->empty() && impl->callback)
            impl->callback(message->data(), message->size());
    }
};

std::unique_ptr<MidiInputPort> MidiInputPort::create(Callback callback)
{
    std::unique_ptr<RtMidiIn> client = makeClient<RtMidiIn>(InputClientName, InputQueueSize);
    if (!client)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->callback = std::move(callback);
    // RtMidi keeps this raw pointer. It stays valid because later moves transfer the unique_ptr,
    // not the Impl itself, and the callback was stored before it was registered.
    client->setCallback(&Impl::deliver, impl.get());
    // System exclusive and active sensing are dropped; timing bytes pass.
    client->ignoreTypes(true, false, true);
    impl->client = std::move(client);
    return std::unique_ptr<MidiInputPort>(new MidiInputPort(std::move(impl)));
}

MidiInputPort::MidiInputPort(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}

MidiInputPort::~MidiInputPort()
{
    // The port is closed while Impl is still whole: callback is declared after client and would
    // otherwise be destroyed before it.
    close();
}

bool MidiInputPort::open(int port)
{
    RtMidiIn *client = d->client.get();
    // The sign is tested before the conversion, since unsigned(-1) would become 4294967295.
    return port >= 0 && openWith(client, [client, port] { client->openPort(unsigned(port), "RtMidi Input"); });
}

bool MidiInputPort::openVirtual(const QString &name)
{
    RtMidiIn *client = d->client.get();
    const std::string portName = name.toStdString();
    return openWith(client, [client, portName] { client->openVirtualPort(portName); });
}

void MidiInputPort::close()
{
    // The destructor calls this too, and an exception leaving a destructor would end the program.
    try {
        if (d->client)
            d->client->closePort();
    } catch (const RtMidiError &error) {
        qWarning().noquote() << "MIDI: the port cannot be closed:" << QString::fromStdString(error.getMessage());
    }
}

bool MidiInputPort::isOpen() const
{
    return d->client && d->client->isPortOpen();
}

struct MidiOutputPort::Impl
{
    std::unique_ptr<RtMidiOut> client;
};

std::unique_ptr<MidiOutputPort> MidiOutputPort::create()
{
    std::unique_ptr<RtMidiOut> client = makeClient<RtMidiOut>(OutputClientName);
    if (!client)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->client = std::move(client);
    return std::unique_ptr<MidiOutputPort>(new MidiOutputPort(std::move(impl)));
}

MidiOutputPort::MidiOutputPort(std::unique_ptr<Impl> impl)
    : d(std::move(impl))
{
}

MidiOutputPort::~MidiOutputPort()
{
    close();
}

// Takes an index into the list from outputPortNames(). The numbering follows the ports present at
// the moment, so an index from an older listing may mean another port.
bool MidiOutputPort::open(int port)
{
    RtMidiOut *client = d->client.get();
    return port >= 0 && openWith(client, [client, port] { client->openPort(unsigned(port), "RtMidi Output"); });
}

bool MidiOutputPort::openVirtual(const QString &name)
{
    RtMidiOut *client = d->client.get();
    const std::string portName = name.toStdString();
    return openWith(client, [client, portName] { client->openVirtualPort(portName); });
}

void MidiOutputPort::close()
{
    try {
        if (d->client)
            d->client->closePort();
    } catch (const RtMidiError &error) {
        qWarning().noquote() << "MIDI: the port cannot be closed:" << QString::fromStdString(error.getMessage());
    }
}

bool MidiOutputPort::isOpen() const
{
    return d->client && d->client->isPortOpen();
}

// True means that RtMidi took the message without throwing; an error it reports through the
// callback is logged and does not change the result.
bool MidiOutputPort::send(const QByteArray &message)
{
    if (!d->client || message.isEmpty())
        return false;
    try {
        d->client->sendMessage(reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
        return true;
    } catch (const RtMidiError &error) {
        qWarning().noquote() << "MIDI: a message cannot be sent:" << QString::fromStdString(error.getMessage());
        return false;
    }
}
